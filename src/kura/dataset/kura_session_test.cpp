// Session and database components over real engine sessions and directories: names and
// their messages, temporary databases and their lifetime, sessions with their own
// settings, shared handles and transactions.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kura/base/database_error.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/engine/data_directory.h"
#include "testing/error_message.h"
#include "testing/temp_dir.h"

namespace kura {
namespace {

using testing_support::TTempDir;

const auto& ErrorOf = testing_support::ErrorMessageOf;

// A session of its own per test, so that tests never share databases through the
// process-wide default session.
class KuraSessionTest : public ::testing::Test {
protected:
  KuraSessionTest() { Session.SetSessionName("Test"); }
  TTempDir Temp;
  TKuraSession Session;
};

TEST_F(KuraSessionTest, SessionsAreFoundByNameAndAnEmptyNameIsTheDefault) {
  TKuraSessionList& list = TKuraSessionList::Instance();
  EXPECT_EQ(&list.GetSession(""), &list.DefaultSession());
  EXPECT_EQ(list.DefaultSession().SessionName(), "Default");
  EXPECT_TRUE(list.DefaultSession().IsDefault());
  EXPECT_EQ(&list.GetSession("dEfAuLt"), &list.DefaultSession());
  EXPECT_EQ(&list.GetSession("TEST"), &Session);
  EXPECT_EQ(list.FindSession("Nowhere"), nullptr);
  EXPECT_EQ(ErrorOf([&] { list.GetSession("Nowhere"); }), "Session name Nowhere is not valid.");
}

TEST_F(KuraSessionTest, ActivationChecksTheNameStartsTheDefaultAndHandsOverTheSettings) {
  TKuraSession unnamed;
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), "Session name is missing.");
  EXPECT_FALSE(unnamed.Active());

  Session.SetLockRetryCount(3);
  Session.SetLockWaitTime(7);
  Session.SetLockProtocol(lpOptimistic);
  Session.SetProgressSteps(5);
  Session.SetStrictChangeDetection(true);
  Session.SetPrivateDir(Temp.Path().string());
  Session.MaxDataBufferCount = 99;
  int startups = 0;
  Session.OnStartup = [&](TKuraSession&) { ++startups; };
  Session.Open();
  EXPECT_EQ(startups, 1);
  EXPECT_TRUE(TKuraSessionList::Instance().DefaultSession().Active());
  TDataSession& engine = Session.Engine();
  EXPECT_NE(&engine, &TKuraSessionList::Instance().ProcessSession());
  EXPECT_EQ(engine.LockRetryCount(), 3);
  EXPECT_EQ(engine.LockWaitTime(), 7);
  EXPECT_EQ(engine.LockProtocol(), lpOptimistic);
  EXPECT_EQ(engine.ProgressSteps(), 5);
  EXPECT_TRUE(engine.StrictChangeDetection());
  EXPECT_EQ(engine.MaxDataBufferCount(), 99);
  // The defaults reach the default session's engine session untouched.
  EXPECT_EQ(TKuraSessionList::Instance().ProcessSession().LockRetryCount(), 15);

  // Renaming an active session is refused; the private directory follows at once.
  EXPECT_EQ(ErrorOf([&] { Session.SetSessionName("Other"); }), "Cannot perform this operation on an active session.");
  const TTempDir other;
  Session.SetPrivateDir(other.Path().string());
  EXPECT_EQ(engine.PrivateDir(), Session.Engine().PrivateDir());
  EXPECT_NE(engine.PrivateDir().find(other.Path().filename().string()), std::string::npos);
}

TEST_F(KuraSessionTest, AutomaticNamesAreNumberedAndOnlyOneAutoSessionPerOwnerIsAllowed) {
  TComponent form;
  TKuraSession first(&form);
  first.SetName("Session1");
  first.SetAutoSessionName(true);
  EXPECT_EQ(first.SessionName().rfind("Session1_", 0), 0u) << first.SessionName();
  TKuraSession second(&form);
  EXPECT_EQ(ErrorOf([&] { second.SetAutoSessionName(true); }), "This auto-session already exists.");
  EXPECT_FALSE(second.AutoSessionName());

  // An active automatic session must be the only active session of its owner.
  second.SetSessionName("Plain");
  second.Open();
  EXPECT_EQ(ErrorOf([&] { first.Open(); }), "The active auto-session can be the only active session.");
  EXPECT_FALSE(first.Active());
  second.Close();
  first.Open();
  EXPECT_TRUE(first.Active());
}

TEST_F(KuraSessionTest, RemoteSessionsAreRefusedWithAMessage) {
  Session.SetSessionType(stRemote);
  EXPECT_FALSE(ErrorOf([&] { Session.Open(); }).empty());
  EXPECT_FALSE(Session.Active());
}

TEST_F(KuraSessionTest, DatabaseComponentsCheckTheirNamesAndStates) {
  TKuraDatabase database;
  database.SetSessionName("Test");
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Database name is missing.");
  // A program-made name must be a name, not a path.
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("C:data"); }), "Database name C:data is not valid.");
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("a/b"); }), "Database name a/b is not valid.");
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("a\\b"); }), "Database name a/b is not valid.");
  database.SetDatabaseName("Books");
  database.SetDirectory(Temp.Path().string());
  EXPECT_EQ(ErrorOf([&] { database.Handle(); }), "Cannot perform this operation on a closed database.");
  EXPECT_EQ(ErrorOf([&] { database.Commit(); }), "Cannot perform this operation on a closed database.");

  database.Open();
  EXPECT_TRUE(database.Connected());
  EXPECT_TRUE(Session.Active());
  EXPECT_EQ(database.Handle().DatabaseName(), "Books");
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { database.SetDatabaseName("Other"); },
           [&] { database.SetDirectory("/tmp"); },
           [&] { database.SetSessionName(""); },
       }) {
    EXPECT_EQ(ErrorOf(change), "Cannot perform this operation on an open database.");
  }

  TKuraDatabase twin;
  twin.SetSessionName("test");
  twin.SetDatabaseName("BOOKS");
  EXPECT_EQ(ErrorOf([&] { twin.Open(); }), "Database name BOOKS already exists.");
  EXPECT_FALSE(twin.Connected());

  TKuraDatabase lost;
  lost.SetDatabaseName("Lost");
  lost.SetSessionName("NoSuchSession");
  EXPECT_EQ(ErrorOf([&] { lost.Open(); }), "Session name NoSuchSession is not valid.");
}

TEST_F(KuraSessionTest, TransactionsNeedTheRightStateAndReachTheDirectory) {
  TKuraDatabase database;
  database.SetSessionName("Test");
  database.SetDatabaseName("Books");
  database.SetDirectory(Temp.Path().string());
  database.Open();
  EXPECT_EQ(ErrorOf([&] { database.Commit(); }), "Database Books has no active transaction.");
  EXPECT_EQ(ErrorOf([&] { database.Rollback(); }), "Database Books has no active transaction.");
  database.StartTransaction();
  EXPECT_TRUE(database.Handle().InTransaction());
  EXPECT_EQ(ErrorOf([&] { database.StartTransaction(); }), "Database Books already has an active transaction.");
  database.Commit();
  EXPECT_FALSE(database.InTransaction());
  database.StartTransaction();
  database.Rollback();
  EXPECT_FALSE(database.Handle().InTransaction());
}

TEST_F(KuraSessionTest, DatasetsNamingOneDirectoryShareATemporaryDatabase) {
  const std::string path = Temp.Path().string();
  TKuraDatabase& first = Session.AcquireDatabase(path);
  TKuraDatabase& second = Session.AcquireDatabase(path);
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(first.Temporary());
  EXPECT_EQ(first.RefCount(), 2);
  // A path is no database name: the engine receives an empty one and the path.
  EXPECT_EQ(first.Handle().DatabaseName(), "");
  EXPECT_NE(first.Handle().Path().find(Temp.Path().filename().string()), std::string::npos);
  EXPECT_EQ(Session.Engine().Directories().size(), 1u);

  // With the default KeepConnections the database outlives its last dataset...
  Session.ReleaseDatabase(first);
  Session.ReleaseDatabase(second);
  ASSERT_EQ(Session.FindDatabase(path), &first);
  EXPECT_TRUE(first.Connected());
  EXPECT_EQ(first.RefCount(), 0);
  // ...and goes with the session.
  Session.Close();
  EXPECT_EQ(Session.FindDatabase(path), nullptr);
}

TEST_F(KuraSessionTest, WithoutKeepConnectionsATemporaryDatabaseGoesWithItsLastDataset) {
  Session.SetKeepConnections(false);
  const std::string path = Temp.Path().string();
  TKuraDatabase& database = Session.AcquireDatabase(path);
  EXPECT_FALSE(database.KeepConnection());
  Session.AcquireDatabase(path);
  Session.ReleaseDatabase(database);
  EXPECT_EQ(Session.FindDatabase(path), &database);
  Session.ReleaseDatabase(database);
  EXPECT_EQ(Session.FindDatabase(path), nullptr);
  EXPECT_TRUE(Session.Engine().Directories().empty());
}

TEST_F(KuraSessionTest, ProgramMadeDatabasesAreFoundBeforeTemporaryOnesAndMemoryHasNoDirectory) {
  TKuraDatabase books;
  books.SetSessionName("Test");
  books.SetDatabaseName("Books");
  books.SetDirectory(Temp.Path().string());
  TKuraDatabase& found = Session.AcquireDatabase("books");
  EXPECT_EQ(&found, &books);
  EXPECT_TRUE(books.Connected());
  EXPECT_EQ(books.RefCount(), 1);
  // Turning KeepConnection off disconnects only a database nobody uses.
  books.SetKeepConnection(false);
  EXPECT_TRUE(books.Connected());
  Session.ReleaseDatabase(books);
  EXPECT_FALSE(books.Connected());

  TKuraDatabase& memory = Session.AcquireDatabase("MEMORY");
  EXPECT_TRUE(memory.Temporary());
  EXPECT_EQ(memory.Directory(), "");
  EXPECT_EQ(memory.Handle().DatabaseName(), "MEMORY");
  Session.ReleaseDatabase(memory);
}

TEST_F(KuraSessionTest, AnUnusedTemporaryDatabaseMakesWayForAProgramMadeOneOfItsName) {
  const std::string path = Temp.Path().string();
  TKuraDatabase& temporary = Session.AcquireDatabase("Books");
  Session.ReleaseDatabase(temporary);
  TKuraDatabase books;
  books.SetSessionName("Test");
  books.SetDatabaseName("Books");
  books.SetDirectory(path);
  books.Open();
  EXPECT_EQ(Session.FindDatabase("Books"), &books);
  EXPECT_EQ(Session.Databases().size(), 1u);

  // In use, it is a duplicate.
  TKuraDatabase& again = Session.AcquireDatabase("Books");
  EXPECT_EQ(&again, &books);
  Session.ReleaseDatabase(again);
}

TEST_F(KuraSessionTest, TwoSessionsKeepTheirOwnDirectoriesUnlessAHandleIsShared) {
  TKuraSession other;
  other.SetSessionName("Other");
  const std::string path = Temp.Path().string();
  TKuraDatabase mine;
  mine.SetSessionName("Test");
  mine.SetDatabaseName("Books");
  mine.SetDirectory(path);
  mine.Open();
  TKuraDatabase theirs;
  theirs.SetSessionName("Other");
  theirs.SetDatabaseName("Books");
  theirs.SetDirectory(path);
  theirs.Open();
  EXPECT_NE(&mine.Handle(), &theirs.Handle());
  EXPECT_EQ(&mine.Handle().Session(), &Session.Engine());
  EXPECT_EQ(&theirs.Handle().Session(), &other.Engine());
  theirs.Close();

  theirs.SetHandleShared(true);
  theirs.Open();
  EXPECT_EQ(&mine.Handle(), &theirs.Handle());
  // The borrowed directory stays with its owner when the borrower disconnects.
  theirs.Close();
  EXPECT_TRUE(mine.Connected());
  EXPECT_EQ(mine.Handle().DatabaseName(), "Books");
}

TEST_F(KuraSessionTest, ADatabaseLosesItsSessionWhenTheSessionGoes) {
  TKuraDatabase database;
  {
    TKuraSession passing;
    passing.SetSessionName("Passing");
    database.SetSessionName("Passing");
    database.SetDatabaseName("Books");
    database.SetDirectory(Temp.Path().string());
    database.Open();
    EXPECT_EQ(&database.Session(), &passing);
  }
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.SessionName(), "");
}

TEST_F(KuraSessionTest, PasswordsAreAskedOfTheHandlerAndElseOfTheDialog) {
  std::string asked;
  Session.OnPassword = [&](TKuraSession& session, bool& again) {
    asked = session.SessionName();
    session.AddPassword("secret");
    again = true;
  };
  EXPECT_TRUE(Session.PasswordCallback()("table"));
  EXPECT_EQ(asked, "Test");
  EXPECT_EQ(Session.Engine().Passwords(), std::vector<std::string>{"secret"});

  Session.OnPassword = nullptr;
  int shown = 0;
  SetPasswordDialogFunction([&](TKuraSession&) {
    ++shown;
    return false;
  });
  EXPECT_FALSE(Session.PasswordCallback()("table"));
  EXPECT_EQ(shown, 1);
  SetPasswordDialogFunction(nullptr);
  EXPECT_FALSE(Session.PasswordCallback()("table"));
  Session.RemoveAllPasswords();
  EXPECT_TRUE(Session.Engine().Passwords().empty());
}

}  // namespace
}  // namespace kura
