#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <initializer_list>

#include <gtest/gtest.h>

#include "kura/storage/data_file.h"
#include "testing/child_process.h"
#include "testing/definition_builders.h"
#include "testing/pipe.h"
#include "testing/temp_dir.h"

namespace kura {
namespace {

using testing_support::Field;

class DataFileLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    TDataFile file(FileName());
    file.CreateDataFile(0, 0, {Field("V", TFieldType::Integer)}, 0, "", "", false, 0, 0);
  }
  std::string FileName() const { return (Dir / "locks.DAT").string(); }

  testing_support::TTempDir Dir;
};

using testing_support::TPipe;

TEST_F(DataFileLockTest, RecordAndTableLocksExcludeAnotherProcess) {
  TPipe toChild;
  TPipe toParent;
  ASSERT_TRUE(toChild.Ok && toParent.Ok);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the table only after the parent holds its locks, through its own
    // registry; results go back as one byte each.
    int status = 0;
    try {
      if (toChild.Receive() != 1) _exit(2);
      TDataFile file(FileName());
      file.OpenDataFile();
      int sleeps = 0;
      file.SetLockRetry({3, [&sleeps] { ++sleeps; }});
      toParent.Send(file.LockRecord(5) ? 1 : 0);      // held by the parent
      toParent.Send(file.LockRecord(6) ? 1 : 0);      // free
      toParent.Send(file.LockTableWrite() ? 1 : 0);   // held by the parent
      toParent.Send(static_cast<uint8_t>(sleeps));
      if (toChild.Receive() != 2) _exit(3);
      toParent.Send(file.LockRecord(5) ? 1 : 0);      // released by the parent
      toParent.Send(file.LockTableWrite() ? 1 : 0);
      file.UnlockAllRecords();
      file.UnlockTableWrite();
      file.CloseDataFile();
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }

  TDataFile file(FileName());
  file.OpenDataFile();
  ASSERT_TRUE(file.LockRecord(5));
  ASSERT_TRUE(file.LockTableWrite());
  ASSERT_TRUE(toChild.Send(1));
  EXPECT_EQ(toParent.Receive(), 0) << "record 5 locked twice";
  EXPECT_EQ(toParent.Receive(), 1) << "record 6 refused";
  EXPECT_EQ(toParent.Receive(), 0) << "table write lock taken twice";
  EXPECT_EQ(toParent.Receive(), 2) << "sleeps between three attempts";
  EXPECT_FALSE(file.LockRecord(6));  // now held by the child
  file.UnlockAllRecords();
  EXPECT_TRUE(file.UnlockTableWrite());
  ASSERT_TRUE(toChild.Send(2));
  EXPECT_EQ(toParent.Receive(), 1) << "record 5 still locked";
  EXPECT_EQ(toParent.Receive(), 1) << "table write lock still held";
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child has released everything.
  EXPECT_TRUE(file.LockRecord(5));
  EXPECT_TRUE(file.LockRecord(6));
  EXPECT_TRUE(file.LockTableWrite());
}

TEST_F(DataFileLockTest, LocksConflictInsideTheProcessEvenThroughTheSameFile) {
  TDataFile file(FileName());
  TDataFile other(FileName());
  file.OpenDataFile();
  other.OpenDataFile();
  EXPECT_TRUE(file.LockRecord(3));
  EXPECT_FALSE(file.LockRecord(3));
  EXPECT_FALSE(other.LockRecord(3));
  EXPECT_TRUE(file.LockRecord(4));
  EXPECT_TRUE(file.LockRecord(200000000));
  EXPECT_FALSE(file.UnlockRecord(9));  // never locked
  file.UnlockAllRecords();
  for (int32_t recNo : {3, 4, 200000000}) {
    EXPECT_TRUE(other.LockRecord(recNo)) << recNo;
    EXPECT_TRUE(other.UnlockRecord(recNo)) << recNo;
  }

  int sleeps = 0;
  other.SetLockRetry({4, [&sleeps] { ++sleeps; }});
  EXPECT_TRUE(file.LockTableWrite());
  EXPECT_FALSE(other.LockTableWrite());
  EXPECT_EQ(sleeps, 3);
  EXPECT_TRUE(file.UnlockTableWrite());
  EXPECT_TRUE(other.LockTableWrite());
  EXPECT_EQ(sleeps, 3);  // the first attempt succeeded
  EXPECT_TRUE(other.UnlockTableWrite());
  EXPECT_FALSE(other.UnlockTableWrite());
}

// Every record locked as one: another process can lock no record, not even one beyond
// the table's end; a release keeps the records still wanted, each again as a lock of its
// own; while another process holds a record, locking all fails and changes nothing.
TEST_F(DataFileLockTest, LockingAllRecordsExcludesAnotherProcessUntilReleased) {
  TPipe toChild;
  TPipe toParent;
  ASSERT_TRUE(toChild.Ok && toParent.Ok);
  const pid_t child = testing_support::SpawnChild([&] {
    TDataFile file(FileName());
    file.OpenDataFile();
    const auto tryRecords = [&](std::initializer_list<int32_t> records) {
      for (const int32_t r : records) {
        const bool taken = file.LockRecord(r);
        toParent.Send(taken ? 1 : 0);
        if (taken) file.UnlockRecord(r);
      }
    };
    if (toChild.Receive() != 1) return 2;
    tryRecords({1, 3, 7, 50, 2000000000});
    if (toChild.Receive() != 2) return 3;
    tryRecords({3, 7, 50, 2000000000});
    if (!file.LockRecord(60)) return 4;
    toParent.Send(1);
    if (toChild.Receive() != 3) return 5;
    file.UnlockAllRecords();
    toParent.Send(1);
    if (toChild.Receive() != 4) return 6;
    file.CloseDataFile();
    return 0;
  });
  ASSERT_GE(child, 0);

  TDataFile file(FileName());
  file.OpenDataFile();
  ASSERT_TRUE(file.LockRecord(3));
  ASSERT_TRUE(file.LockRecord(7));
  ASSERT_TRUE(file.LockAllRecords());
  EXPECT_TRUE(file.AllRecordsLocked());
  EXPECT_TRUE(file.LockRecord(50)) << "noted under the lock of all records";
  EXPECT_FALSE(file.LockRecord(7)) << "held already, as without the lock of all records";
  ASSERT_TRUE(toChild.Send(1));
  for (const char* record : {"1", "3", "7", "50", "2000000000"}) {
    EXPECT_EQ(toParent.Receive(), 0) << "record " << record << " taken while all are locked";
  }

  TRecordsBitmap released;
  released.SetRecordCount(10);
  released.Include(3);
  ASSERT_TRUE(file.UnlockRecords(released));
  EXPECT_FALSE(file.AllRecordsLocked());
  EXPECT_FALSE(file.HoldsRecord(3));
  EXPECT_TRUE(file.HoldsRecord(7));
  EXPECT_TRUE(file.HoldsRecord(50));
  ASSERT_TRUE(toChild.Send(2));
  EXPECT_EQ(toParent.Receive(), 1) << "record 3 still locked after its release";
  EXPECT_EQ(toParent.Receive(), 0) << "kept record 7 taken";
  EXPECT_EQ(toParent.Receive(), 0) << "kept record 50 taken";
  EXPECT_EQ(toParent.Receive(), 1) << "a record beyond the end still locked";
  EXPECT_EQ(toParent.Receive(), 1) << "the child could not lock record 60";

  EXPECT_FALSE(file.LockAllRecords()) << "the child holds record 60";
  EXPECT_FALSE(file.AllRecordsLocked());
  EXPECT_TRUE(file.HoldsRecord(7));
  EXPECT_TRUE(file.LockRecord(61)) << "single locks go on after the refusal";
  ASSERT_TRUE(toChild.Send(3));
  EXPECT_EQ(toParent.Receive(), 1);
  ASSERT_TRUE(file.LockAllRecords());
  file.UnlockAllRecords();
  EXPECT_FALSE(file.AllRecordsLocked());
  EXPECT_FALSE(file.HoldsRecord(7));
  EXPECT_TRUE(file.LockRecord(60)) << "everything was released";
  ASSERT_TRUE(toChild.Send(4));
  EXPECT_EQ(testing_support::WaitChild(child), 0);
}

// Inside the process the lock of all records counts the regions of the file: a record
// that another object of the same file holds makes it fail.
TEST_F(DataFileLockTest, LockingAllRecordsRespectsAnotherObjectOfTheSameFile) {
  TDataFile file(FileName());
  TDataFile other(FileName());
  file.OpenDataFile();
  other.OpenDataFile();
  ASSERT_TRUE(file.LockRecord(9));
  ASSERT_TRUE(other.LockRecord(2));
  EXPECT_FALSE(file.LockAllRecords());
  EXPECT_TRUE(other.UnlockRecord(2));
  ASSERT_TRUE(file.LockAllRecords());
  EXPECT_FALSE(other.LockRecord(2));
  EXPECT_TRUE(file.UnlockRecord(9)) << "a single release ends the lock of all records";
  EXPECT_FALSE(file.AllRecordsLocked());
  EXPECT_TRUE(other.LockRecord(9));
  EXPECT_TRUE(other.LockRecord(2));
  EXPECT_TRUE(file.LockTableWrite()) << "the table byte lies outside the records' bytes";
}

}  // namespace
}  // namespace kura
