#pragma once

// The database component: one open database directory (TDataDirectory) of a session,
// named so that datasets can refer to it. A dataset whose database name matches no
// component gets a temporary one from its session, whose directory is the name itself
// (a path, or a folder under the working directory), or the in-memory database for
// "Memory".
//
// Names and directories use the platform's path separator: a "\" given to DatabaseName,
// Directory or RemoteDatabase becomes "/". A program-made database's name may not
// contain ":" or a separator (it would read as a path).

#include <functional>
#include <string>
#include <vector>

#include "kura/dataset/component.h"

namespace kura {

class TDataDirectory;
class TDataSet;
class TKuraSession;

class TKuraDatabase : public TComponent {
public:
  using TDatabaseEvent = std::function<void(TKuraDatabase&)>;

  explicit TKuraDatabase(TComponent* owner = nullptr);
  ~TKuraDatabase() override;

  bool Connected() const { return FDirectory != nullptr; }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  const std::string& Directory() const { return FDirectoryName; }
  void SetDirectory(const std::string& directory);
  const std::string& RemoteDatabase() const { return FRemoteDatabase; }
  void SetRemoteDatabase(const std::string& name);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  // Borrow the directory of another connected database of the same name.
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value);
  // Stay connected when the last dataset closes (default true); turning it off on a
  // database without references disconnects it.
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool value);
  std::string EngineVersion() const { return "3.30"; }
  void SetEngineVersion(const std::string&) {}
  TDatabaseEvent BeforeConnect;

  // Made by a session for a dataset, not by the program.
  bool Temporary() const { return FTemporary; }
  // Datasets using it (AcquireDatabase counts them).
  int RefCount() const { return FRefCount; }
  // The session component this database belongs to (raises when its name is not valid).
  TKuraSession& Session() const;
  // The open directory; "Cannot perform this operation on a closed database." when
  // disconnected.
  TDataDirectory& Handle() const;

  // Transactions of the directory.
  bool InTransaction() const;
  void StartTransaction();
  void Commit();
  void Rollback();

  // The datasets attached to it (closed when it disconnects).
  void AddDataSet(TDataSet* dataSet);
  void RemoveDataSet(TDataSet* dataSet);
  const std::vector<TDataSet*>& DataSets() const { return FDataSets; }

private:
  friend class TKuraSession;
  void Connect();
  void Disconnect();
  void CheckDisconnected() const;
  void CheckConnected() const;
  // The session this database belongs to, or null when its name names none.
  TKuraSession* FindOwnSession() const;

  std::string FDatabaseName;
  std::string FDirectoryName;
  std::string FRemoteDatabase;
  std::string FSessionName;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  bool FTemporary = false;
  // The session that made this temporary database.
  TKuraSession* FMaker = nullptr;
  bool FBorrowed = false;
  bool FDisconnecting = false;
  int FRefCount = 0;
  TDataDirectory* FDirectory = nullptr;
  TKuraSession* FConnectedSession = nullptr;
  std::vector<TDataSet*> FDataSets;
};

}  // namespace kura
