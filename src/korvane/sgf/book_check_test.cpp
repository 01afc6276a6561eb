// The author check over problem books: the sample book in books/ as `korvane-book build`
// makes it, and a book whose rows were damaged through SQL as another program (or a
// hand at the SQL shell) could leave them.

#include "korvane/sgf/book_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "korvane/sgf/book_importer.h"
#include "korvane/sgf/sgf_error.h"
#include "testing/problem_book.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

constexpr int32_t kAll = std::numeric_limits<int32_t>::max();

std::string Listing(const std::vector<TTreeFinding>& findings) {
  std::string out;
  for (const TTreeFinding& f : findings) out += FindingLine(f, true) + "\n";
  return out;
}

std::vector<std::pair<int32_t, TFindingKind>> Kinds(const std::vector<TTreeFinding>& findings) {
  std::vector<std::pair<int32_t, TFindingKind>> out;
  for (const TTreeFinding& f : findings) out.emplace_back(f.MNB, f.Kind);
  return out;
}

TEST(BookCheck, TheSampleBookIsClean) {
  testing_support::TTempDir temp;
  const std::string directory = (temp / "DBtavimo").string();
  BuildBook(directory, std::filesystem::path(KORVANE_BOOKS_DIR) / "book.txt", [](const std::string&) {});
  const TBookCheck check = CheckBook(directory, 0, kAll);
  EXPECT_GT(check.Problems, 0);
  EXPECT_TRUE(check.Findings.empty()) << Listing(check.Findings);
}

// Two problems under a heading, whole as written; then rows changed through SQL.
class BookCheckDamaged : public ::testing::Test {
protected:
  void SetUp() override {
    Book.AddTheme(1100, "■見出し");
    for (const int32_t mnb : {1101, 1102}) {
      Book.AddTheme(mnb, "問題 " + std::to_string(mnb));
      // Set-up (black 20, white 1), then 1 -> 2: black 2 takes the corner stone, white
      // 81; and 2 -> 3: black 101.
      Book.AddRows(mnb, {{0, 1, 20, 0, 9999}, {0, 2, 1, 1, 0}, {1, 1, 2, 0, 1}, {2, 2, 81, 2, 0}, {3, 1, 101, 3, 2}});
    }
  }
  testing_support::TTempDir Temp;
  testing_support::TProblemBook Book{(Temp / "DBtavimo").string()};
};

TEST_F(BookCheckDamaged, FindsEachDamageInItsProblem) {
  ASSERT_EQ(CheckBook(Book.Directory(), 0, kAll).Findings, std::vector<TTreeFinding>{});
  // 1101: the first move stored again as a wrong sequence of its own; 1102: the last
  // sequence's start node changed to one that nothing ends in.
  Book.Exec("INSERT INTO tejun VALUES (6, 1101, 1, -1, 2, 4, 1, NULL)", {});
  Book.Exec("UPDATE tejun SET BTO = 7 WHERE MNB = 1102 AND TNB = 5", {});
  const TBookCheck check = CheckBook(Book.Directory(), 0, kAll);
  EXPECT_EQ(check.Problems, 2);  // the heading is passed over
  const std::vector<std::pair<int32_t, TFindingKind>> expected = {{1101, TFindingKind::DuplicateFirstMove},
                                                                 {1102, TFindingKind::UnknownStartNode}};
  EXPECT_EQ(Kinds(check.Findings), expected) << Listing(check.Findings);
  EXPECT_EQ(Listing(check.Findings),
            "1101 TNB 6: the move on PST 2 from node 1 is stored twice (TNB 3 too)\n"
            "1102 TNB 5: the sequence starts from node 7, which no earlier sequence ends in\n");
  // A range takes only its problems.
  EXPECT_EQ(Kinds(CheckBook(Book.Directory(), 1102, 1199).Findings),
            (std::vector<std::pair<int32_t, TFindingKind>>{{1102, TFindingKind::UnknownStartNode}}));
}

TEST(BookCheck, ADirectoryWithoutABookIsAnError) {
  testing_support::TTempDir temp;
  EXPECT_THROW(CheckBook((temp / "none").string(), 0, kAll), EBookError);
  EXPECT_THROW(CheckBook(temp.Path().string(), 0, kAll), EBookError);
}

}  // namespace
}  // namespace korvane
