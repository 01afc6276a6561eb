// The SGF reader on small texts: the grammar and its white space, escapes and line
// breaks, several game trees and variations, character sets declared and guessed, and
// every kind of bad input with its message and byte offset.

#include "korvane/sgf/sgf_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/sgf/sgf_error.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

// The collection in one line: per tree "[charset]" then per node "n^parent NAME[v][v]",
// nodes joined by " | " and trees by " || ". Values appear as decoded (a line break as
// "\n").
std::string Dump(const TSgfCollection& collection) {
  std::string out;
  for (const TSgfGameTree& tree : collection) {
    if (!out.empty()) out += " || ";
    out += "[" + tree.Charset + "]";
    for (std::size_t n = 0; n < tree.Nodes.size(); ++n) {
      const TSgfNode& node = tree.Nodes[n];
      out += n == 0 ? " " : " | ";
      out += std::to_string(n);
      if (node.Parent != kNoSgfNode) out += "^" + std::to_string(node.Parent);
      for (const TSgfProperty& property : node.Properties) {
        out += " " + property.Name;
        for (const TSgfValue& value : property.Values) out += "[" + value.Text + "]";
      }
    }
  }
  return out;
}

struct TGoodCase {
  const char* Name;
  std::string Text;
  std::string Expected;
};

TEST(SgfReaderTest, ReadsTheGrammarEscapesAndLineBreaks) {
  const TGoodCase cases[] = {
      {"one node", "(;GN[a])", "[UTF-8] 0 GN[a]"},
      {"white space between all tokens", " \t\r\n( ;\nGN [a]\n [b]\t;B[aa] ) \n", "[UTF-8] 0 GN[a][b] | 1^0 B[aa]"},
      {"a byte order mark", "\xEF\xBB\xBF(;C[x])", "[UTF-8] 0 C[x]"},
      {"escaped bracket and backslash", "(;C[a\\]b\\\\c\\:d])", "[UTF-8] 0 C[a]b\\c:d]"},
      {"soft line breaks", "(;C[ab\\\ncd\\\r\nef\\\rgh])", "[UTF-8] 0 C[abcdefgh]"},
      {"line breaks in text", "(;C[a\r\nb\n\rc\rd\ne\n\nf])", "[UTF-8] 0 C[a\nb\nc\nd\ne\n\nf]"},
      {"white space in text and simple text", "(;C[a\tb\vc]GN[x\r\ny\tz])", "[UTF-8] 0 C[a b c] GN[x y z]"},
      {"empty values and compressed lists kept", "(;C[]AB[aa:cc][dd])", "[UTF-8] 0 C[] AB[aa:cc][dd]"},
      {"a line of nodes", "(;AB[aa];B[bb];W[cc])", "[UTF-8] 0 AB[aa] | 1^0 B[bb] | 2^1 W[cc]"},
      {"variations", "(;C[r](;B[aa];W[bb](;B[cc])(;B[dd]))(;B[ee]))",
       "[UTF-8] 0 C[r] | 1^0 B[aa] | 2^1 W[bb] | 3^2 B[cc] | 4^2 B[dd] | 5^0 B[ee]"},
      {"several game trees", "(;GN[a])\n(;GN[b];B[aa])", "[UTF-8] 0 GN[a] || [UTF-8] 0 GN[b] | 1^0 B[aa]"},
      {"UTF-8 declared", "(;CA[UTF-8]C[黒先])", "[UTF-8] 0 CA[UTF-8] C[黒先]"},
      {"UTF-8 guessed", "(;C[白先]GN[生き])", "[UTF-8] 0 C[白先] GN[生き]"},
      // ソ is 83 5C and 表 95 5C: a "\" as second byte, not an escape. 81 5D is a
      // double-byte character whose second byte is "]".
      {"Shift_JIS declared", "(;CA[Shift_JIS]C[\x83\x5c\x95\x5c]GN[\x81\x5d])",
       "[Shift_JIS] 0 CA[Shift_JIS] C[ソ表] GN[‐]"},
      {"Shift_JIS guessed", "(;C[\x8d\x95\x90\xe6\x83\x5c])", "[Shift_JIS] 0 C[黒先ソ]"},
      {"Shift_JIS in a later tree only", "(;C[黒])(;C[\x94\x92])", "[UTF-8] 0 C[黒] || [Shift_JIS] 0 C[白]"},
      {"Shift_JIS escapes", "(;CA[sjis]C[\x83\x5c\\]\\\\])", "[Shift_JIS] 0 CA[sjis] C[ソ]\\]"},
      {"the user-defined area of code page 932", "(;CA[CP932]C[\xf0\x40])", "[Shift_JIS] 0 CA[CP932] C[\xee\x80\x80]"},
      {"windows-31j in any case", "(;CA[ Windows-31J ]C[\x94\x92])", "[Shift_JIS] 0 CA[ Windows-31J ] C[白]"},
      {"Latin-1", "(;CA[ISO-8859-1]C[caf\xe9])", "[ISO-8859-1] 0 CA[ISO-8859-1] C[café]"},
  };
  for (const TGoodCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Dump(TSgfReader::Read(c.Text, "t.sgf")), c.Expected);
  }
}

TEST(SgfReaderTest, KeepsOffsetsOfNodesPropertiesAndValues) {
  const TSgfCollection collection = TSgfReader::Read("(;GN[ab] C[x]\n(;B[cc]))", "t.sgf");
  const TSgfGameTree& tree = collection.front();
  EXPECT_EQ(tree.Offset, 0u);
  EXPECT_EQ(tree.Root().Offset, 1u);
  EXPECT_EQ(tree.Root().Find("C")->Offset, 9u);
  EXPECT_EQ(tree.Root().FindValue("C")->Offset, 11u);
  EXPECT_EQ(tree.Nodes[1].Offset, 15u);
  EXPECT_EQ(tree.Nodes[1].FindValue("B")->Offset, 18u);
  EXPECT_EQ(tree.Root().FindValue("GC"), nullptr);
}

TEST(SgfReaderTest, DeepLinesAndNestingNeedNoRecursion) {
  constexpr int kDepth = 20000;
  std::string line = "(;AB[aa]";
  std::string nested = "(;AB[aa]";
  for (int i = 0; i < kDepth; ++i) {
    line += ";B[bb]";
    nested += "(;W[cc]";
  }
  line += ")";
  nested += std::string(kDepth + 1, ')');
  EXPECT_EQ(TSgfReader::Read(line, "line.sgf").front().Nodes.size(), kDepth + 1u);
  const TSgfCollection deep = TSgfReader::Read(nested, "nested.sgf");
  EXPECT_EQ(deep.front().Nodes.back().Parent, static_cast<std::size_t>(kDepth - 1));
}

struct TBadCase {
  const char* Name;
  std::string Text;
  std::size_t Offset;
  std::string Reason;
};

TEST(SgfReaderTest, BadInputNamesTheFileTheOffsetAndTheFault) {
  const TBadCase cases[] = {
      {"an empty file", "", 0, "no game tree: an SGF file holds one or more \"(;...)\""},
      {"only white space", " \n ", 0, "no game tree: an SGF file holds one or more \"(;...)\""},
      {"text before the tree", "x(;C[a])", 0, "expected '(' to begin a game tree, found 'x'"},
      {"text after the tree", "(;C[a]) ;", 8, "expected '(' to begin a game tree, found ';'"},
      {"an unclosed tree", "(;C[a]", 0, "the game tree or variation opened here has no closing ')'"},
      {"an unclosed variation", "(;C[a](;B[aa]", 6, "the game tree or variation opened here has no closing ')'"},
      {"an extra ')'", "(;C[a]))", 7, "expected '(' to begin a game tree, found ')'"},
      {"an empty tree", "()", 1, "a game tree or variation without a node"},
      {"an empty variation", "(;C[a]())", 7, "a game tree or variation without a node"},
      {"a tree without ';'", "(C[a])", 1, "expected ';' to begin a node, found 'C'"},
      {"a variation without ';'", "(;C[a]((;B[aa])))", 7, "expected ';' to begin a node, found '('"},
      {"a node after variations", "(;C[a](;B[aa]);W[bb])", 14, "a node after the variations of its game tree"},
      {"a stray character", "(;C[a]&)", 6, "unexpected '&'"},
      {"a stray byte", "(;C[a]\x01)", 6, "unexpected byte 0x01"},
      {"an unclosed value", "(;C[a)", 3, "the value opened here has no closing ']'"},
      {"an escape at the end", "(;C[a\\", 3, "the value opened here has no closing ']'"},
      {"a property without a value", "(;GN C[a])", 2, "property GN without a value"},
      {"a lower-case name", "(;Gn[a])", 2, "property name Gn is not in capital letters"},
      {"an unknown property", "(;GN[a]XY[b])", 7, "unknown property XY"},
      {"an old property", "(;AB[aa]L[ab])", 8, "unknown property L"},
      {"a property twice", "(;C[a]\nC[b])", 7, "property C appears twice in one node"},
      {"an unsupported character set", "(;CA[KOI8-R])", 5, "unsupported character set KOI8-R (UTF-8 and Shift_JIS are read)"},
      {"bad UTF-8 declared", "(;CA[UTF-8]C[ab\xe9])", 15, "text is not valid UTF-8"},
      {"bad Shift_JIS declared", "(;CA[SJIS]C[\x94\x92\xa0])", 14, "text is not valid Shift_JIS"},
      {"neither character set", "(;C[\xff\xfe])", 4, "text is neither valid UTF-8 nor valid Shift_JIS"},
      {"a syntax error in UTF-8 text", "(;C[黒]GN[a)", 10, "the value opened here has no closing ']'"},
      {"a syntax error after Shift_JIS text", "(;C[\x83\x5c]&)", 7, "unexpected '&'"},
      {"a syntax error in a later tree", "(;C[a])\n(;B[aa]", 8, "the game tree or variation opened here has no closing ')'"},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TSgfReader::Read(c.Text, "book/p.sgf");
      ADD_FAILURE() << "no error";
    } catch (const ESgfError& error) {
      EXPECT_EQ(error.Reason(), c.Reason);
      EXPECT_EQ(error.Offset(), c.Offset);
      EXPECT_EQ(error.FileName(), "book/p.sgf");
      EXPECT_EQ(std::string(error.what()), "book/p.sgf: byte " + std::to_string(c.Offset) + ": " + c.Reason);
    }
  }
}

TEST(SgfReaderTest, ReadsFilesAndNamesAFileItCannotRead) {
  testing_support::TTempDir temp;
  const std::filesystem::path path = temp / "p.sgf";
  std::ofstream(path, std::ios::binary) << "(;CA[Shift_JIS]C[\x83\x5c])";
  EXPECT_EQ(Dump(TSgfReader::ReadFile(path)), "[Shift_JIS] 0 CA[Shift_JIS] C[ソ]");
  for (const std::filesystem::path& bad : {temp / "missing.sgf", temp.Path()}) {
    try {
      TSgfReader::ReadFile(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const ESgfError& error) {
      EXPECT_EQ(error.Offset(), kNoSgfOffset);
      EXPECT_EQ(std::string(error.what()).rfind(bad.string() + ": cannot read the file (", 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace korvane
