#pragma once

// Reading a table field of a record image into an expression node: how filters and the
// SQL engine hand column values to the evaluator (TGetColumnValue callbacks).

#include <cstdint>

#include "kura/storage/blob_buffer.h"
#include "kura/storage/field_definition.h"
#include "kura/storage/record.h"

namespace kura {

class TDataCursor;
struct TExpToken;

class TColumnReader {
public:
  // The cursor must be open while values are read and outlive the reader.
  explicit TColumnReader(TDataCursor& cursor) : FCursor(cursor) {}

  // Stores the field's value of `record` (a stored image as the cursor reads it) in
  // `node`: a string or a memo's text zero-terminated with DataLength counting the
  // terminator (an empty text is NULL), an auto-increment number as its 4 bytes, any
  // other value as its record bytes; IsNull for a NULL field and for a computed field
  // (which has no bytes in the image). A memo is read whole from the BLOB file.
  void Read(const TFieldDefinition& field, const uint8_t* record, TExpToken& node);

  // The value bytes of the field in `record` exactly as Read would store them, without a
  // copy, for a field of a number or date type read as `type` (the bound column's type):
  // nullptr for a NULL field. False when the field is computed or of another type, or
  // its value is not its bytes (texts, BLOBs): Read must serve it. A TGetColumnBytes
  // callback's answer.
  static bool StoredBytes(const TFieldDefinition& field, const uint8_t* record, TFieldType type,
                          const uint8_t*& bytes) {
    if (field.Computed || field.FieldType != type) return false;
    switch (type) {
      case TFieldType::String:
      case TFieldType::Bytes:
      case TFieldType::VarBytes:
      case TFieldType::Blob:
      case TFieldType::Unknown: return false;
      default: break;
    }
    bytes = FieldIsNull(record, field) ? nullptr : FieldValue(record, field);
    return true;
  }

private:
  void ReadMemo(const TFieldDefinition& field, const uint8_t* reference, TExpToken& node);

  TDataCursor& FCursor;
  TBlobBuffer FBlob;  // a memo's content while it is read
};

}  // namespace kura
