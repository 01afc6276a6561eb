#include "korvane/sgf/sgf_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/store/cp932_codec.h"

namespace korvane {

namespace {

using sgf_messages::FormatMessage;

// The general and Go properties of FF[4], with those of Lines of Action that its property
// index lists among them (AS, IP, IY, SE, SU).
constexpr std::array<std::string_view, 72> kKnownProperties = {
    "AB", "AE", "AN", "AP", "AR", "AS", "AW", "B",  "BL", "BM", "BR", "BT", "C",  "CA", "CP", "CR", "DD", "DM",
    "DO", "DT", "EV", "FF", "FG", "GB", "GC", "GM", "GN", "GW", "HA", "HO", "IP", "IT", "IY", "KM", "KO", "LB",
    "LN", "MA", "MN", "N",  "OB", "ON", "OT", "OW", "PB", "PC", "PL", "PM", "PW", "RE", "RO", "RU", "SE", "SL",
    "SO", "SQ", "ST", "SU", "SZ", "TB", "TE", "TM", "TR", "TW", "UC", "US", "V",  "VW", "W",  "WL", "WR", "WT"};

enum class TCharset { kNone, kUtf8, kShiftJis, kLatin1 };

const char* CharsetName(TCharset charset) {
  switch (charset) {
    case TCharset::kUtf8:
      return "UTF-8";
    case TCharset::kShiftJis:
      return "Shift_JIS";
    case TCharset::kLatin1:
      return "ISO-8859-1";
    case TCharset::kNone:
      break;
  }
  return "";
}

// How the tokens of a tree are found: byte by byte (UTF-8 and Latin-1, whose multi-byte
// characters never hold an ASCII byte), or character by character of code page 932.
enum class TLexMode { kBytes, kCp932 };

bool IsCp932Lead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc); }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(char c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }

// A byte as a message shows it: 'x' for a printable ASCII character, else 0xNN.
std::string Shown(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return "the end of the file";
  const auto byte = static_cast<unsigned char>(bytes[pos]);
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + static_cast<char>(byte) + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

// The offset of the first byte that does not belong to valid UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF), or npos.
std::size_t FirstInvalidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

// Splits the text of one game tree into nodes, properties and raw values (the bytes
// between '[' and ']', escapes still in place). Raises ESgfError.
class TLexer {
public:
  TLexer(std::string_view bytes, const std::string& fileName, TLexMode mode)
      : FBytes(bytes), FFileName(fileName), FMode(mode) {}

  // The tree whose '(' is at `start`; `end` becomes the offset just after its ')'.
  // Nesting is kept on a stack of its own, so that no depth of variations recurses.
  TSgfGameTree Tree(std::size_t start, std::size_t& end) {
    struct TOpen {
      std::size_t Offset;      // of the '('
      std::size_t Attach;      // the node its first node follows (kNoSgfNode: the root)
      std::size_t Last;        // the last node of its own line so far
      bool HasVariations;
    };
    TSgfGameTree tree;
    tree.Offset = start;
    std::vector<TOpen> open{{start, kNoSgfNode, kNoSgfNode, false}};
    FPos = start + 1;
    for (;;) {
      SkipWhite();
      if (FPos >= FBytes.size()) Fail(open.back().Offset, sgf_messages::kUnclosedGameTree);
      TOpen& top = open.back();
      const char c = FBytes[FPos];
      if (c == ';') {
        if (top.HasVariations) Fail(FPos, sgf_messages::kNodeAfterVariations);
        const std::size_t node = tree.AddNode(top.Last != kNoSgfNode ? top.Last : top.Attach);
        tree.Nodes[node].Offset = FPos;
        top.Last = node;
        ++FPos;
        Properties(tree.Nodes[node]);
      } else if (c == '(') {
        if (top.Last == kNoSgfNode) Fail(FPos, FormatMessage(sgf_messages::kExpectedNode, {Shown(FBytes, FPos)}));
        top.HasVariations = true;
        const std::size_t attach = top.Last;
        open.push_back({FPos, attach, kNoSgfNode, false});
        ++FPos;
      } else if (c == ')') {
        if (top.Last == kNoSgfNode) Fail(FPos, sgf_messages::kEmptyGameTree);
        open.pop_back();
        ++FPos;
        if (open.empty()) {
          end = FPos;
          return tree;
        }
      } else if (top.Last == kNoSgfNode) {
        Fail(FPos, FormatMessage(sgf_messages::kExpectedNode, {Shown(FBytes, FPos)}));
      } else {
        Fail(FPos, FormatMessage(sgf_messages::kUnexpected, {Shown(FBytes, FPos)}));
      }
    }
  }

private:
  [[noreturn]] void Fail(std::size_t offset, const std::string& message) const {
    throw ESgfError(FFileName, offset, message);
  }

  void SkipWhite() {
    while (FPos < FBytes.size() && IsWhite(FBytes[FPos])) ++FPos;
  }

  void Properties(TSgfNode& node) {
    for (;;) {
      SkipWhite();
      if (FPos >= FBytes.size() || !IsLetter(FBytes[FPos])) return;
      const std::size_t nameStart = FPos;
      while (FPos < FBytes.size() && IsLetter(FBytes[FPos])) ++FPos;
      const std::string name(FBytes.substr(nameStart, FPos - nameStart));
      if (!std::all_of(name.begin(), name.end(), IsUpper))
        Fail(nameStart, FormatMessage(sgf_messages::kLowercaseProperty, {name}));
      if (!TSgfReader::IsKnownProperty(name)) Fail(nameStart, FormatMessage(sgf_messages::kUnknownProperty, {name}));
      if (node.Find(name) != nullptr) Fail(nameStart, FormatMessage(sgf_messages::kRepeatedProperty, {name}));
      TSgfProperty property;
      property.Name = name;
      property.Offset = nameStart;
      for (;;) {
        SkipWhite();
        if (FPos >= FBytes.size() || FBytes[FPos] != '[') break;
        property.Values.push_back(Value());
      }
      if (property.Values.empty()) Fail(nameStart, FormatMessage(sgf_messages::kPropertyWithoutValue, {name}));
      node.Properties.push_back(std::move(property));
    }
  }

  // The raw value whose '[' is at FPos; FPos moves past its ']'.
  TSgfValue Value() {
    const std::size_t open = FPos;
    std::size_t p = FPos + 1;
    for (;;) {
      if (p >= FBytes.size()) Fail(open, sgf_messages::kUnterminatedValue);
      const char c = FBytes[p];
      if (c == ']') break;
      if (c == '\\') {
        ++p;  // the escaped character is skipped below, whole
        if (p >= FBytes.size()) continue;
      }
      p += (FMode == TLexMode::kCp932 && IsCp932Lead(static_cast<unsigned char>(FBytes[p]))) ? 2 : 1;
    }
    FPos = p + 1;
    return {std::string(FBytes.substr(open + 1, p - open - 1)), open + 1};
  }

  std::string_view FBytes;
  const std::string& FFileName;
  TLexMode FMode;
  std::size_t FPos = 0;
};

// The length of the line break at text[i] (which is CR or LF): CR LF and LF CR are one.
std::size_t LineBreakLength(std::string_view text, std::size_t i) {
  if (i + 1 < text.size() && text[i] != text[i + 1] && (text[i + 1] == '\r' || text[i + 1] == '\n')) return 2;
  return 1;
}

// Resolves escapes and soft line breaks and normalises white space (see the header).
std::string Unescape(std::string_view raw, bool isText) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '\\') {
      if (i + 1 >= raw.size()) break;  // cannot occur: the lexer pairs a final "\" with ']'
      c = raw[++i];
      if (c == '\r' || c == '\n') {
        i += LineBreakLength(raw, i);
        continue;
      }
    }
    if (c == '\r' || c == '\n') {
      out += isText ? '\n' : ' ';
      i += LineBreakLength(raw, i);
      continue;
    }
    out += IsWhite(c) ? ' ' : c;
    ++i;
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xc0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return out;
}

// Reads one game tree, choosing its character set and the way its tokens are found.
class TTreeReader {
public:
  TTreeReader(std::string_view bytes, const std::string& fileName) : FBytes(bytes), FFileName(fileName) {}

  TSgfGameTree Read(std::size_t start, std::size_t& end) {
    // First byte by byte, which is right for UTF-8 and Latin-1 and finds the CA of any
    // tree whose text does not hide a "\" or "]" in a double-byte character.
    std::optional<TSgfGameTree> bytesTree;
    std::optional<ESgfError> bytesError;
    std::size_t bytesEnd = start;
    try {
      bytesTree = TLexer(FBytes, FFileName, TLexMode::kBytes).Tree(start, bytesEnd);
    } catch (const ESgfError& error) {
      bytesError = error;
    }
    TCharset declared = TCharset::kNone;
    if (bytesTree) {
      declared = Declared(*bytesTree);
      const bool utf8 = FirstInvalidUtf8(FBytes.substr(start, bytesEnd - start)) == std::string_view::npos;
      if (declared == TCharset::kUtf8 || declared == TCharset::kLatin1 || (declared == TCharset::kNone && utf8)) {
        end = bytesEnd;
        return Decoded(std::move(*bytesTree), declared == TCharset::kNone ? TCharset::kUtf8 : declared, false);
      }
    }
    // Shift_JIS: declared so, or not declared and not UTF-8, or not readable byte by byte.
    std::size_t sjisEnd = start;
    TSgfGameTree sjisTree;
    try {
      sjisTree = TLexer(FBytes, FFileName, TLexMode::kCp932).Tree(start, sjisEnd);
    } catch (const ESgfError& sjisError) {
      if (bytesTree && declared == TCharset::kNone) Fail(FirstInvalidUtf8From(start), sgf_messages::kNeitherCharset);
      if (!bytesError) throw;
      // Neither way reads the tree: the text up to the later of the two faults tells
      // which way is meant.
      const std::size_t reached = std::max(bytesError->Offset(), sjisError.Offset());
      if (FirstInvalidUtf8(FBytes.substr(start, reached - start)) == std::string_view::npos) throw *bytesError;
      throw;
    }
    const TCharset sjisDeclared = Declared(sjisTree);
    // A tree that is UTF-8 throughout is never taken for Shift_JIS: its byte-wise error
    // is the real one.
    if (sjisDeclared == TCharset::kNone && bytesError &&
        FirstInvalidUtf8(FBytes.substr(start, sjisEnd - start)) == std::string_view::npos)
      throw *bytesError;
    if (sjisDeclared != TCharset::kNone && sjisDeclared != TCharset::kShiftJis) {
      // The tree says it is byte-wise text, but only reads as Shift_JIS.
      if (bytesError) throw *bytesError;
      Fail(FirstInvalidUtf8From(start), FormatMessage(sgf_messages::kNotInCharset, {CharsetName(sjisDeclared)}));
    }
    end = sjisEnd;
    return Decoded(std::move(sjisTree), TCharset::kShiftJis, sjisDeclared == TCharset::kNone);
  }

private:
  [[noreturn]] void Fail(std::size_t offset, const std::string& message) const {
    throw ESgfError(FFileName, offset, message);
  }

  std::size_t FirstInvalidUtf8From(std::size_t start) const {
    const std::size_t at = FirstInvalidUtf8(FBytes.substr(start));
    return at == std::string_view::npos ? start : start + at;
  }

  // The character set the root's CA names (kNone without CA). Raises for a name that is
  // none of those read.
  TCharset Declared(const TSgfGameTree& tree) const {
    const TSgfValue* value = tree.Root().FindValue("CA");
    if (value == nullptr) return TCharset::kNone;
    std::string name = Unescape(value->Text, false);
    const auto first = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    std::string lower = name;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const char* utf8 : {"utf-8", "utf8"}) {
      if (lower == utf8) return TCharset::kUtf8;
    }
    for (const char* sjis : {"shift_jis", "shift-jis", "shiftjis", "sjis", "cp932", "windows-31j", "ms932", "x-sjis",
                             "ms_kanji", "csshiftjis"}) {
      if (lower == sjis) return TCharset::kShiftJis;
    }
    for (const char* latin1 : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "us-ascii", "ascii"}) {
      if (lower == latin1) return TCharset::kLatin1;
    }
    Fail(value->Offset, FormatMessage(sgf_messages::kUnsupportedCharset, {name}));
  }

  // Every value decoded into UTF-8 and unescaped. A value that is not text in the
  // character set raises at its first bad byte; `guessed` says the set was not declared.
  TSgfGameTree Decoded(TSgfGameTree tree, TCharset charset, bool guessed) const {
    tree.Charset = CharsetName(charset);
    for (TSgfNode& node : tree.Nodes) {
      for (TSgfProperty& property : node.Properties) {
        const bool isText = TSgfReader::IsTextProperty(property.Name);
        for (TSgfValue& value : property.Values) {
          std::string text;
          switch (charset) {
            case TCharset::kShiftJis:
              try {
                text = Cp932ToUtf8(value.Text);
              } catch (const ECodecError& error) {
                Fail(value.Offset + error.Offset(), guessed ? std::string(sgf_messages::kNeitherCharset)
                                                            : FormatMessage(sgf_messages::kNotInCharset, {"Shift_JIS"}));
              }
              break;
            case TCharset::kLatin1:
              text = Latin1ToUtf8(value.Text);
              break;
            default: {
              const std::size_t bad = FirstInvalidUtf8(value.Text);
              if (bad != std::string_view::npos)
                Fail(value.Offset + bad, FormatMessage(sgf_messages::kNotInCharset, {"UTF-8"}));
              text = std::move(value.Text);
            }
          }
          value.Text = Unescape(text, isText);
        }
      }
    }
    return tree;
  }

  std::string_view FBytes;
  const std::string& FFileName;
};

}  // namespace

bool TSgfReader::IsKnownProperty(std::string_view name) {
  return std::find(kKnownProperties.begin(), kKnownProperties.end(), name) != kKnownProperties.end();
}

bool TSgfReader::IsTextProperty(std::string_view name) { return name == "C" || name == "GC"; }

TSgfCollection TSgfReader::Read(std::string_view bytes, const std::string& fileName) {
  TSgfCollection collection;
  std::size_t pos = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  TTreeReader reader(bytes, fileName);
  for (;;) {
    while (pos < bytes.size() && IsWhite(bytes[pos])) ++pos;
    if (pos >= bytes.size()) break;
    if (bytes[pos] != '(')
      throw ESgfError(fileName, pos, FormatMessage(sgf_messages::kExpectedGameTree, {Shown(bytes, pos)}));
    collection.push_back(reader.Read(pos, pos));
  }
  if (collection.empty()) throw ESgfError(fileName, 0, sgf_messages::kNoGameTree);
  return collection;
}

TSgfCollection TSgfReader::ReadFile(const std::filesystem::path& path) {
  std::error_code ignored;
  errno = 0;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ignored)) in.open(path, std::ios::binary);
  std::ostringstream bytes;
  if (in.is_open()) bytes << in.rdbuf();
  if (!in.is_open() || in.bad()) {
    const int error = std::filesystem::is_directory(path, ignored) ? EISDIR : errno;
    throw ESgfError(path.string(), kNoSgfOffset,
                    FormatMessage(sgf_messages::kCannotRead, {error != 0 ? std::strerror(error) : "read error"}));
  }
  return Read(bytes.str(), path.string());
}

}  // namespace korvane
