#include "korvane/sgf/book_manifest.h"

#include <fstream>
#include <sstream>

#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/store/cp932_codec.h"

namespace korvane {

namespace {

using sgf_messages::FormatMessage;

constexpr std::size_t kTitleBytes = 120;  // CHAR(120) of temazu

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The first word of `text` and the rest after it, trimmed.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  const auto end = text.find_first_of(" \t");
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), Trim(text.substr(end))};
}

}  // namespace

std::vector<TManifestStep> TBookManifest::Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) throw EBookError(FormatMessage(sgf_messages::kManifestUnreadable, {path.string()}));
  return Parse(text.str(), path);
}

std::vector<TManifestStep> TBookManifest::Parse(std::string_view text, const std::filesystem::path& path) {
  std::vector<TManifestStep> steps;
  TImportTarget current;
  int lineNumber = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](const std::string& what) {
      throw EBookError(FormatMessage(sgf_messages::kManifestLine, {path.string(), std::to_string(lineNumber), what}));
    };
    const auto [keyword, rest] = SplitWord(line);
    TManifestStep step;
    step.Line = lineNumber;
    if (keyword == "chapter" || keyword == "heading") {
      const auto [numberText, title] = SplitWord(rest);
      if (numberText.empty() || numberText.size() > 9 || numberText.find_first_not_of("0123456789") != std::string_view::npos)
        fail(FormatMessage(sgf_messages::kManifestNumber, {numberText}));
      if (title.empty()) fail(sgf_messages::kManifestNoTitle);
      try {
        const std::size_t bytes = Utf8ToCp932(title).size();
        if (bytes > kTitleBytes)
          fail(FormatMessage(sgf_messages::kTitleTooLongForRow, {title, std::to_string(bytes), std::to_string(kTitleBytes)}));
      } catch (const ECodecError& error) {
        fail(error.what());
      }
      const int32_t number = std::stoi(std::string(numberText));
      if (keyword == "chapter") {
        current = TImportTarget();
        current.Chapter = number;
        current.ChapterTitle = title;
        if (number <= 0 || number % 1000 != 0) fail(FormatMessage(sgf_messages::kNotAChapter, {numberText}));
      } else {
        current.Heading = number;
        current.HeadingTitle = title;
        try {
          TBookImporter::CheckTarget(current);
        } catch (const EBookError& error) {
          fail(error.what());
        }
      }
      step.Target = current;
    } else if (keyword == "file") {
      if (rest.empty()) fail(sgf_messages::kManifestNoPath);
      if (current.Heading == 0) fail(sgf_messages::kManifestNoHeading);
      step.Target = current;
      const std::filesystem::path file(rest);
      step.File = file.is_absolute() ? file : path.parent_path() / file;
    } else {
      fail(sgf_messages::kManifestUnknown);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace korvane
