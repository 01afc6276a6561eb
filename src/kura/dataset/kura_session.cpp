#include "kura/dataset/kura_session.h"

#include <algorithm>

#include "kura/base/file_list.h"
#include "kura/base/names_paths.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/kura_database.h"
#include "kura/engine/data_directory.h"

namespace kura {

namespace {
std::mutex& DialogMutex() {
  static std::mutex mutex;
  return mutex;
}
TPasswordDialogFunction& DialogFunction() {
  static TPasswordDialogFunction function;
  return function;
}
}  // namespace

void SetPasswordDialogFunction(TPasswordDialogFunction function) {
  std::lock_guard lock(DialogMutex());
  DialogFunction() = std::move(function);
}

// ---- TKuraSessionList ---------------------------------------------------------------------

TKuraSessionList& TKuraSessionList::Storage() {
  // The file registry must outlive the sessions (their directories close files when the
  // list goes at exit): made first, it is destroyed last.
  TFileList::Instance();
  static TKuraSessionList list;
  return list;
}

TKuraSessionList& TKuraSessionList::Instance() {
  TKuraSessionList& list = Storage();
  list.DefaultSession();
  return list;
}

TKuraSessionList::~TKuraSessionList() {
  // The default session lets go of its databases while the engine session still exists.
  FDefault.reset();
  FProcessSession.reset();
}

TKuraSession& TKuraSessionList::DefaultSession() {
  std::lock_guard lock(FListLock);
  if (!FDefault) {
    FDefault = std::make_unique<TKuraSession>();
    FDefault->FSessionName = "Default";
    FDefault->FIsDefault = true;
  }
  return *FDefault;
}

TKuraSession* TKuraSessionList::FindSession(const std::string& name) {
  if (TrimBlanks(name).empty()) return &DefaultSession();
  std::lock_guard lock(FListLock);
  for (TKuraSession* session : FSessions)
    if (SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TKuraSession& TKuraSessionList::GetSession(const std::string& name) {
  TKuraSession* session = FindSession(name);
  if (session == nullptr) msg::DatabaseError(msg::kInvalidSessionName, {name});
  return *session;
}

std::vector<TKuraSession*> TKuraSessionList::Sessions() {
  std::lock_guard lock(FListLock);
  return FSessions;
}

std::vector<TKuraDatabase*> TKuraSessionList::Databases() {
  std::lock_guard lock(FListLock);
  return FDatabases;
}

TDataSession& TKuraSessionList::ProcessSession() {
  std::lock_guard lock(FListLock);
  if (!FProcessSession) FProcessSession = std::make_unique<TDataSession>();
  return *FProcessSession;
}

void TKuraSessionList::Add(TKuraSession* session) {
  std::lock_guard lock(FListLock);
  FSessions.push_back(session);
}

void TKuraSessionList::Remove(TKuraSession* session) {
  std::lock_guard lock(FListLock);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
}

void TKuraSessionList::AddDatabase(TKuraDatabase* database) {
  std::lock_guard lock(FListLock);
  FDatabases.push_back(database);
}

void TKuraSessionList::RemoveDatabase(TKuraDatabase* database) {
  std::lock_guard lock(FListLock);
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), database), FDatabases.end());
}

int TKuraSessionList::TakeAutoNumber() {
  std::lock_guard lock(FListLock);
  for (std::size_t i = 0; i < FAutoNumbers.size(); ++i) {
    if (!FAutoNumbers[i]) {
      FAutoNumbers[i] = true;
      return static_cast<int>(i + 1);
    }
  }
  FAutoNumbers.push_back(true);
  return static_cast<int>(FAutoNumbers.size());
}

void TKuraSessionList::ReleaseAutoNumber(int number) {
  std::lock_guard lock(FListLock);
  if (number >= 1 && static_cast<std::size_t>(number) <= FAutoNumbers.size())
    FAutoNumbers[static_cast<std::size_t>(number - 1)] = false;
}

// ---- TKuraSession ---------------------------------------------------------------------------

TKuraSession::TKuraSession(TComponent* owner) : TComponent(owner) {
  TKuraSessionList::Storage().Add(this);
}

TKuraSession::~TKuraSession() {
  try {
    Deactivate();
  } catch (...) {
    // A destructor cannot report; the engine has released what it could.
  }
  // Databases of this session that the program made lose their session.
  if (!IsDefault()) {
    for (TKuraDatabase* database : TKuraSessionList::Storage().Databases()) {
      if (!database->FTemporary && !FSessionName.empty() && SameName(database->FSessionName, FSessionName)) {
        try {
          database->Disconnect();
        } catch (...) {
          // As above: the directory is released by the engine session going with us.
        }
        database->FSessionName.clear();
      }
    }
  }
  if (FAutoNumber != 0) TKuraSessionList::Storage().ReleaseAutoNumber(FAutoNumber);
  TKuraSessionList::Storage().Remove(this);
}

void TKuraSession::SetActive(bool active) {
  if (active == Active()) return;
  std::lock_guard lock(TKuraSessionList::Storage().SessionLock());
  active ? Activate() : Deactivate();
}

void TKuraSession::Activate() {
  if (Active() || FActivating) return;
  FActivating = true;
  try {
    if (OnStartup) OnStartup(*this);
    if (TrimBlanks(FSessionName).empty()) msg::DatabaseError(msg::kSessionNameMissing);
    // An automatic session must be the only active session of its owner.
    for (TKuraSession* other : TKuraSessionList::Instance().Sessions()) {
      if (other == this || !other->Active() || Owner() == nullptr || other->Owner() != Owner()) continue;
      if (FAutoSessionName || other->FAutoSessionName) msg::DatabaseError(msg::kAutoSessionActive);
    }
    if (!IsDefault()) TKuraSessionList::Instance().DefaultSession().Activate();
    if (FSessionType == stRemote) msg::DatabaseError(msg::kRemoteUnsupported);
    if (IsDefault()) {
      FEngine = &TKuraSessionList::Instance().ProcessSession();
    } else {
      FOwnEngine = std::make_unique<TDataSession>();
      FEngine = FOwnEngine.get();
    }
    ApplySettings();
  } catch (...) {
    FActivating = false;
    FEngine = nullptr;
    FOwnEngine.reset();
    throw;
  }
  FActivating = false;
}

void TKuraSession::ApplySettings() {
  if (FEngine == nullptr) return;
  FEngine->SetPrivateDir(FPrivateDir);
  FEngine->SetStrictChangeDetection(FStrictChangeDetection);
  FEngine->SetForceBufferFlush(FForceBufferFlush);
  FEngine->SetLockRetryCount(FLockRetryCount);
  FEngine->SetLockWaitTime(FLockWaitTime);
  FEngine->SetLockProtocol(FLockProtocol);
  FEngine->SetProgressSteps(FProgressSteps);
  FEngine->SetMaxDataBufferSize(MaxDataBufferSize);
  FEngine->SetMaxDataBufferCount(MaxDataBufferCount);
  FEngine->SetMaxIndexBufferSize(MaxIndexBufferSize);
  FEngine->SetMaxBlobBufferSize(MaxBlobBufferSize);
  FEngine->SetMaxBlobBufferCount(MaxBlobBufferCount);
}

void TKuraSession::Deactivate() {
  if (!Active()) return;
  CloseDatabases();
  // The default session's engine session is the process's: only let go of it.
  FEngine = nullptr;
  FOwnEngine.reset();
}

void TKuraSession::CloseDatabases() {
  TSessionUse use(*this);
  for (TKuraDatabase* database : Databases()) {
    if (database->FTemporary) {
      FreeTemporaryDatabase(*database);
    } else {
      database->Disconnect();
    }
  }
}

void TKuraSession::SetSessionName(const std::string& name) {
  if (Active()) msg::DatabaseError(msg::kSessionActive);
  if (FAutoSessionName) return;
  FSessionName = name;
}

void TKuraSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (FAutoSessionName) FSessionName = msg::Format("%s_%s", {name, std::to_string(FAutoNumber)});
}

void TKuraSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  if (Active()) msg::DatabaseError(msg::kSessionActive);
  if (value) {
    for (TKuraSession* other : TKuraSessionList::Instance().Sessions()) {
      if (other != this && other->FAutoSessionName && other->Owner() == Owner())
        msg::DatabaseError(msg::kAutoSessionExists);
    }
    FAutoNumber = TKuraSessionList::Instance().TakeAutoNumber();
    FAutoSessionName = true;
    FSessionName = msg::Format("%s_%s", {Name(), std::to_string(FAutoNumber)});
  } else {
    TKuraSessionList::Instance().ReleaseAutoNumber(FAutoNumber);
    FAutoNumber = 0;
    FAutoSessionName = false;
  }
}

void TKuraSession::SetLockRetryCount(uint8_t value) {
  FLockRetryCount = value;
  ApplySettings();
}

void TKuraSession::SetLockWaitTime(uint16_t milliseconds) {
  FLockWaitTime = milliseconds;
  ApplySettings();
}

void TKuraSession::SetLockProtocol(TLockProtocol value) {
  FLockProtocol = value;
  ApplySettings();
}

void TKuraSession::SetForceBufferFlush(bool value) {
  FForceBufferFlush = value;
  ApplySettings();
}

void TKuraSession::SetStrictChangeDetection(bool value) {
  FStrictChangeDetection = value;
  ApplySettings();
}

void TKuraSession::SetPrivateDir(const std::string& path) {
  FPrivateDir = NormalizePath(path);
  if (FEngine != nullptr) FEngine->SetPrivateDir(FPrivateDir);
}

void TKuraSession::SetProgressSteps(uint16_t value) {
  FProgressSteps = value;
  ApplySettings();
}

void TKuraSession::SetSessionType(TSessionType type) {
  if (Active()) msg::DatabaseError(msg::kSessionActive);
  FSessionType = type;
}

TDataSession& TKuraSession::Engine() {
  if (!Active()) SetActive(true);
  return *FEngine;
}

void TKuraSession::StartSessionUse() {
  // The lock first, then the count it guards (re-entrant on the holding thread).
  TKuraSessionList::Storage().SessionLock().lock();
  if (FLockCount++ > 0) TKuraSessionList::Storage().SessionLock().unlock();
  try {
    if (!Active()) Activate();
  } catch (...) {
    EndSessionUse();
    throw;
  }
}

void TKuraSession::EndSessionUse() {
  if (FLockCount > 0 && --FLockCount == 0) TKuraSessionList::Storage().SessionLock().unlock();
}

std::vector<TKuraDatabase*> TKuraSession::Databases() const {
  std::vector<TKuraDatabase*> databases;
  const bool isDefault = IsDefault();
  for (TKuraDatabase* database : TKuraSessionList::Storage().Databases()) {
    const bool mine = database->FTemporary
                          ? database->FMaker == this
                          : (TrimBlanks(database->FSessionName).empty() ? isDefault : SameName(database->FSessionName, FSessionName));
    if (mine) databases.push_back(database);
  }
  return databases;
}

TKuraDatabase* TKuraSession::FindDatabase(const std::string& name) const {
  for (TKuraDatabase* database : Databases())
    if (SameName(database->DatabaseName(), name)) return database;
  return nullptr;
}

TKuraDatabase& TKuraSession::MakeTemporaryDatabase(const std::string& name) {
  auto database = std::make_unique<TKuraDatabase>();
  database->FTemporary = true;
  database->FMaker = this;
  database->FSessionName = FSessionName;
  database->FDatabaseName = NormalizePath(name);
  if (!SameName(name, "Memory")) database->FDirectoryName = database->FDatabaseName;
  database->FKeepConnection = FKeepConnections;
  FTemporaries.push_back(std::move(database));
  return *FTemporaries.back();
}

void TKuraSession::FreeTemporaryDatabase(TKuraDatabase& database) {
  database.Disconnect();
  const auto it = std::find_if(FTemporaries.begin(), FTemporaries.end(),
                               [&database](const auto& item) { return item.get() == &database; });
  if (it != FTemporaries.end()) FTemporaries.erase(it);
}

TKuraDatabase& TKuraSession::AcquireDatabase(const std::string& name, const TComponent* owner) {
  TSessionUse use(*this);
  TKuraDatabase* database = nullptr;
  const std::vector<TKuraDatabase*> databases = Databases();
  for (TKuraDatabase* candidate : databases)
    if (owner != nullptr && candidate->Owner() == owner && SameName(candidate->DatabaseName(), NormalizePath(name))) {
      database = candidate;
      break;
    }
  if (database == nullptr) database = FindDatabase(NormalizePath(name));
  bool made = false;
  if (database == nullptr) {
    database = &MakeTemporaryDatabase(name);
    made = true;
  }
  try {
    database->Open();
  } catch (...) {
    if (made) FreeTemporaryDatabase(*database);
    throw;
  }
  ++database->FRefCount;
  return *database;
}

void TKuraSession::ReleaseDatabase(TKuraDatabase& database) {
  TSessionUse use(*this);
  if (database.FRefCount > 0) --database.FRefCount;
  // A database that is disconnecting is closing its datasets: it goes on by itself.
  if (database.FRefCount == 0 && !database.FKeepConnection && !database.FDisconnecting) {
    if (database.FTemporary) {
      FreeTemporaryDatabase(database);
    } else {
      database.Disconnect();
    }
  }
}

void TKuraSession::AddPassword(const std::string& password) {
  TSessionUse use(*this);
  FEngine->AddPassword(password);
}

void TKuraSession::RemovePassword(const std::string& password) {
  TSessionUse use(*this);
  FEngine->RemovePassword(password);
}

void TKuraSession::RemoveAllPasswords() {
  TSessionUse use(*this);
  FEngine->RemoveAllPasswords();
}

bool TKuraSession::AskPassword() {
  if (OnPassword) {
    bool continueOpening = false;
    OnPassword(*this, continueOpening);
    return continueOpening;
  }
  TPasswordDialogFunction dialog;
  {
    std::lock_guard lock(DialogMutex());
    dialog = DialogFunction();
  }
  return dialog ? dialog(*this) : false;
}

TPasswordCallback TKuraSession::PasswordCallback() {
  return [this](const std::string&) { return AskPassword(); };
}

}  // namespace kura
