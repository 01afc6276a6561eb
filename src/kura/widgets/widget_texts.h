#pragma once

// Every text the data-aware controls and the password dialog show, in one table.

namespace kura::texts {

// A field's text has a character its table's code page cannot hold (%1: the field).
inline constexpr char kCannotEncode[] = "項目 '%1' には, この文字を使えません";
// A field's text is longer than the field holds (%1: the field, %2: its size in bytes of
// the table's code page, %3: the text's size).
inline constexpr char kTextTooLong[] = "項目 '%1' に入るのは %2 バイトまでです（入力は %3 バイト）";
// Title of the box that shows a failed write or post.
inline constexpr char kDataErrorTitle[] = "データの誤り";
// Row markers of the grid: the current record, being edited, being inserted.
inline constexpr char kCurrentRowMark[] = "▶";
inline constexpr char kEditRowMark[] = "✎";
inline constexpr char kInsertRowMark[] = "＊";

// The password dialog.
inline constexpr char kPasswordCaption[] = "Enter password";
inline constexpr char kPasswordGroup[] = "Password";
inline constexpr char kAddButton[] = "&Add";
inline constexpr char kRemoveButton[] = "&Remove";
inline constexpr char kRemoveAllButton[] = "Re&move all";
inline constexpr char kOkButton[] = "&OK";
inline constexpr char kCancelButton[] = "Cancel";

}  // namespace kura::texts
