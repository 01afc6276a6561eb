#include "kura/dataset/kura_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kura/base/bcd.h"
#include "kura/base/byte_order.h"
#include "kura/base/engine_error.h"
#include "kura/dataset/data_link.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/engine/data_cursor.h"
#include "kura/sql/query_statement.h"

namespace kura {

namespace {

// Strings longer than this go to the engine as a BLOB (a memo).
constexpr std::size_t kMaxStringParam = 250;
constexpr int kBcdParamPlaces = 4;

bool IsShiftJisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool IsNameChar(unsigned char c) {
  return c == '_' || c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One parameter's descriptor and value, appended to the buffer.
class TParamBuffer {
public:
  // The bytes of a value of `size` after its null flag, for a descriptor of the type.
  uint8_t* Add(int number, const std::string& name, TFieldType type, TFieldSubType subType, int size, bool isNull,
               int scale = 0) {
    TFieldDefinition d;
    d.FieldNo = static_cast<uint16_t>(number);
    d.Name = name.substr(0, kMaxFieldNameLength);
    d.FieldType = type;
    d.SubType = subType;
    d.Size = static_cast<uint8_t>(type == TFieldType::String || type == TFieldType::Bytes ? size : 0);
    d.DataSize = static_cast<uint8_t>(size);
    d.Scale = d.DataScale = static_cast<uint8_t>(scale);
    d.Offset = static_cast<uint16_t>(FValues.size());
    FDefinitions.push_back(std::move(d));
    FValues.push_back(isNull ? 0 : 1);
    FValues.resize(FValues.size() + static_cast<std::size_t>(size), 0);
    return FValues.data() + FDefinitions.back().Offset + 1;
  }
  // A BLOB value: its length and a pointer to bytes kept alive by the buffer.
  void AddBlob(int number, const std::string& name, TFieldSubType subType, std::string bytes, bool isNull) {
    FBlobs.push_back(std::make_unique<std::string>(std::move(bytes)));
    const std::string& data = *FBlobs.back();
    uint8_t* at = Add(number, name, TFieldType::Blob, subType, sizeof(int32_t) + sizeof(const char*), isNull);
    WriteI32(at, static_cast<int32_t>(data.size()));
    const char* pointer = data.data();
    std::memcpy(at + sizeof(int32_t), &pointer, sizeof pointer);
  }
  const std::vector<TFieldDefinition>& Definitions() const { return FDefinitions; }
  const uint8_t* Values() const { return FValues.data(); }

private:
  std::vector<TFieldDefinition> FDefinitions;
  std::vector<uint8_t> FValues;
  std::vector<std::unique_ptr<std::string>> FBlobs;
};

void AddParam(TParamBuffer& buffer, int number, const TParam& param) {
  const std::string& name = param.Name();
  const bool isNull = param.IsNull();
  switch (param.DataType()) {
    case ftUnknown: msg::DatabaseError(msg::kNoParamValue, {name});
    case ftString:
    case ftFixedChar: {
      std::string text = param.AsString();
      // Trailing blanks are no part of a text value; nothing left is null.
      text.erase(text.find_last_not_of(' ') + 1);
      const bool empty = isNull || text.empty();
      if (text.size() > kMaxStringParam) {
        buffer.AddBlob(number, name, TFieldSubType::Memo, std::move(text), empty);
      } else {
        uint8_t* at = buffer.Add(number, name, TFieldType::String, TFieldSubType::None,
                                 static_cast<int>(text.size()) + 1, empty);
        std::memcpy(at, text.data(), text.size());
      }
      break;
    }
    case ftSmallint: WriteI16(buffer.Add(number, name, TFieldType::SmallInt, TFieldSubType::None, 2, isNull),
                              static_cast<int16_t>(param.AsInteger())); break;
    case ftWord: WriteU16(buffer.Add(number, name, TFieldType::Word, TFieldSubType::None, 2, isNull),
                          static_cast<uint16_t>(param.AsInteger())); break;
    case ftBoolean: WriteU16(buffer.Add(number, name, TFieldType::Boolean, TFieldSubType::None, 2, isNull),
                             param.AsBoolean() ? 1 : 0); break;
    case ftInteger:
    case ftAutoInc: WriteI32(buffer.Add(number, name, TFieldType::Integer, TFieldSubType::None, 4, isNull),
                             param.AsInteger()); break;
    case ftLargeint: WriteI64(buffer.Add(number, name, TFieldType::LargeInt, TFieldSubType::None, 8, isNull),
                              param.AsLargeInt()); break;
    case ftFloat: WriteF64(buffer.Add(number, name, TFieldType::Float, TFieldSubType::None, 8, isNull),
                           param.AsFloat()); break;
    case ftCurrency: WriteF64(buffer.Add(number, name, TFieldType::Float, TFieldSubType::Money, 8, isNull),
                              param.AsFloat()); break;
    case ftBCD: {
      uint8_t* at = buffer.Add(number, name, TFieldType::Bcd, TFieldSubType::None, kBcdDataSize, isNull, kBcdParamPlaces);
      const double scaled = std::nearbyint(param.AsFloat() * 10'000.0);
      if (!isNull && !FixedToBcd(static_cast<int64_t>(scaled), kBcdParamPlaces, at))
        msg::DatabaseError(msg::kFieldValueError, {param.AsString(), name});
      break;
    }
    case ftDate: WriteI32(buffer.Add(number, name, TFieldType::Date, TFieldSubType::None, 4, isNull),
                          static_cast<int32_t>(param.AsLargeInt())); break;
    case ftTime: WriteI32(buffer.Add(number, name, TFieldType::Time, TFieldSubType::None, 4, isNull),
                          static_cast<int32_t>(param.AsLargeInt())); break;
    case ftDateTime: WriteF64(buffer.Add(number, name, TFieldType::Timestamp, TFieldSubType::None, 8, isNull),
                              param.AsDateTime()); break;
    case ftBytes:
    case ftVarBytes: {
      const std::string bytes = param.AsString();
      const int size = std::clamp(static_cast<int>(bytes.size()), 1, kMaxFieldSize);
      uint8_t* at = buffer.Add(number, name, TFieldType::Bytes, TFieldSubType::None, size, isNull);
      std::memcpy(at, bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(size)));
      break;
    }
    case ftMemo:
    case ftFmtMemo: buffer.AddBlob(number, name, TFieldSubType::Memo, param.AsString(), isNull); break;
    case ftGraphic: buffer.AddBlob(number, name, TFieldSubType::Graphic, param.AsString(), isNull); break;
    case ftBlob:
    case ftTypedBinary: buffer.AddBlob(number, name, TFieldSubType::Binary, param.AsString(), isNull); break;
  }
}

}  // namespace

// ---- Parameter parsing ---------------------------------------------------------------------------

TParsedParams ParseSqlParams(std::string_view text) {
  TParsedParams parsed;
  std::string& out = parsed.StatementText;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsShiftJisLead(c) && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A quoted literal is copied whole (a doubled quote stays inside it). Only the
      // quote ends it, as in the engine's scanner (no Shift-JIS trail byte is a quote).
      std::size_t end = i + 1;
      while (end < text.size()) {
        if (static_cast<unsigned char>(text[end]) == c) {
          if (end + 1 < text.size() && static_cast<unsigned char>(text[end + 1]) == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    // A comment and a bracketed name are copied whole: nothing in them is a parameter.
    const bool comment = c == '/' && i + 1 < text.size() && text[i + 1] == '*';
    if (comment || c == '[') {
      const std::string_view close = comment ? "*/" : "]";
      const std::size_t found = text.find(close, i + (comment ? 2 : 1));
      const std::size_t end = found == std::string_view::npos ? text.size() : found + close.size();
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != ':') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == ':') {
      out.push_back(':');
      i += 2;
      continue;
    }
    // ":name" or a quoted name after the colon.
    std::size_t start = i + 1;
    std::string name;
    if (start < text.size() && (text[start] == '"' || text[start] == '\'')) {
      const char quote = text[start];
      const std::size_t close = text.find(quote, start + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      name = std::string(text.substr(start + 1, end - start - 1));
      // An empty quoted name is no parameter: the colon and the quotes stay text.
      i = name.empty() ? start : (close == std::string_view::npos ? text.size() : close + 1);
    } else {
      std::size_t end = start;
      while (end < text.size()) {
        const auto e = static_cast<unsigned char>(text[end]);
        if (IsShiftJisLead(e) && end + 1 < text.size()) {
          end += 2;
          continue;
        }
        if (!IsNameChar(e)) break;
        ++end;
      }
      name = std::string(text.substr(start, end - start));
      i = end;
    }
    if (name.empty()) {
      // A colon without a name is text.
      out.push_back(':');
      continue;
    }
    parsed.Names.push_back(std::move(name));
    out.push_back('?');
  }
  return parsed;
}

// ---- The lines -----------------------------------------------------------------------------------

void TSQLLines::Clear() {
  FLines.clear();
  if (FOnChange) FOnChange();
}

void TSQLLines::Add(std::string line) {
  FLines.push_back(std::move(line));
  if (FOnChange) FOnChange();
}

void TSQLLines::Set(int index, std::string line) {
  FLines.at(static_cast<std::size_t>(index)) = std::move(line);
  if (FOnChange) FOnChange();
}

void TSQLLines::Assign(std::vector<std::string> lines) {
  if (lines == FLines) return;
  FLines = std::move(lines);
  if (FOnChange) FOnChange();
}

std::string TSQLLines::Text() const {
  std::string text;
  for (const std::string& line : FLines) {
    text += line;
    text += '\n';
  }
  return text;
}

// ---- The master link -----------------------------------------------------------------------------

class TKuraQuery::TMasterLink : public TDataLink {
public:
  explicit TMasterLink(TKuraQuery& query) : FQuery(query) {}

protected:
  void ActiveChanged() override {
    if (Active()) FQuery.MasterChanged();
  }
  void RecordChanged(TField* field) override {
    if (field == nullptr && Active() && DataSet()->State() != dsSetKey) FQuery.MasterChanged();
  }
  void CheckBrowseMode() override {
    if (FQuery.Active()) FQuery.CheckBrowseMode();
  }

private:
  TKuraQuery& FQuery;
};

// ---- TKuraQuery ----------------------------------------------------------------------------------

TKuraQuery::TKuraQuery(TComponent* owner) : TKuraDBDataSet(owner), FMasterLink(std::make_unique<TMasterLink>(*this)) {
  FSQL.FOnChange = [this] { TextChanged(); };
}

TKuraQuery::~TKuraQuery() {
  Destroying();
  FMasterLink->SetDataSource(nullptr);
  FSQL.FOnChange = nullptr;
  try {
    UnPrepareStatement();
  } catch (...) {
    // A destructor cannot report; releasing the database is all that is left undone.
  }
}

void TKuraQuery::TextChanged() {
  Close();
  UnPrepareStatement();
  if (FParamCheck) {
    const TParsedParams parsed = ParseSqlParams(FSQL.Text());
    FStatementText = parsed.StatementText;
    TParams fresh;
    for (const std::string& name : parsed.Names) fresh.CreateParam(ftUnknown, name);
    fresh.AssignValues(FParams);
    FParams = std::move(fresh);
  } else {
    FStatementText = FSQL.Text();
  }
  DataEvent(dePropertyChange);
}

void TKuraQuery::SetMaxRowCount(int count) {
  FMaxRowCount = count;
  if (FStatement) FStatement->SetMaxRowCount(count);
}

void TKuraQuery::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

TDataSource* TKuraQuery::DataSource() const {
  return FMasterLink->DataSource();
}

void TKuraQuery::SetDataSource(TDataSource* source) {
  if (source != nullptr && source->IsLinkedTo(this)) msg::DatabaseError(msg::kCircularDataLink);
  FMasterLink->SetDataSource(source);
}

void TKuraQuery::Prepare() {
  if (Active()) msg::DatabaseError(msg::kDataSetOpen);
  PrepareStatement();
}

void TKuraQuery::PrepareStatement() {
  if (FStatement) return;
  if (FStatementText.size() < 2) msg::DatabaseError(msg::kNoSqlStatement);
  TKuraDatabase& database = AttachDatabase();
  try {
    TSessionUse use(database.Session());
    auto statement = std::make_unique<TQueryStatement>(database.Handle());
    statement->RequestLive = RequestLive;
    statement->SetMaxRowCount(FMaxRowCount);
    statement->SetPasswordCallback(database.Session().PasswordCallback());
    statement->Prepare(FStatementText);
    FStatement = std::move(statement);
  } catch (...) {
    DetachDatabase();
    throw;
  }
}

void TKuraQuery::UnPrepare() {
  // The statement owns the open result's cursor.
  if (Active()) msg::DatabaseError(msg::kDataSetOpen);
  UnPrepareStatement();
}

void TKuraQuery::UnPrepareStatement() {
  if (FStatement) {
    // The statement owns its result cursor: both go together, after the dataset let
    // go of the cursor.
    TKuraDatabase* database = Database();
    if (database != nullptr && database->Session().Active()) {
      TSessionUse use(database->Session());
      FStatement.reset();
    } else {
      FStatement.reset();
    }
  }
  DetachDatabase();
}

void TKuraQuery::TakeMasterValues() {
  TDataSource* source = DataSource();
  TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr || !master->Active()) return;
  for (TParam& param : FParams) {
    if (param.Bound()) continue;
    if (TField* field = master->FindField(param.Name())) {
      param.AssignField(*field);
      param.SetBound(false);
    }
  }
}

TDataCursor* TKuraQuery::Execute() {
  FExecuting = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FExecuting};
  TakeMasterValues();
  TParamBuffer buffer;
  int number = 1;
  for (const TParam& param : FParams) AddParam(buffer, number++, param);
  if (OnQueryProgress) {
    FStatement->SetProgressCallback([this](TQueryStatement&, int32_t percent, bool& stop) {
      OnQueryProgress(*this, percent, stop);
    });
  } else {
    FStatement->SetProgressCallback({});
  }
  TDataCursor* result = nullptr;
  TSessionUse use(Database()->Session());
  try {
    FStatement->Execute(buffer.Definitions(), buffer.Values(), result);
  } catch (const EKuraEngineError& error) {
    FRowsAffected = FStatement->RowsAffected();
    FExecutionTime = FStatement->ExecutionTime();
    // A statement that did not parse is prepared no more; nor is a script that went past
    // its first statement (the statement holds the statement it stopped at).
    if (error.ErrorCode == KURA_SQLPARSE || FStatement->ContinuingScript()) UnPrepareStatement();
    throw;
  } catch (...) {
    if (FStatement->ContinuingScript()) UnPrepareStatement();
    throw;
  }
  FRowsAffected = FStatement->RowsAffected();
  FExecutionTime = FStatement->ExecutionTime();
  return result;
}

TDataCursor* TKuraQuery::CreateHandle() {
  if (FSQL.Count() == 0) msg::DatabaseError(msg::kNoSqlStatement);
  PrepareStatement();
  // A failed run leaves the statement prepared (one that did not parse is unprepared).
  TDataCursor* cursor = Execute();
  if (cursor == nullptr) {
    UnPrepareStatement();
    return nullptr;
  }
  if (cursor->CursorReadOnly()) FReadOnly = true;
  return cursor;
}

void TKuraQuery::DestroyHandle(TDataCursor&) {
  // The result cursor belongs to the statement, which goes with the close.
  UnPrepareStatement();
}

void TKuraQuery::DatabaseClosing() {
  // A prepared statement holds the database's directory: it goes with it.
  TKuraDBDataSet::DatabaseClosing();
  UnPrepareStatement();
}

void TKuraQuery::ExecSQL() {
  if (FSQL.Count() == 0) msg::DatabaseError(msg::kNoSqlStatement);
  CheckInactive();
  Prepare();
  Execute();
  // After a script the statement holds only its last statement: the next run parses the
  // whole text again.
  if (FStatement && FStatement->ContinuingScript()) UnPrepareStatement();
}

void TKuraQuery::MasterChanged() {
  // Not while the query is itself opening, running or posting: it follows the master
  // once it is browsing again.
  if (!Active() || FExecuting || (State() != dsBrowse && State() != dsEdit && State() != dsInsert)) return;
  // A pending edit is posted, not lost, before the query opens for the new values.
  CheckBrowseMode();
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace kura
