#pragma once

// The one table between the engine's field types (type and subtype) and the
// framework's data types, read both ways: a dataset shows an engine field as a data
// type, and a table is created from data types.

#include "kura/base/field_types.h"
#include "kura/dataset/field_def.h"

namespace kura {

// The data type of an engine field: the entry of its type and subtype, else of its type
// with any subtype (an unknown BLOB subtype is ftBlob). ftUnknown for the types the
// framework cannot show (Extended).
TDataType DataTypeOfField(TFieldType type, TFieldSubType subType);
// The engine type and subtype of a data type; false for ftUnknown.
bool FieldTypeOfDataType(TDataType dataType, TFieldType& type, TFieldSubType& subType);

}  // namespace kura
