#pragma once

// Importing SGF problems into a problem book: where they go (a middle heading, under a
// top heading), how they are numbered, and one transaction per file.
//
// Numbers: a top heading ("chapter") is a positive multiple of 1000, a middle heading a
// positive multiple of 100 that is not one of 1000, and the problems of middle heading N
// are N+1 .. N+99. New problems are numbered on from the highest problem already under
// the heading. When the heading is full, numbering goes on under N+100, which is made as
// a continuation heading (the heading's title followed by "（続き）") unless it exists
// as one already; a full heading whose next number is a chapter, or is a heading of
// another title, is an error. Heading rows that are missing are made; rows that exist
// are kept as they are (their titles too).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korvane/sgf/book_database.h"
#include "korvane/sgf/theme_diagram.h"

namespace korvane {

// Where problems go.
struct TImportTarget {
  int32_t Chapter = 0;  // 0: no top heading is made
  std::string ChapterTitle;
  int32_t Heading = 0;  // 0: none (only MakeHeadings takes a target without one)
  std::string HeadingTitle;
};

// The problems of one SGF file, read and mapped, not yet numbered.
struct TBookFile {
  std::string FileName;
  std::vector<TThemeDiagram> Problems;
};

// What storing one file did.
struct TStoreResult {
  int Problems = 0;
  int Sequences = 0;
  int Rows = 0;
  int32_t First = 0;  // the first and last problem numbers given
  int32_t Last = 0;
  std::vector<std::string> Notes;  // headings made because one was full
  // "<file>: <n> problems (<first>-<last>), <s> sequences, <r> rows"
  std::string Summary(const std::string& fileName) const;
};

class TBookImporter {
public:
  explicit TBookImporter(TBookDatabase& database) : FDatabase(database) {}

  // Every game tree of the file, mapped. Raises ESgfError (nothing is stored).
  static TBookFile ReadFile(const std::filesystem::path& path);
  // Raises EBookError when the target's chapter (if any) is no chapter number, its
  // heading (if any) no heading number, or the heading not one of the chapter.
  static void CheckTarget(const TImportTarget& target);

  // Makes the chapter and heading rows of the target that are missing (either may be
  // absent), as one transaction. Raises EBookError (CheckTarget's errors) and the database's.
  void MakeHeadings(const TImportTarget& target);
  // Stores the file's problems under the target as one transaction: either all of them
  // (with any heading rows they need) or nothing. Raises EBookError (a full heading that
  // cannot continue, a number taken) and the database's errors.
  TStoreResult Store(const TImportTarget& target, const TBookFile& file);
  // Store, then the lines that say what it did: the headings made, the summary.
  std::vector<std::string> StoreAndReport(const TImportTarget& target, const TBookFile& file);

private:
  TBookDatabase& FDatabase;
};

// A new book in `directory` (made when missing) from the SGF files a manifest lists
// (book_manifest.h), each file in one transaction; every file is read and checked before
// the book is touched. `say` gets a line for each file stored and one at the end. Raises
// EBookError when the directory already holds theme rows (a book is built once; import
// adds to one), and what reading and storing raise.
void BuildBook(const std::string& directory, const std::filesystem::path& manifest,
               const std::function<void(const std::string& line)>& say);

}  // namespace korvane
