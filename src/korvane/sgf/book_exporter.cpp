#include "korvane/sgf/book_exporter.h"

#include "korvane/sgf/problem_mapping.h"
#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/store/cp932_codec.h"

namespace korvane {

TSgfCollection TBookExporter::Collection(TBookDatabase& database, int32_t from, int32_t to) {
  TSgfCollection collection;
  for (const int32_t mnb : database.ThemeNumbers(from, to)) {
    if (mnb % 100 == 0) continue;
    try {
      collection.push_back(TProblemMapping::Export(database.Read(mnb)));
    } catch (const ECodecError& error) {
      throw EBookError(sgf_messages::FormatMessage(
          sgf_messages::kRowsProblem,
          {std::to_string(mnb), sgf_messages::FormatMessage(sgf_messages::kUnreadableText, {error.what()})}));
    }
  }
  return collection;
}

}  // namespace korvane
