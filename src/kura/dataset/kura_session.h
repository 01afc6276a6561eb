#pragma once

// Session components: TKuraSession wraps one engine session (TDataSession) and its
// settings; TKuraSessionList is the process-wide list of sessions, with the default
// session ("Default") and the one global session lock.
//
// Datasets and databases name their session; an empty name is the default session. A
// session becomes active on first use and then holds its engine session: the default
// session uses the process's shared engine session, every other one makes its own.
//
// Locks: every session and database operation that touches the engine runs under the
// global session lock (re-entrant; StartSessionUse / EndSessionUse, or TSessionUse). The
// list itself is guarded separately for additions, removals and lookups.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kura/dataset/component.h"
#include "kura/engine/data_cursor.h"
#include "kura/engine/data_session.h"

namespace kura {

class TKuraDatabase;
class TKuraSession;

enum TSessionType : uint8_t { stLocal, stRemote };

// Asked for a table password when a session has no OnPassword handler: shows the
// password dialog and returns whether it was closed with OK. The widgets layer installs
// it; without one, no password is given.
using TPasswordDialogFunction = std::function<bool(TKuraSession& session)>;
void SetPasswordDialogFunction(TPasswordDialogFunction function);

class TKuraSessionList {
public:
  // The process's list (made with the default session on first use).
  static TKuraSessionList& Instance();

  // The default session: the first session ever added.
  TKuraSession& DefaultSession();
  // The session of that name (any letter case), or null; an empty name is the default.
  TKuraSession* FindSession(const std::string& name);
  // As FindSession; raises "Session name %s is not valid." when there is none.
  TKuraSession& GetSession(const std::string& name);
  // A snapshot of the sessions, in the order they were made.
  std::vector<TKuraSession*> Sessions();
  // Every database component (program-made and temporary), in the order they were made.
  std::vector<TKuraDatabase*> Databases();

  // The global session lock.
  std::recursive_mutex& SessionLock() { return FSessionLock; }
  // The engine session that the default session uses.
  TDataSession& ProcessSession();

private:
  friend class TKuraSession;
  friend class TKuraDatabase;
  TKuraSessionList() = default;
  ~TKuraSessionList();
  // The list without making the default session (for the sessions' own constructors).
  static TKuraSessionList& Storage();
  void Add(TKuraSession* session);
  void Remove(TKuraSession* session);
  void AddDatabase(TKuraDatabase* database);
  void RemoveDatabase(TKuraDatabase* database);
  // The lowest free number for an automatic session name (from 1), taken.
  int TakeAutoNumber();
  void ReleaseAutoNumber(int number);

  std::recursive_mutex FListLock;
  std::recursive_mutex FSessionLock;
  std::vector<TKuraSession*> FSessions;
  std::vector<TKuraDatabase*> FDatabases;
  std::vector<bool> FAutoNumbers;
  std::unique_ptr<TKuraSession> FDefault;
  std::unique_ptr<TDataSession> FProcessSession;
};

class TKuraSession : public TComponent {
public:
  using TPasswordEvent = std::function<void(TKuraSession&, bool& continueOpening)>;
  using TSessionEvent = std::function<void(TKuraSession&)>;

  explicit TKuraSession(TComponent* owner = nullptr);
  ~TKuraSession() override;

  bool Active() const { return FEngine != nullptr; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool IsDefault() const { return FIsDefault; }

  const std::string& SessionName() const { return FSessionName; }
  // Refused while active ("Cannot perform this operation on an active session.").
  void SetSessionName(const std::string& name);
  bool AutoSessionName() const { return FAutoSessionName; }
  // On: the name becomes "<component name>_<n>"; a second automatic session of one
  // owner is refused ("This auto-session already exists.").
  void SetAutoSessionName(bool value);
  void SetName(const std::string& name) override;

  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value);
  const std::string& PrivateDir() const { return FPrivateDir; }
  // Passed to an active engine session at once.
  void SetPrivateDir(const std::string& path);
  uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(uint16_t value);
  TSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TSessionType type);
  // The engine's buffer limits, handed to the engine session when it starts.
  int32_t MaxDataBufferSize = 16384;
  int32_t MaxDataBufferCount = 8192;
  int32_t MaxIndexBufferSize = 16384;
  int32_t MaxBlobBufferSize = 32768;
  int32_t MaxBlobBufferCount = 8192;
  // Settings of a remote session (kept; a remote session cannot be activated here).
  std::string RemoteType, RemoteHost, RemoteAddress = "127.0.0.1", RemoteService, RemoteUser, RemotePassword;
  int RemotePort = 12005;
  bool RemoteTrace = false;
  // Always "3.30"; writing is ignored.
  std::string EngineVersion() const { return "3.30"; }
  void SetEngineVersion(const std::string&) {}

  TPasswordEvent OnPassword;
  TSessionEvent OnStartup;
  TSessionEvent OnRemoteLogin;
  TSessionEvent OnRemoteTrace;

  // The engine session (the session is activated first).
  TDataSession& Engine();
  // Database components of this session: program-made ones naming it and the
  // temporary ones it made.
  std::vector<TKuraDatabase*> Databases() const;
  // The database of that name (any letter case), or null.
  TKuraDatabase* FindDatabase(const std::string& name) const;
  // A connected database of that name, with one more reference: an existing component
  // (those of `owner` first), else a temporary one whose directory is the name itself
  // (none for "Memory").
  TKuraDatabase& AcquireDatabase(const std::string& name, const TComponent* owner = nullptr);
  TKuraDatabase& OpenDatabase(const std::string& name) { return AcquireDatabase(name); }
  // One reference less; a database left without references and with KeepConnection off
  // is disconnected (a temporary one freed).
  void ReleaseDatabase(TKuraDatabase& database);
  // Disconnects (or frees, when temporary) every database of the session.
  void CloseDatabases();

  // Table passwords of the engine session (the session is activated first).
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  // What cursors and statements of this session call when a table needs a password:
  // OnPassword, else the password dialog; true to try again.
  TPasswordCallback PasswordCallback();

  // The global session lock, re-entrant per session, with the session made active.
  void StartSessionUse();
  void EndSessionUse();

private:
  friend class TKuraDatabase;
  friend class TKuraSessionList;
  void Activate();
  void Deactivate();
  void ApplySettings();
  TKuraDatabase& MakeTemporaryDatabase(const std::string& name);
  void FreeTemporaryDatabase(TKuraDatabase& database);
  bool AskPassword();

  std::string FSessionName;
  bool FAutoSessionName = false;
  int FAutoNumber = 0;
  bool FKeepConnections = true;
  uint8_t FLockRetryCount = 15;
  uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::string FPrivateDir;
  uint16_t FProgressSteps = 20;
  TSessionType FSessionType = stLocal;
  // The engine session: the list's shared one for the default session, else own.
  TDataSession* FEngine = nullptr;
  std::unique_ptr<TDataSession> FOwnEngine;
  std::vector<std::unique_ptr<TKuraDatabase>> FTemporaries;
  int FLockCount = 0;
  bool FActivating = false;
  bool FIsDefault = false;
};

// Holds the global session lock for a scope, with the session active.
class TSessionUse {
public:
  explicit TSessionUse(TKuraSession& session) : FSession(session) { FSession.StartSessionUse(); }
  ~TSessionUse() { FSession.EndSessionUse(); }
  TSessionUse(const TSessionUse&) = delete;
  TSessionUse& operator=(const TSessionUse&) = delete;

private:
  TKuraSession& FSession;
};

}  // namespace kura
