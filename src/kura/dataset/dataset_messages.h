#pragma once

// Every message the dataset layer shows, in one table: the generic framework's and the
// Kura components'. A "%s" is filled by Format (in order, one argument each).

#include <string>
#include <string_view>

#include "kura/base/database_error.h"

namespace kura::msg {

// ---- The generic framework -------------------------------------------------------------
inline constexpr std::string_view kDataSetClosed = "データセットが閉じられているため, この操作は実行できません";
inline constexpr std::string_view kDataSetOpen = "データセットが開かれているため, この操作は実行できません";
inline constexpr std::string_view kNotEditing = "データセットが編集モードでも挿入モードでもありません";
inline constexpr std::string_view kDataSetEmpty = "データセットが空のため, この操作は実行できません";
inline constexpr std::string_view kDataSetReadOnly = "読み取り専用のデータセットは変更できません";
inline constexpr std::string_view kFieldNotFound = "項目 '%s' が見つかりません";
inline constexpr std::string_view kDuplicateFieldName = "項目名 '%s' が重複しています";
inline constexpr std::string_view kFieldRequired = "項目 '%s' には値が必要です";
inline constexpr std::string_view kFieldTypeMismatch = "項目 '%s' の型では, この値を扱えません";
inline constexpr std::string_view kFieldValueError = "'%s' は項目 '%s' の値として正しくありません";
inline constexpr std::string_view kFieldOutOfRange = "%s は項目 '%s' の範囲外です";
inline constexpr std::string_view kRecordNotFound = "レコードが見つかりません";
inline constexpr std::string_view kBookmarkNotFound = "ブックマークが見つかりません";
inline constexpr std::string_view kLocateValueCount = "検索する値の数が項目の数と一致しません";
inline constexpr std::string_view kParamNotFound = "パラメータ '%s' が見つかりません";
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed.";
inline constexpr std::string_view kNoDataSet = "データソース '%s' にデータセットがありません";

// ---- Sessions and databases ------------------------------------------------------------
inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kInvalidSessionName = "Session name %s is not valid.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr std::string_view kDatabaseOpen = "Cannot perform this operation on an open database.";
inline constexpr std::string_view kDatabaseClosed = "Cannot perform this operation on a closed database.";
inline constexpr std::string_view kSessionActive = "Cannot perform this operation on an active session.";
inline constexpr std::string_view kNoActiveTransaction = "Database %s has no active transaction.";
inline constexpr std::string_view kActiveTransaction = "Database %s already has an active transaction.";
inline constexpr std::string_view kAutoSessionActive = "The active auto-session can be the only active session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kRemoteUnsupported = "リモートセッションはこのプログラムでは使えません";

// ---- The dataset core over engine cursors ----------------------------------------------
inline constexpr std::string_view kHandleError = "Error creating table handle.";
inline constexpr std::string_view kTableNotEditing = "Table is not in edit or insert mode.";
inline constexpr std::string_view kNotIndexField = "Field %s is not in the current index.";
inline constexpr std::string_view kFieldReadOnly = "Field %s cannot be modified.";
inline constexpr std::string_view kFieldIndexError = "Field index out of range.";
inline constexpr std::string_view kIndexFieldAccess = "Cannot access index field %s.";

// ---- The query component ----------------------------------------------------------------
inline constexpr std::string_view kNoSqlStatement = "No SQL statement available";
inline constexpr std::string_view kNoParamValue = "No value for parameter '%s'";

// ---- The table component and the BLOB stream ----------------------------------------------
inline constexpr std::string_view kMissingTableName = "Missing table name.";
inline constexpr std::string_view kNoIndexForFields = "項目 '%s' のインデックスを持っていません";
inline constexpr std::string_view kNoKeyIndex = "インデックスが選ばれていないため, キーでは探せません";
inline constexpr std::string_view kInMemoryNoFields =
    "You must define at least one field before you can open an in-memory table at design-time";

// Fills each "%s" of the pattern with the next argument; a missing argument leaves "".
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// Raises EDatabaseError with the formatted message.
[[noreturn]] void DatabaseError(std::string_view pattern, std::initializer_list<std::string_view> args = {});

}  // namespace kura::msg
