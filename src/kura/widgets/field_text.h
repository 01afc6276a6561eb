#pragma once

// Text between the screen (QString) and a dataset's fields, whose text bytes are in the
// dataset's code page (TDataSet::TextCodePage; 0 = UTF-8). Shared by every data-aware
// control, so that all of them convert alike.
//
// Reading shows every byte (a byte the code page does not define shows as a substitute
// character). Writing is strict: text with a character the code page cannot hold is
// refused with a message naming the field, and nothing is written, so that a control
// never stores an altered value.

#include <exception>
#include <string>

#include <QString>

namespace kura {

class TField;

// The field's value as shown (its text form; a memo's text).
QString FieldText(const TField& field);
// Stores the text through the field (an empty text clears it). Raises EDatabaseError
// (nothing is written then) when the field refuses the value (a text that is not a
// value of its type: the message names the text and the field), when the text cannot be
// encoded, or when, encoded, it is longer than a text field holds.
void SetFieldText(TField& field, const QString& text);
// A memo's content through a BLOB stream, and back.
QString ReadMemoText(TField& field);
void WriteMemoText(TField& field, const QString& text);
// The message of an exception caught by a control, for showing to the user.
QString ErrorMessage(std::exception_ptr error);

}  // namespace kura
