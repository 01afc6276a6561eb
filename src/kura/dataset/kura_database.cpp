#include "kura/dataset/kura_database.h"

#include <algorithm>

#include "kura/base/names_paths.h"
#include "kura/dataset/dataset.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/kura_dataset.h"
#include "kura/dataset/kura_session.h"
#include "kura/engine/data_directory.h"

namespace kura {

namespace {
// A name with a drive colon or a separator is a path, not a name.
bool LooksLikePath(const std::string& name) {
  return name.find(':') != std::string::npos || name.find(kPathDelimiter) != std::string::npos;
}
}  // namespace

TKuraDatabase::TKuraDatabase(TComponent* owner) : TComponent(owner) {
  TKuraSessionList::Storage().AddDatabase(this);
}

TKuraDatabase::~TKuraDatabase() {
  try {
    Disconnect();
  } catch (...) {
    // A destructor cannot report; the directory has been let go of as far as it could.
  }
  TKuraSessionList::Storage().RemoveDatabase(this);
}

void TKuraDatabase::CheckDisconnected() const {
  if (Connected()) msg::DatabaseError(msg::kDatabaseOpen);
}

void TKuraDatabase::CheckConnected() const {
  if (!Connected()) msg::DatabaseError(msg::kDatabaseClosed);
}

void TKuraDatabase::SetDatabaseName(const std::string& name) {
  const std::string value = NormalizePath(name);
  if (value == FDatabaseName) return;
  CheckDisconnected();
  if (!FTemporary && LooksLikePath(value)) msg::DatabaseError(msg::kInvalidDatabaseName, {value});
  FDatabaseName = value;
}

void TKuraDatabase::SetDirectory(const std::string& directory) {
  const std::string value = NormalizePath(directory);
  if (value == FDirectoryName) return;
  CheckDisconnected();
  FDirectoryName = value;
}

void TKuraDatabase::SetRemoteDatabase(const std::string& name) {
  const std::string value = NormalizePath(name);
  if (value == FRemoteDatabase) return;
  CheckDisconnected();
  FRemoteDatabase = value;
}

void TKuraDatabase::SetSessionName(const std::string& name) {
  if (name == FSessionName) return;
  CheckDisconnected();
  FSessionName = name;
}

void TKuraDatabase::SetHandleShared(bool value) {
  if (value == FHandleShared) return;
  CheckDisconnected();
  FHandleShared = value;
}

void TKuraDatabase::SetKeepConnection(bool value) {
  FKeepConnection = value;
  if (!value && FRefCount == 0) Disconnect();
}

TKuraSession* TKuraDatabase::FindOwnSession() const {
  if (FTemporary) return FMaker;
  return TKuraSessionList::Instance().FindSession(FSessionName);
}

TKuraSession& TKuraDatabase::Session() const {
  TKuraSession* session = FindOwnSession();
  if (session == nullptr) msg::DatabaseError(msg::kInvalidSessionName, {FSessionName});
  return *session;
}

TDataDirectory& TKuraDatabase::Handle() const {
  CheckConnected();
  return *FDirectory;
}

void TKuraDatabase::SetConnected(bool connected) {
  if (connected == Connected()) return;
  connected ? Connect() : Disconnect();
}

void TKuraDatabase::Connect() {
  if (BeforeConnect) BeforeConnect(*this);
  if (!FTemporary && TrimBlanks(FDatabaseName).empty()) msg::DatabaseError(msg::kDatabaseNameMissing);
  TKuraSession& session = Session();
  // One name per session: a temporary database of the name that nobody uses gives way.
  for (TKuraDatabase* other : session.Databases()) {
    if (other == this || !SameName(other->FDatabaseName, FDatabaseName)) continue;
    if (other->FTemporary && other->FRefCount == 0) {
      session.FreeTemporaryDatabase(*other);
    } else {
      msg::DatabaseError(msg::kDuplicateDatabaseName, {FDatabaseName});
    }
  }
  TSessionUse use(session);
  if (FHandleShared) {
    for (TKuraDatabase* other : TKuraSessionList::Instance().Databases()) {
      if (other != this && other->Connected() && SameName(other->FDatabaseName, FDatabaseName)) {
        FDirectory = other->FDirectory;
        FBorrowed = true;
        FConnectedSession = &session;
        return;
      }
    }
  }
  const std::string engineName = LooksLikePath(FDatabaseName) ? std::string() : FDatabaseName;
  FDirectory = session.Engine().OpenDirectory(engineName, FDirectoryName);
  FBorrowed = false;
  FConnectedSession = &session;
}

void TKuraDatabase::Disconnect() {
  if (FDisconnecting) return;
  FDisconnecting = true;
  try {
    // Each dataset closes and leaves the list.
    while (!FDataSets.empty()) {
      TDataSet* dataSet = FDataSets.back();
      if (auto* kura = dynamic_cast<TKuraDBDataSet*>(dataSet)) {
        kura->DatabaseClosing();
      } else {
        dataSet->Close();
      }
      RemoveDataSet(dataSet);
    }
  } catch (...) {
    FDisconnecting = false;
    throw;
  }
  if (FDirectory != nullptr && !FBorrowed && FConnectedSession != nullptr && FConnectedSession->Active()) {
    TSessionUse use(*FConnectedSession);
    FConnectedSession->Engine().CloseDirectory(FDirectory);
  }
  FDirectory = nullptr;
  FConnectedSession = nullptr;
  FBorrowed = false;
  FRefCount = 0;
  FDisconnecting = false;
}

bool TKuraDatabase::InTransaction() const {
  return Connected() && FDirectory->InTransaction();
}

void TKuraDatabase::StartTransaction() {
  CheckConnected();
  if (FDirectory->InTransaction()) msg::DatabaseError(msg::kActiveTransaction, {FDatabaseName});
  TSessionUse use(*FConnectedSession);
  FDirectory->StartTransaction();
}

void TKuraDatabase::Commit() {
  CheckConnected();
  if (!FDirectory->InTransaction()) msg::DatabaseError(msg::kNoActiveTransaction, {FDatabaseName});
  TSessionUse use(*FConnectedSession);
  FDirectory->Commit(true, false);
}

void TKuraDatabase::Rollback() {
  CheckConnected();
  if (!FDirectory->InTransaction()) msg::DatabaseError(msg::kNoActiveTransaction, {FDatabaseName});
  TSessionUse use(*FConnectedSession);
  FDirectory->Rollback();
}

void TKuraDatabase::AddDataSet(TDataSet* dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end()) FDataSets.push_back(dataSet);
}

void TKuraDatabase::RemoveDataSet(TDataSet* dataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

}  // namespace kura
