// Fuzz target: arbitrary bytes are read as an SGF file. Whatever the bytes, the reader
// and the problem mapping may only raise ESgfError; a crash, a hang, a sanitizer report
// or any other exception is a finding. What reads is checked further:
//  - the writer's text of the collection reads back to the same text when written again;
//  - every game tree the mapping takes as a problem exports, and the export written,
//    read and imported again gives the same rows.
// A broken check aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvane/sgf/problem_mapping.h"
#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_reader.h"
#include "korvane/sgf/sgf_writer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrips(const korvane::TSgfGameTree& tree, std::size_t number) {
  korvane::TThemeDiagram diagram;
  try {
    diagram = korvane::TProblemMapping::Import(tree, "fuzz.sgf", number);
  } catch (const korvane::ESgfError&) {
    return;  // not a problem the tables can hold
  }
  const std::string text = korvane::TSgfWriter::Write(korvane::TProblemMapping::Export(diagram));
  const korvane::TSgfCollection again = korvane::TSgfReader::Read(text, "export.sgf");
  Check(again.size() == 1);
  Check(korvane::TProblemMapping::Import(again.front(), "export.sgf", 1).Rows == diagram.Rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  korvane::TSgfCollection collection;
  try {
    collection = korvane::TSgfReader::Read(bytes, "fuzz.sgf");
  } catch (const korvane::ESgfError&) {
    return 0;  // the expected outcome for most bytes
  }
  const std::string written = korvane::TSgfWriter::Write(collection);
  Check(korvane::TSgfWriter::Write(korvane::TSgfReader::Read(written, "written.sgf")) == written);
  for (std::size_t i = 0; i < collection.size(); ++i) RoundTrips(collection[i], i + 1);
  return 0;
}
