#include "kura/dataset/field_def.h"

#include "kura/base/field_types.h"
#include "kura/base/names_paths.h"

namespace kura {

std::string_view DataTypeName(TDataType type) {
  switch (type) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftFixedChar: return "FixedChar";
    case ftSmallint: return "Smallint";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftBCD: return "BCD";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftBytes: return "Bytes";
    case ftVarBytes: return "VarBytes";
    case ftAutoInc: return "AutoInc";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftGraphic: return "Graphic";
    case ftFmtMemo: return "FmtMemo";
    case ftTypedBinary: return "TypedBinary";
    case ftLargeint: return "Largeint";
  }
  return "Unknown";
}

int DataTypeSize(TDataType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar: return size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftBCD: return kBcdDataSize;
    case ftBytes:
    case ftVarBytes: return size;
    default: return 0;
  }
}

TFieldDef& TFieldDefs::Add(TFieldDef definition) {
  FItems.push_back(std::move(definition));
  return FItems.back();
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  for (const TFieldDef& item : FItems)
    if (SameName(item.Name, name)) return &item;
  return nullptr;
}

}  // namespace kura
