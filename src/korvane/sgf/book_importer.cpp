#include "korvane/sgf/book_importer.h"

#include <limits>
#include <optional>

#include "korvane/sgf/book_manifest.h"
#include "korvane/sgf/problem_mapping.h"
#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/sgf/sgf_reader.h"
#include "korvane/store/problem_schema.h"

namespace korvane {

namespace {

using sgf_messages::FormatMessage;

constexpr int32_t kChapterStep = 1000;
constexpr int32_t kHeadingStep = 100;
constexpr int32_t kLastProblem = 99;  // of a heading, counted from it

}  // namespace

std::string TStoreResult::Summary(const std::string& fileName) const {
  const std::string range = Problems == 0 ? std::string("-") : std::to_string(First) + "-" + std::to_string(Last);
  return FormatMessage(sgf_messages::kStored, {fileName, std::to_string(Problems), range, std::to_string(Sequences),
                                               std::to_string(Rows)});
}

TBookFile TBookImporter::ReadFile(const std::filesystem::path& path) {
  TBookFile file;
  file.FileName = path.string();
  const TSgfCollection collection = TSgfReader::ReadFile(path);
  for (std::size_t i = 0; i < collection.size(); ++i)
    file.Problems.push_back(TProblemMapping::Import(collection[i], file.FileName, i + 1));
  return file;
}

void TBookImporter::CheckTarget(const TImportTarget& target) {
  if (target.Chapter != 0 && (target.Chapter < 0 || target.Chapter % kChapterStep != 0))
    throw EBookError(FormatMessage(sgf_messages::kNotAChapter, {std::to_string(target.Chapter)}));
  if (target.Heading != 0 &&
      (target.Heading < 0 || target.Heading % kHeadingStep != 0 || target.Heading % kChapterStep == 0))
    throw EBookError(FormatMessage(sgf_messages::kNotAHeading, {std::to_string(target.Heading)}));
  if (target.Chapter != 0 && target.Heading != 0 && target.Heading / kChapterStep * kChapterStep != target.Chapter)
    throw EBookError(FormatMessage(sgf_messages::kHeadingOutsideChapter,
                                   {std::to_string(target.Heading), std::to_string(target.Chapter)}));
}

void TBookImporter::MakeHeadings(const TImportTarget& target) {
  CheckTarget(target);
  FDatabase.Transaction([&] {
    if (target.Chapter != 0 && !FDatabase.Title(target.Chapter)) FDatabase.AddTheme(target.Chapter, target.ChapterTitle);
    if (target.Heading != 0 && !FDatabase.Title(target.Heading)) FDatabase.AddTheme(target.Heading, target.HeadingTitle);
  });
}

TStoreResult TBookImporter::Store(const TImportTarget& target, const TBookFile& file) {
  CheckTarget(target);
  if (target.Heading == 0) throw EBookError(FormatMessage(sgf_messages::kNotAHeading, {"0"}));
  TStoreResult result;
  FDatabase.Transaction([&] {
    result = TStoreResult();
    if (target.Chapter != 0 && !FDatabase.Title(target.Chapter)) FDatabase.AddTheme(target.Chapter, target.ChapterTitle);
    std::optional<std::string> title = FDatabase.Title(target.Heading);
    if (!title) {
      FDatabase.AddTheme(target.Heading, target.HeadingTitle);
      title = target.HeadingTitle;
    }
    const std::string continuation = *title + sgf_messages::kContinuationMark;
    int32_t heading = target.Heading;
    // The problem numbers under a heading: the highest taken + 1 (or the first).
    auto nextUnder = [&](int32_t under) {
      const std::vector<int32_t> taken = FDatabase.ThemeNumbers(under + 1, under + kLastProblem);
      return taken.empty() ? under + 1 : taken.back() + 1;
    };
    int32_t next = nextUnder(heading);
    for (const TThemeDiagram& problem : file.Problems) {
      while (next > heading + kLastProblem) {
        const int32_t following = heading + kHeadingStep;
        if (following % kChapterStep == 0)
          throw EBookError(FormatMessage(sgf_messages::kHeadingFullNextChapter,
                                         {std::to_string(heading), std::to_string(following)}));
        const std::optional<std::string> followingTitle = FDatabase.Title(following);
        if (followingTitle && *followingTitle != continuation)
          throw EBookError(FormatMessage(sgf_messages::kHeadingFullNextTaken,
                                         {std::to_string(heading), std::to_string(following), *followingTitle}));
        if (!followingTitle) {
          if (!FDatabase.ThemeNumbers(following + 1, following + kLastProblem).empty())
            throw EBookError(FormatMessage(sgf_messages::kProblemsWithoutHeading,
                                           {std::to_string(heading), std::to_string(following + 1),
                                            std::to_string(following + kLastProblem)}));
          FDatabase.AddTheme(following, continuation);
        }
        result.Notes.push_back(FormatMessage(sgf_messages::kHeadingContinues,
                                             {std::to_string(heading), std::to_string(following), continuation}));
        heading = following;
        next = nextUnder(heading);
      }
      TThemeDiagram numbered = problem;
      numbered.MNB = next++;
      FDatabase.AddThemeDiagram(numbered);
      if (result.Problems++ == 0) result.First = numbered.MNB;
      result.Last = numbered.MNB;
      result.Sequences += numbered.SequenceCount();
      result.Rows += static_cast<int>(numbered.Rows.size());
    }
  });
  return result;
}

}  // namespace korvane

namespace korvane {

std::vector<std::string> TBookImporter::StoreAndReport(const TImportTarget& target, const TBookFile& file) {
  const TStoreResult result = Store(target, file);
  std::vector<std::string> lines = result.Notes;
  lines.push_back(result.Summary(file.FileName));
  return lines;
}

void BuildBook(const std::string& directory, const std::filesystem::path& manifest,
               const std::function<void(const std::string& line)>& say) {
  const std::vector<TManifestStep> steps = TBookManifest::Read(manifest);
  // Every file is read and checked before the book is touched.
  std::vector<std::optional<TBookFile>> files;
  for (const TManifestStep& step : steps) {
    files.push_back(step.File.empty() ? std::nullopt : std::optional(TBookImporter::ReadFile(step.File)));
  }
  if (!TBookDatabase::Exists(directory)) CreateProblemDatabase(directory);
  TBookDatabase database(directory);
  const std::size_t rows =
      database.ThemeNumbers(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()).size();
  if (rows > 0) throw EBookError(sgf_messages::FormatMessage(sgf_messages::kBookNotEmpty, {directory, std::to_string(rows)}));
  TBookImporter importer(database);
  int problems = 0;
  int fileCount = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!files[i]) {
      importer.MakeHeadings(steps[i].Target);
      continue;
    }
    for (const std::string& line : importer.StoreAndReport(steps[i].Target, *files[i])) say(line);
    problems += static_cast<int>(files[i]->Problems.size());
    ++fileCount;
  }
  say(sgf_messages::FormatMessage(sgf_messages::kBookBuilt,
                                  {directory, std::to_string(problems), std::to_string(fileCount)}));
}

}  // namespace korvane
