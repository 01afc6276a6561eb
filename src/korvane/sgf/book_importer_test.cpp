// Problem books through the SGF tools: the book database's reads, writes and
// transactions, importing under headings (numbering, headings made and continued, one
// transaction per file), exporting, the round trips book -> SGF -> book, and manifests.

#include "korvane/sgf/book_importer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "korvane/sgf/book_database.h"
#include "korvane/sgf/book_exporter.h"
#include "korvane/sgf/book_manifest.h"
#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_writer.h"
#include "korvane/sgf/theme_diagram_test_support.h"
#include "korvane/store/problem_schema.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_query.h"
#include "testing/error_message.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

const auto& ErrorOf = testing_support::ErrorMessageOf;
using testing_support::TTempDir;

constexpr int32_t kAll = std::numeric_limits<int32_t>::max();

// Three problems: a branching correct answer (UTF-8, Japanese), a White-to-play one
// with TE/BM marks, and a bare line.
const char kThreeProblems[] =
    "(;GN[直三]C[黒先白死]AB[ac][bc][cc][dc][ec][eb][ea]AW[ab][bb][cb][db][da]\n"
    "(;B[ba]C[急所];W[aa](;B[ca]C[正解])(;B[ad]C[失敗]))(;B[aa]C[失敗]))\n"
    "(;GN[白先]PL[W]AW[aa]AB[ba:bb](;W[ca]TE[1];B[da])(;W[cb]BM[1]))\n"
    "(;AB[pp]AW[qq];B[qp];W[pq])\n";

class BookImporterTest : public ::testing::Test {
protected:
  BookImporterTest() { CreateProblemDatabase(Directory()); }

  std::string Directory(const char* name = "DBtavimo") const { return (Temp / name).string(); }

  std::filesystem::path WriteFile(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = Temp / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Theme numbers and the count of tejun rows, read in a session of the test's own.
  std::string Contents(const std::string& directory) const {
    std::string out;
    kura::TKuraQuery query;
    query.SetDatabaseName(directory);
    query.SQL().Add("SELECT MNB FROM temazu ORDER BY MNB");
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) out += query.Fields()[0].AsString() + " ";
    query.Close();
    query.SQL().Clear();
    query.SQL().Add("SELECT COUNT(*) FROM tejun");
    query.Open();
    out += "/ " + query.Fields()[0].AsString() + " rows";
    query.Close();
    return out;
  }

  TTempDir Temp;
};

TEST_F(BookImporterTest, TheDatabaseStoresAndReadsThemeDiagramsWhole) {
  TBookDatabase database(Directory());
  TThemeDiagram diagram;
  diagram.MNB = 1101;
  diagram.Title = "■直三";
  diagram.Rows = {{1, 0, 1, 3, 1, 9999, ""}, {2, 1, -2, 4, 2, 1, "失敗\n二行目"}};
  database.AddThemeDiagram(diagram);
  database.AddTheme(1100, "中項目", "解説");
  EXPECT_EQ(database.ThemeNumbers(1100, 1101), (std::vector<int32_t>{1100, 1101}));
  EXPECT_EQ(database.ThemeNumbers(1101, kAll), (std::vector<int32_t>{1101}));
  EXPECT_EQ(database.Title(1100), "中項目");
  EXPECT_EQ(database.Title(1102), std::nullopt);
  const TThemeDiagram read = database.Read(1101);
  EXPECT_EQ(read.Title, diagram.Title);
  EXPECT_EQ(read.Commentary, "");
  EXPECT_EQ(read.Rows, diagram.Rows);
  EXPECT_EQ(database.Read(1100).Commentary, "解説");

  EXPECT_EQ(ErrorOf([&] { database.AddTheme(1100, "again"); }), "theme number 1100 is taken");
  EXPECT_EQ(ErrorOf([&] { database.AddTheme(1200, std::string(121, 'x')); }),
            "the title \"" + std::string(121, 'x') + "\" takes 121 bytes in Shift_JIS; at most 120 fit");
  EXPECT_EQ(ErrorOf([&] { database.Read(1300); }), "problem 1300: no such theme diagram");
  EXPECT_EQ(ErrorOf([&] { TBookDatabase((Temp / "none").string()); }), (Temp / "none").string() + ": no such directory");
  std::filesystem::create_directories(Temp / "empty");
  EXPECT_EQ(ErrorOf([&] { TBookDatabase((Temp / "empty").string()); }),
            (Temp / "empty").string() + " is not a problem database (no tables temazu and tejun)");
}

TEST_F(BookImporterTest, AFailedTransactionLeavesTheDatabaseAsItWas) {
  {
    TBookDatabase database(Directory());
    database.AddTheme(1000, "■第1章", "前書き");
    TThemeDiagram diagram;
    diagram.MNB = 1101;
    diagram.Rows = {{1, 0, 1, 3, 1, 9999, "memo"}};
    EXPECT_EQ(ErrorOf([&] {
                database.Transaction([&] {
                  database.AddThemeDiagram(diagram);
                  database.AddTheme(1100, "■中");
                  database.AddTheme(1100, "twice");
                });
              }),
              "theme number 1100 is taken");
    EXPECT_EQ(database.ThemeNumbers(0, kAll), (std::vector<int32_t>{1000}));
    // Committed work stays.
    database.Transaction([&] { database.AddThemeDiagram(diagram); });
  }
  EXPECT_EQ(Contents(Directory()), "1000 1101 / 1 rows");
}

TEST_F(BookImporterTest, ImportMakesTheHeadingsAndNumbersOnAfterTheHighestProblem) {
  const TBookFile file = TBookImporter::ReadFile(WriteFile("three.sgf", kThreeProblems));
  ASSERT_EQ(file.Problems.size(), 3u);
  TBookDatabase database(Directory());
  database.AddTheme(1104, "already there");
  TBookImporter importer(database);
  const TStoreResult result = importer.Store({1000, "■第1章", 1100, "■眼形"}, file);
  EXPECT_EQ(result.Summary("three.sgf"), "three.sgf: 3 problems (1105-1107), 7 sequences, 27 rows");
  EXPECT_TRUE(result.Notes.empty());
  EXPECT_EQ(database.ThemeNumbers(0, kAll), (std::vector<int32_t>{1000, 1100, 1104, 1105, 1106, 1107}));
  EXPECT_EQ(database.Title(1000), "■第1章");
  EXPECT_EQ(database.Title(1106), "白先");
  for (const int32_t mnb : {1105, 1106, 1107}) {
    SCOPED_TRACE(mnb);
    EXPECT_EQ(testing_sgf::TreeRuleViolations(database.Read(mnb)), "");
  }
  EXPECT_EQ(testing_sgf::SequenceVerdicts(database.Read(1105)), "ba+ ca+ ad- aa-");

  // Existing headings keep their titles; a second file numbers on.
  importer.Store({1000, "other", 1100, "other"}, file);
  EXPECT_EQ(database.Title(1100), "■眼形");
  EXPECT_EQ(database.ThemeNumbers(1108, kAll), (std::vector<int32_t>{1108, 1109, 1110}));
}

TEST_F(BookImporterTest, AFullHeadingContinuesUnderTheNextOne) {
  TBookDatabase database(Directory());
  database.AddTheme(1100, "■眼形");
  for (int32_t mnb = 1101; mnb <= 1198; ++mnb) database.AddTheme(mnb, "p");
  TBookImporter importer(database);
  const TBookFile file = TBookImporter::ReadFile(WriteFile("three.sgf", kThreeProblems));
  const TStoreResult result = importer.Store({0, "", 1100, "ignored"}, file);
  EXPECT_EQ(result.First, 1199);
  EXPECT_EQ(result.Last, 1202);
  EXPECT_EQ(result.Notes, (std::vector<std::string>{"heading 1100 is full: problems continue under 1200 \"■眼形（続き）\""}));
  EXPECT_EQ(database.ThemeNumbers(1199, kAll), (std::vector<int32_t>{1199, 1200, 1201, 1202}));
  EXPECT_EQ(database.Title(1200), "■眼形（続き）");
  // The continuation is found again.
  EXPECT_EQ(importer.Store({0, "", 1100, "ignored"}, file).First, 1203);
}

TEST_F(BookImporterTest, AFileIsStoredWholeOrNotAtAll) {
  const std::filesystem::path bad = WriteFile(
      "bad.sgf", "(;AB[aa];B[bb])\n(;AB[aa];W[cc])\n(;GN[三]AB[aa];B[dd];W[])\n(;AB[aa];B[ee])");
  EXPECT_EQ(ErrorOf([&] { TBookImporter::ReadFile(bad); }),
            bad.string() + ": byte 56: problem 3 (\"三\"): a pass move; a problem has no passes");

  // A heading that cannot continue in the middle of a file: nothing of it stays.
  {
    TBookDatabase database(Directory());
    database.AddTheme(1100, "■眼形");
    for (int32_t mnb = 1101; mnb <= 1197; ++mnb) database.AddTheme(mnb, "p");
    database.AddTheme(1200, "■別の項目");
    TBookImporter importer(database);
    const TBookFile file = TBookImporter::ReadFile(WriteFile("three.sgf", kThreeProblems));
    EXPECT_EQ(ErrorOf([&] { importer.Store({1000, "■第1章", 1100, "■眼形"}, file); }),
              "heading 1100 is full (99 problems) and 1200 is taken by \"■別の項目\"");
    EXPECT_EQ(database.Title(1000), std::nullopt);
  }
  const std::string after = Contents(Directory());
  EXPECT_EQ(after.substr(after.size() - 8), "/ 0 rows");
  EXPECT_EQ(after.find("1198"), std::string::npos);
}

TEST_F(BookImporterTest, HeadingNumbersAreChecked) {
  TBookDatabase database(Directory());
  TBookImporter importer(database);
  const TBookFile file = TBookImporter::ReadFile(WriteFile("three.sgf", kThreeProblems));
  struct TCase {
    TImportTarget Target;
    std::string Message;
  };
  const TCase cases[] = {
      {{1500, "c", 1100, "h"}, "chapter number 1500 is not a positive multiple of 1000"},
      {{0, "", 2000, "h"}, "heading number 2000 is not a positive multiple of 100 (and not of 1000)"},
      {{0, "", 1150, "h"}, "heading number 1150 is not a positive multiple of 100 (and not of 1000)"},
      {{0, "", 0, "h"}, "heading number 0 is not a positive multiple of 100 (and not of 1000)"},
      {{1000, "c", 2100, "h"}, "heading 2100 does not belong to chapter 1000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(ErrorOf([&] { importer.Store(c.Target, file); }), c.Message);
  }
  // A full heading before a chapter cannot continue.
  database.AddTheme(1900, "■h");
  database.AddTheme(1999, "p");
  EXPECT_EQ(ErrorOf([&] { importer.Store({0, "", 1900, "■h"}, file); }),
            "heading 1900 is full (99 problems) and 2000 is a chapter");
  EXPECT_EQ(database.ThemeNumbers(0, kAll), (std::vector<int32_t>{1900, 1999}));
}

TEST_F(BookImporterTest, BookThroughSgfIntoANewBookGivesTheSameTextAndRows) {
  {
    TBookDatabase database(Directory());
    TBookImporter(database).Store({1000, "■第1章", 1100, "■眼形"},
                                  TBookImporter::ReadFile(WriteFile("three.sgf", kThreeProblems)));
  }
  CreateProblemDatabase(Directory("copy"));
  TBookDatabase first(Directory());
  const std::string text = TSgfWriter::Write(TBookExporter::Collection(first, 1000, 1999));
  TBookDatabase second(Directory("copy"));
  TBookImporter(second).Store({1000, "■第1章", 1100, "■眼形"}, TBookImporter::ReadFile(WriteFile("out.sgf", text)));
  EXPECT_EQ(TSgfWriter::Write(TBookExporter::Collection(second)), text);
  for (const int32_t mnb : {1101, 1102, 1103}) {
    SCOPED_TRACE(mnb);
    const TThemeDiagram original = first.Read(mnb);
    const TThemeDiagram copy = second.Read(mnb);
    EXPECT_EQ(copy.Rows, original.Rows);
    EXPECT_EQ(copy.Title, original.Title);
    EXPECT_EQ(copy.Commentary, original.Commentary);
  }
  // Headings are not exported; a range takes only its problems.
  EXPECT_EQ(TBookExporter::Collection(first, 1102, 1102).size(), 1u);
  EXPECT_TRUE(TBookExporter::Collection(first, 1000, 1100).empty());
}

TEST_F(BookImporterTest, ExportNamesAProblemItCannotWrite) {
  TBookDatabase database(Directory());
  TThemeDiagram diagram;
  diagram.MNB = 1101;
  diagram.Rows = {{1, 0, 1, 3, 1, 9999, "a comment"}};
  database.AddThemeDiagram(diagram);
  EXPECT_EQ(ErrorOf([&] { TBookExporter::Collection(database); }),
            "problem 1101: row 1 of the set-up run: a comment on a set-up stone, which an SGF problem cannot hold");
}

TEST(BookManifestTest, ReadsStepsAndNamesTheLineOfAFault) {
  const std::filesystem::path manifest = "/books/book.txt";
  const std::vector<TManifestStep> steps = TBookManifest::Parse(
      "# a book\n\nchapter 1000 ■第1章 基本\r\n  heading 1100 ■眼形  \nfile ch1/eyes.sgf\nfile /abs/x.sgf\n"
      "heading\t1200\t■二\nchapter 2000 ■第2章",
      manifest);
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].Line, 3);
  EXPECT_EQ(steps[0].Target.Chapter, 1000);
  EXPECT_EQ(steps[0].Target.ChapterTitle, "■第1章 基本");
  EXPECT_EQ(steps[0].Target.Heading, 0);
  EXPECT_EQ(steps[1].Target.Heading, 1100);
  EXPECT_EQ(steps[1].Target.HeadingTitle, "■眼形");
  EXPECT_EQ(steps[2].File, std::filesystem::path("/books/ch1/eyes.sgf"));
  EXPECT_EQ(steps[2].Target.Chapter, 1000);
  EXPECT_EQ(steps[2].Target.Heading, 1100);
  EXPECT_EQ(steps[3].File, std::filesystem::path("/abs/x.sgf"));
  EXPECT_EQ(steps[4].Target.HeadingTitle, "■二");
  EXPECT_TRUE(steps[4].File.empty());
  EXPECT_EQ(steps[5].Target.Chapter, 2000);
  EXPECT_EQ(steps[5].Target.Heading, 0);

  struct TCase {
    std::string Text;
    std::string Message;
  };
  const TCase cases[] = {
      {"section 1100 x", "/books/book.txt:1: unknown line (chapter N TITLE, heading N TITLE or file PATH)"},
      {"chapter x1000 t", "/books/book.txt:1: \"x1000\" is not a number"},
      {"chapter 1000", "/books/book.txt:1: a title is missing"},
      {"chapter 1100 t", "/books/book.txt:1: chapter number 1100 is not a positive multiple of 1000"},
      {"heading 1000 t", "/books/book.txt:1: heading number 1000 is not a positive multiple of 100 (and not of 1000)"},
      {"chapter 1000 c\nheading 2100 t", "/books/book.txt:2: heading 2100 does not belong to chapter 1000"},
      {"# x\nfile a.sgf", "/books/book.txt:2: a file before any heading"},
      {"chapter 1000 c\nheading 1100 h\nchapter 2000 d\nfile a.sgf", "/books/book.txt:4: a file before any heading"},
      {"heading 1100 h\nfile", "/books/book.txt:2: a path is missing"},
      {"heading 1100 " + std::string(121, 'x'),
       "/books/book.txt:1: the title \"" + std::string(121, 'x') + "\" takes 121 bytes in Shift_JIS; at most 120 fit"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ErrorOf([&] { TBookManifest::Parse(c.Text, manifest); }), c.Message);
  }
  EXPECT_EQ(ErrorOf([&] { TBookManifest::Read("/nonexistent/book.txt"); }),
            "cannot read the manifest /nonexistent/book.txt");
}

}  // namespace
}  // namespace korvane
