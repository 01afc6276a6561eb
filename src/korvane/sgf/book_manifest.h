#pragma once

// The manifest of a problem book: a UTF-8 text file that lists, line by line, what the
// book holds, for `korvane-book build`:
//
//   # a comment (blank lines are ignored too)
//   chapter 1000 ■第1章 基本
//   heading 1100 ■基本の眼形
//   file ch1/eyes.sgf
//
// "chapter N TITLE" names a top heading and "heading N TITLE" a middle heading of it
// (TITLE is the rest of the line); "file PATH" (relative to the manifest's folder unless
// absolute) is an SGF file whose problems go under the last heading named. The lines
// become steps in file order.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/sgf/book_importer.h"

namespace korvane {

struct TManifestStep {
  int Line = 0;
  // A chapter line: Heading 0. A heading line: the heading and its chapter (if any was
  // named before it). A file line: the heading it goes under.
  TImportTarget Target;
  std::filesystem::path File;  // empty for chapter and heading lines
};

class TBookManifest {
public:
  // The steps of the manifest file. Raises EBookError "<manifest>:<line>: <what>" for a
  // line that is none of the three kinds, a number that is no chapter or heading of the
  // chapter before it, a missing title or path, a title the tables cannot hold, a file
  // before any heading; and when the file cannot be read.
  static std::vector<TManifestStep> Read(const std::filesystem::path& path);
  // As Read, for the text of a manifest at `path`.
  static std::vector<TManifestStep> Parse(std::string_view text, const std::filesystem::path& path);
};

}  // namespace korvane
