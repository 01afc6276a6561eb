#pragma once

// TKuraTable: the dataset over one table opened directly, without SQL. It selects an
// index by name or by field names, searches keys and restricts to key ranges through
// key buffers edited in set-key state, follows a master dataset (master-detail), and
// creates, empties and deletes its table.
//
// Key searches, VCL style:
//   table.SetKey(); table.FieldByName("ID").SetAsInteger(7); bool found = table.GotoKey();
//   table.FindKey({7});                       // the same in one call
//   table.SetRange({"A"}, {"M"});              // keys from A to M of the active index
// The key buffers hold values for the leading fields of the active index; a search or a
// range uses as many leading fields as were given.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kura/dataset/kura_dataset.h"

namespace kura {

class TDataCursor;
struct TTableDefinition;

enum TIndexOption : uint8_t { ixPrimary = 1, ixUnique = 2, ixCaseInsensitive = 4, ixDescending = 8 };
using TIndexOptions = uint8_t;

// One index as the table component describes it.
struct TIndexDef {
  std::string Name;
  // The field names, joined by ";".
  std::string Fields;
  TIndexOptions Options = 0;
};

class TIndexDefs {
public:
  void Clear() { FItems.clear(); }
  TIndexDef& Add(TIndexDef definition);
  int Count() const { return static_cast<int>(FItems.size()); }
  const TIndexDef& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  // The index of that name (any letter case), or null.
  const TIndexDef* Find(const std::string& name) const;
  // The first index whose fields are exactly `fields` (letter case counts), or null.
  const TIndexDef* FindForFields(const std::string& fields) const;
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  std::vector<TIndexDef> FItems;
};

class TKuraTable : public TKuraDBDataSet {
public:
  explicit TKuraTable(TComponent* owner = nullptr);
  ~TKuraTable() override;

  // ---- Properties (each needs a closed table unless said otherwise) ----------------------
  const std::string& TableName() const { return FTableName; }
  // "\" becomes "/"; a directory part goes into DatabaseName (unless in memory).
  void SetTableName(const std::string& name);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // After opening: whether the table could only be opened for reading.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value);
  // The active index by name ("" = primary); may change while open. Empty when the
  // index was chosen by field names.
  std::string IndexName() const { return FIndexIsFields ? std::string() : FIndexText; }
  void SetIndexName(const std::string& name);
  // The active index by its fields ("A;B"); empty when chosen by name.
  std::string IndexFieldNames() const { return FIndexIsFields ? FIndexText : std::string(); }
  void SetIndexFieldNames(const std::string& fields);
  // The table's indexes: what CreateTable makes, or what UpdateIndexDefs read from the
  // table (index searches by field names read them when empty).
  TIndexDefs& IndexDefs() { return FIndexDefs; }
  void UpdateIndexDefs();
  bool StoreDefs = false;
  std::string EngineVersion() const { return "3.30"; }
  void SetEngineVersion(const std::string&) {}

  // ---- Master-detail -------------------------------------------------------------------------
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::string& fields);
  TDataSource* MasterDataSource() const override { return MasterSource(); }

  // ---- The table itself -------------------------------------------------------------------------
  // Whether the table exists (the table must be closed).
  bool Exists();
  // Creates the table from FieldDefs (or the persistent fields) and IndexDefs.
  void CreateTable();
  void DeleteTable();
  // Deletes every record (open or closed).
  void EmptyTable();

  // ---- Key searches and ranges ------------------------------------------------------------------
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TVariant>& values);
  void FindNearest(const std::vector<TVariant>& values);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end);

protected:
  TDataCursor* CreateHandle() override;
  void DestroyHandle(TDataCursor& cursor) override;
  void OpenCursorStep() override;
  void ReadKeyInfo(TKeyInfo& info) override;
  void EndKeyEditing(bool post) override;
  void WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) override;
  void PrepareNewRecord() override;
  void FilterChanged() override;
  void InternalRefresh() override;
  // Locates through a clone of the cursor on an index that matches the fields.
  bool LocateByOtherIndex(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                          TLocateOptions options, bool& handled) override;

private:
  class TMasterLink;
  std::unique_ptr<TDataCursor> OpenOwnCursor(bool exclusive, bool readOnly);
  // Runs an action on a cursor made for it (not opened), then closes it and lets the
  // database go, also when the action raises.
  void WithOwnCursor(bool exclusive, bool readOnly, const std::function<void(TDataCursor&)>& action);
  // The engine name of the index FIndexText stands for.
  std::string ResolvedIndexName();
  const TIndexDefs& KnownIndexDefs();
  void ChooseIndex(const std::string& text, bool isFields);
  void SwitchIndex();
  // Starts set-key editing of one key buffer (cleared unless editing on).
  void BeginKeyEditing(TKeyIndex index, bool clear);
  // A key buffer cleared and given these values for its leading key fields (set-key
  // editing begun and posted).
  void EnterKey(TKeyIndex index, const std::vector<TVariant>& values);
  // Assigns values to the leading key fields of the current key buffer.
  void AssignKeyValues(const std::vector<TVariant>& values);
  bool SearchKey(bool nearest);
  void SetCursorRange(TKeyIndex start, TKeyIndex end);
  // Master-detail: the detail follows the master's current record.
  void MasterChanged();
  // Restricts the table to the master's current values; false when nothing was applied
  // (no master fields, no key, or the same values as before).
  bool ApplyMasterRange(bool opening);
  void MasterDisabled();
  std::vector<TField*> MasterFieldList() const;
  std::vector<TField*> DetailFieldList() const;
  // The index that matches locate fields ("" when none; see the class comment).
  const TIndexDef* IndexForFields(const std::vector<TField*>& fields, bool caseInsensitive);

  void DropLookupCursor();
  TTableDefinition DefinitionForCreate();

  std::string FTableName;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FInMemory = false;
  std::string FIndexText;
  bool FIndexIsFields = false;
  TIndexDefs FIndexDefs;
  std::unique_ptr<TDataCursor> FCursorOwned;
  // The lookup cursor, with the fields and case it was made for.
  std::unique_ptr<TDataCursor> FLookupCursor;
  std::string FLookupFields;
  bool FLookupCaseInsensitive = false;
  // Per key buffer: how many leading key fields were given.
  int FKeyFieldCounts[6] = {};
  std::string FMasterFields;
  std::unique_ptr<TMasterLink> FMasterLink;
  // The master values of the range last applied.
  std::vector<std::string> FAppliedMasterValues;
  bool FMasterRangeActive = false;
};

}  // namespace kura
