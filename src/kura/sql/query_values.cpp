#include "kura/sql/query_values.h"

#include "kura/engine/column_reader.h"
#include "kura/engine/data_cursor.h"
#include "kura/engine/data_directory.h"
#include "kura/expr/exp_token.h"
#include "kura/sql/data_query.h"
#include "kura/sql/sql_messages.h"
#include "kura/sql/sub_select.h"
#include "kura/base/names_paths.h"

namespace kura {

namespace {

// Where a bound column's value lies: its field and the record image (the one handed in,
// or the source's current row). False when the query cannot serve the column; true with
// a null image when the source stands at its end (its columns are NULL). A record image
// handed in is the row a cursor filter tests: the source's end flag belongs to the row
// loop (the cursor is rebuilding its view, maybe after the loop ran to its end for the
// previous driving row) and says nothing about that image.
bool LocateColumn(const uint8_t* record, const TExpToken& node, const TFieldDefinition*& field,
                  const uint8_t*& image) {
  auto* source = static_cast<TSourceTable*>(node.SourceTable);
  if (source == nullptr || !source->Cursor || node.FieldNo < 1 || node.FieldNo > source->Cursor->FieldCount()) {
    return false;
  }
  field = &source->Cursor->FieldDefinitions()[static_cast<size_t>(node.FieldNo - 1)];
  image = record != nullptr ? record : (source->AtEnd ? nullptr : source->RecordBuffer.data());
  return true;
}

void GetColumnValue(void* /*data*/, const uint8_t* record, TExpToken& node) {
  const TFieldDefinition* field = nullptr;
  const uint8_t* image = nullptr;
  if (!LocateColumn(record, node, field, image)) RaiseUnservedColumn(node);
  if (image == nullptr) {
    node.IsNull = 1;
    node.DataLength = 0;
    return;
  }
  static_cast<TSourceTable*>(node.SourceTable)->Reader->Read(*field, image, node);
}

bool GetColumnBytes(void* /*data*/, const uint8_t* record, const TExpToken& node, const uint8_t*& bytes) {
  const TFieldDefinition* field = nullptr;
  const uint8_t* image = nullptr;
  if (!LocateColumn(record, node, field, image)) return false;  // GetColumnValue raises for it
  if (image == nullptr) {
    bytes = nullptr;
    return true;
  }
  return TColumnReader::StoredBytes(*field, image, node.DataType, bytes);
}

// The tables named in LASTAUTOINC() and IDENT_CURRENT() were opened while the query
// was prepared (FunctionSources follows FunctionTables); a name that was not is a use
// the statement did not announce.
bool LastAutoIncValue(void* data, const TExpToken& tableName, int32_t& value) {
  auto& query = *static_cast<TDataQuery*>(data);
  const std::string name(reinterpret_cast<const char*>(tableName.Data.data()),
                         tableName.DataLength > 0 ? static_cast<size_t>(tableName.DataLength - 1) : 0);
  for (size_t i = 0; i < query.FunctionTables.size() && i < query.FunctionSources.size(); ++i) {
    const TSourceTable& source = *query.FunctionSources[i];
    if (SameText(query.FunctionTables[i], name) && source.Cursor && source.Cursor->Active()) {
      value = source.Cursor->TableDefinition().LastAutoIncValue;
      return true;
    }
  }
  RaiseSqlError(sqlmsg::kIllegalFunctionTables);
}

}  // namespace

TEvaluationContext QueryEvaluationContext(TDataQuery& query) {
  TEvaluationContext context;
  context.LocaleId = query.LocaleId;
  context.SortId = query.SortId;
  context.Data = &query;
  context.GetColumnValue = &GetColumnValue;
  context.GetColumnBytes = &GetColumnBytes;
  context.SubSelectContains = &SubSelectContains;
  context.LastAutoIncValue = &LastAutoIncValue;
  return context;
}

}  // namespace kura
