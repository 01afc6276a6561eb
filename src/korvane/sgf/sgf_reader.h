#pragma once

// The SGF reader: a collection of FF[4] game trees from the bytes of a file.
//
// Syntax: one or more game trees "(" node... variation... ")", nodes ";" with
// properties NAME[value][value]..., whitespace allowed between any two of these. A UTF-8
// byte order mark at the start is skipped. Property names are the capital-letter names
// FF[4] defines (general and Go properties); any other name is an error. A property may
// occur once per node. Within a value "\" makes the next character plain ("\]", "\\",
// "\:"), a "\" before a line break removes both (a soft line break), and a line break
// (LF, CR LF, LF CR or CR) becomes "\n" in text (C, GC) and a space in every other value;
// tabs and the like become spaces. Compressed point lists ("aa:cc") are kept as written
// (the problem mapping expands them).
//
// Character sets, decided per game tree: CA[UTF-8] or CA[Shift_JIS] (also SJIS, CP932,
// windows-31j, MS932; any letter case) in the root says it; ISO-8859-1 (Latin-1,
// US-ASCII) is read as well. Without CA a tree whose text is valid UTF-8 is UTF-8,
// otherwise Shift_JIS (code page 932). A Shift_JIS tree is split into tokens knowing
// that the second byte of a double-byte character may be "\" or "]" (as in ソ 835C).
// Every value handed out is UTF-8.
//
// Errors: ESgfError naming the file and the byte offset of the fault (the '(' of an
// unclosed tree, the '[' of an unclosed value, the first letter of an unknown property,
// the first byte that is not text in the tree's character set, ...). Any input gives a
// collection or that error, nothing else; the reader keeps no state between calls.

#include <filesystem>
#include <string>
#include <string_view>

#include "korvane/sgf/sgf_tree.h"

namespace korvane {

class TSgfReader {
public:
  // The game trees in `bytes`; `fileName` names the file in messages. Raises ESgfError.
  static TSgfCollection Read(std::string_view bytes, const std::string& fileName);
  // The game trees of the file at `path` (named in messages as given). Raises ESgfError,
  // also when the file cannot be read.
  static TSgfCollection ReadFile(const std::filesystem::path& path);

  // Whether `name` is a property FF[4] defines (general or Go).
  static bool IsKnownProperty(std::string_view name);
  // Whether the property's values are text (line breaks kept) rather than simple text.
  static bool IsTextProperty(std::string_view name);
};

}  // namespace korvane
