// korvane-book: problem books of the trainer.
//
//   korvane-book create DIR
//       makes DIR (if missing) and in it an empty problem database: the tables temazu
//       and tejun with their indexes.
//   korvane-book import DIR [--chapter N TITLE] --heading N TITLE FILE...
//       stores the problems of SGF files (one problem per game tree) under middle
//       heading N, numbered on after the highest problem there; the headings are made
//       when missing. Every file is read and checked before anything is stored; then each
//       file is stored as one transaction, all of it or nothing.
//   korvane-book export DIR [--from N] [--to M] OUT.sgf
//       writes the problems numbered N to M (all by default; headings left out) to
//       OUT.sgf as one SGF collection.
//   korvane-book build DIR MANIFEST
//       makes a book from a manifest (see korvane/sgf/book_manifest.h): DIR is created
//       as by create, and every file the manifest lists is imported under the heading
//       before it. Every file is read and checked first; a DIR that already holds theme
//       rows is refused (build makes a new book; import adds to one).
//   korvane-book check DIR [--from N] [--to M] [--lang ja|en]
//       checks the sequence trees of the problems numbered N to M (all by default; see
//       korvane/store/tree_check.h for what is a fault) and lists the findings, one line
//       each ("1101 TNB 7: ..."; "1101: ..." for a problem as a whole), in Japanese or
//       English, then a line that counts them. Status 0 when nothing was found, 1 when
//       something was.
//   korvane-book stats DIR
//       the attempts of solve mode (the table kaito) per middle heading: problems,
//       attempted, solved at the first try, success rate, as a tab-separated table.
//
// Exit status: 0 done, 1 a failure (the message on standard error), 2 a wrong call.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/sgf/book_check.h"
#include "korvane/sgf/book_database.h"
#include "korvane/sgf/book_exporter.h"
#include "korvane/sgf/book_importer.h"
#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/sgf/sgf_writer.h"
#include "korvane/store/attempt_log.h"
#include "korvane/store/practice_plan.h"
#include "korvane/store/problem_schema.h"

namespace {

using korvane::sgf_messages::FormatMessage;

constexpr char kUsage[] =
    "usage: korvane-book create DIR\n"
    "       korvane-book import DIR [--chapter N TITLE] --heading N TITLE FILE...\n"
    "       korvane-book export DIR [--from N] [--to M] OUT.sgf\n"
    "       korvane-book build DIR MANIFEST\n"
    "       korvane-book check DIR [--from N] [--to M] [--lang ja|en]\n"
    "       korvane-book stats DIR\n";
constexpr char kNoProblems[] = "%1 holds no problems from %2 to %3";
constexpr char kExported[] = "%1: %2 problems";
constexpr char kCannotWrite[] = "cannot write %1";
constexpr char kChecked[] = "%1 problems checked, %2 findings";
constexpr char kCheckedJapanese[] = "%1 問を調べました。指摘は %2 件です";

// A wrong call: the usage goes to standard error and the status is 2.
struct EUsage {};

int32_t Number(std::string_view text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) throw EUsage();
  return value;
}

// Stores one file (one transaction) and says what it stored.
void StoreFile(korvane::TBookImporter& importer, const korvane::TImportTarget& target, const korvane::TBookFile& file) {
  for (const std::string& line : importer.StoreAndReport(target, file)) std::printf("%s\n", line.c_str());
}

int Import(const std::vector<std::string_view>& args) {
  if (args.empty()) throw EUsage();
  const std::string directory(args[0]);
  korvane::TImportTarget target;
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--chapter" || args[i] == "--heading") {
      if (i + 2 >= args.size()) throw EUsage();
      const int32_t number = Number(args[i + 1]);
      const std::string title(args[i + 2]);
      if (args[i] == "--chapter") {
        target.Chapter = number;
        target.ChapterTitle = title;
      } else {
        target.Heading = number;
        target.HeadingTitle = title;
      }
      i += 2;
    } else {
      paths.emplace_back(args[i]);
    }
  }
  if (target.Heading == 0 || paths.empty()) throw EUsage();
  korvane::TBookImporter::CheckTarget(target);
  korvane::TBookDatabase database(directory);
  std::vector<korvane::TBookFile> files;
  for (const std::string& path : paths) files.push_back(korvane::TBookImporter::ReadFile(path));
  korvane::TBookImporter importer(database);
  for (const korvane::TBookFile& file : files) StoreFile(importer, target, file);
  return 0;
}

// Takes "--from N" and "--to M" (and "--lang L" when `language` is given) out of the
// arguments; the other arguments in order. Raises EUsage for an option without its value.
std::vector<std::string> RangeOptions(const std::vector<std::string_view>& args, int32_t& from, int32_t& to,
                                      std::string_view* language = nullptr) {
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool range = args[i] == "--from" || args[i] == "--to";
    if (range || (language != nullptr && args[i] == "--lang")) {
      if (i + 1 >= args.size()) throw EUsage();
      if (range) {
        (args[i] == "--from" ? from : to) = Number(args[i + 1]);
      } else {
        *language = args[i + 1];
      }
      ++i;
    } else {
      plain.emplace_back(args[i]);
    }
  }
  return plain;
}

int Export(const std::vector<std::string_view>& args) {
  int32_t from = 1;
  int32_t to = std::numeric_limits<int32_t>::max();
  const std::vector<std::string> plain = RangeOptions(args, from, to);
  if (plain.size() != 2) throw EUsage();
  korvane::TBookDatabase database(plain[0]);
  const korvane::TSgfCollection collection = korvane::TBookExporter::Collection(database, from, to);
  if (collection.empty())
    throw korvane::EBookError(FormatMessage(kNoProblems, {plain[0], std::to_string(from), std::to_string(to)}));
  const std::string text = korvane::TSgfWriter::Write(collection);
  std::ofstream out(plain[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw korvane::EBookError(FormatMessage(kCannotWrite, {plain[1]}));
  std::printf("%s\n", FormatMessage(kExported, {plain[1], std::to_string(collection.size())}).c_str());
  return 0;
}

int Check(const std::vector<std::string_view>& args) {
  int32_t from = 1;
  int32_t to = std::numeric_limits<int32_t>::max();
  std::string_view language = "ja";
  const std::vector<std::string> plain = RangeOptions(args, from, to, &language);
  if (plain.size() != 1 || (language != "ja" && language != "en")) throw EUsage();
  const bool english = language == "en";
  const korvane::TBookCheck check = korvane::CheckBook(plain[0], from, to);
  if (check.Problems == 0)
    throw korvane::EBookError(FormatMessage(kNoProblems, {plain[0], std::to_string(from), std::to_string(to)}));
  for (const korvane::TTreeFinding& finding : check.Findings)
    std::printf("%s\n", korvane::FindingLine(finding, english).c_str());
  std::printf("%s\n", FormatMessage(english ? kChecked : kCheckedJapanese,
                                    {std::to_string(check.Problems), std::to_string(check.Findings.size())})
                          .c_str());
  return check.Findings.empty() ? 0 : 1;
}

int Build(const std::vector<std::string_view>& args) {
  if (args.size() != 2) throw EUsage();
  korvane::BuildBook(std::string(args[0]), std::string(args[1]),
                     [](const std::string& line) { std::printf("%s\n", line.c_str()); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  try {
    if (args.size() == 2 && args[0] == "create") {
      korvane::CreateProblemDatabase(std::string(args[1]));
      return 0;
    }
    if (!args.empty()) {
      const std::vector<std::string_view> rest(args.begin() + 1, args.end());
      if (args[0] == "import") return Import(rest);
      if (args[0] == "export") return Export(rest);
      if (args[0] == "build") return Build(rest);
      if (args[0] == "check") return Check(rest);
      if (args[0] == "stats" && rest.size() == 1) {
        const std::string directory(rest[0]);
        korvane::TBookDatabase database(directory);  // refuses a directory without a book
        std::fputs(korvane::StatisticsTable(korvane::HeadingStatistics(korvane::ThemeTitles(directory),
                                                                       korvane::TAttemptLog(directory).All()))
                       .c_str(),
                   stdout);
        return 0;
      }
    }
    throw EUsage();
  } catch (const EUsage&) {
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane-book: %s\n", error.what());
    return 1;
  }
}
