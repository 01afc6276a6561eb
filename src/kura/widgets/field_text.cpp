#include "kura/widgets/field_text.h"

#include <memory>
#include <optional>

#include "kura/base/code_page_text.h"
#include "kura/base/database_error.h"
#include "kura/base/text_forms.h"
#include "kura/dataset/dataset.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/field.h"
#include "kura/dataset/stream.h"
#include "kura/widgets/widget_texts.h"

namespace kura {

namespace {

QString Decode(const TField& field, const std::string& bytes) {
  const uint16_t codePage = field.DataSet().TextCodePage();
  if (codePage == 0) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const std::optional<std::string> utf8 = CodePageToUtf8(codePage, bytes);
  if (!utf8) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return QString::fromStdString(*utf8);
}

std::string Encode(const TField& field, const QString& text) {
  const std::string utf8 = text.toStdString();
  const uint16_t codePage = field.DataSet().TextCodePage();
  if (codePage == 0) return utf8;
  std::optional<std::string> bytes = Utf8ToCodePage(codePage, utf8);
  if (!bytes) throw EDatabaseError(QString::fromUtf8(texts::kCannotEncode).arg(QString::fromStdString(field.DisplayName())).toStdString());
  return std::move(*bytes);
}

}  // namespace

QString FieldText(const TField& field) {
  return Decode(field, field.AsString());
}

void SetFieldText(TField& field, const QString& text) {
  const std::string bytes = Encode(field, text);
  // Typed text is never cut to the field's size: the cut could fall inside a double-byte
  // character, and the user would lose what the field silently dropped.
  if ((field.DataType() == ftString || field.DataType() == ftFixedChar) &&
      bytes.size() > static_cast<std::size_t>(field.Size())) {
    throw EDatabaseError(QString::fromUtf8(texts::kTextTooLong)
                             .arg(QString::fromStdString(field.DisplayName()))
                             .arg(field.Size())
                             .arg(bytes.size())
                             .toStdString());
  }
  try {
    field.SetAsString(bytes);
  } catch (const EConvertError&) {
    // The conversion's own message is the engine's; the user gets one that names the
    // field and what was typed.
    msg::DatabaseError(msg::kFieldValueError, {text.toStdString(), field.DisplayName()});
  }
}

QString ReadMemoText(TField& field) {
  std::unique_ptr<TStream> stream = field.DataSet().CreateBlobStream(field, bmRead);
  std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
  const int64_t got = stream->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(got));
  return Decode(field, bytes);
}

void WriteMemoText(TField& field, const QString& text) {
  const std::string bytes = Encode(field, text);
  std::unique_ptr<TStream> stream = field.DataSet().CreateBlobStream(field, bmWrite);
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

QString ErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("?");
  }
}

}  // namespace kura
