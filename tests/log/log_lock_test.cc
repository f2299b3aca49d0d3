// The log's lock, in process: another run holding it (another open of the
// file for writing, with the write lock a run takes), found when the log
// exists and when another run made it between the look and the create; a
// log that another run made and left meanwhile; a log linked to /dev/null,
// which is never locked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"
#include "testing/held_lock.h"

namespace twitswat {
namespace {

using Call = FaultyFileSystem::Call;
using log_fixture::Headers;
using log_fixture::HitLines;
using log_fixture::kList;
using log_fixture::WithHitsMarked;

// Another run's hold on a file: an open of its own, locked as a run locks.
class OtherRun : public HeldLock {
 public:
  explicit OtherRun(const std::string& path) : HeldLock(path, Kind::kRunsLock) {}
  bool locked() const { return held(); }
};

const std::string kOtherRunsLog =
    " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n\r\nLog created 7-Jan-1991\r\n\r\n";

struct LockCase {
  const char* name;
  bool log_before;  // a log exists when the run looks for it
};

// The run ends at once with error 5 at the log's open, changing nothing:
// the headers and the log are byte for byte what they were.
TEST(LogLockTest, ALogHeldByAnotherRunEndsTheRunChangingNothing) {
  for (const LockCase& c : {LockCase{"log found", true}, LockCase{"log made meanwhile", false}}) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", std::string(kList));
    t.WriteBoard("MSGHDR.BBS", Headers(3));
    const std::string log_path = t.board + "/TWITSWAT.LOG";
    std::unique_ptr<OtherRun> other;
    if (c.log_before) {
      t.WriteBoard("TWITSWAT.LOG", kOtherRunsLog);
      other = std::make_unique<OtherRun>(log_path);
    } else {
      // Between this run's look for the log and the move of its new one
      // into place, another run makes it and locks it.
      t.host->files.on_call = [&](Call call, const std::string& path) {
        if (call == Call::kRename && path.find("TWITSWAT.~") != std::string::npos && !other) {
          t.WriteBoard("TWITSWAT.LOG", kOtherRunsLog);
          other = std::make_unique<OtherRun>(log_path);
        }
      };
    }
    if (c.log_before) {
      ASSERT_TRUE(other->locked());
    }
    RunResult r = RunTwitswat(t.host->host());
    ASSERT_TRUE(other && other->locked());
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(t.host->standard_output.text, "Runtime error 005 at 0005:0001.\r\n");
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), kOtherRunsLog);
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(3));
  }
}

// Once the other run has ended, its lock is gone with it, and the next run
// goes ahead.
TEST(LogLockTest, ALockEndsWithTheRunThatHeldIt) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(1));
  t.WriteBoard("TWITSWAT.LOG", kOtherRunsLog);
  { OtherRun other(t.board + "/TWITSWAT.LOG"); }
  EXPECT_EQ(RunTwitswat(t.host->host()).status, 0);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(1), 1));
}

// Another run made the log and wrote its entry between this run's look and
// the move of its new one into place, and has ended: the log is continued, never emptied, and gets
// no second heading.
TEST(LogLockTest, ALogMadeByAnotherRunMeanwhileIsContinued) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(2));
  const std::string earlier = kOtherRunsLog + "\r\n----\r\n";
  bool made = false;
  t.host->files.on_call = [&](Call call, const std::string& path) {
    if (call == Call::kRename && path.find("TWITSWAT.~") != std::string::npos && !made) {
      t.WriteBoard("TWITSWAT.LOG", earlier);
      made = true;
    }
  };
  RunResult r = RunTwitswat(t.host->host());
  ASSERT_TRUE(made);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"),
            earlier + "\r\n Started 7-Jan-1991\r\n\r\n" + HitLines(2) + "\r\n----\r\n");
}

// A log linked to /dev/null has nothing to protect: it is not locked, so a
// lock some other program holds on /dev/null ties no board to it.
TEST(LogLockTest, ALogLinkedToDevNullIsNotLocked) {
  OtherRun other("/dev/null");
  if (!other.locked()) GTEST_SKIP() << "/dev/null cannot be locked here";
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(2));
  std::filesystem::create_symlink("/dev/null", t.board + "/TWITSWAT.LOG");
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.host->standard_output.text, "");
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(2), 2));
}

// Only who may open the log for writing can take the run's lock, and the
// log a run makes is 0640, of the board directory's group: anyone else
// cannot open it at all, so cannot stop a run with a read lock either. A
// reader's flock, which needs no write access, stops no run.
TEST(LogLockTest, OnlyTheBoardsUsersCanStopARunByALock) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(1));
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  struct stat log, board;
  ASSERT_EQ(::stat((t.board + "/TWITSWAT.LOG").c_str(), &log), 0);
  ASSERT_EQ(::stat(t.board.c_str(), &board), 0);
  EXPECT_EQ(log.st_mode & 07777, 0640u);
  EXPECT_EQ(log.st_gid, board.st_gid);
  const std::string before = t.ReadBoard("TWITSWAT.LOG");
  HeldLock reader(t.board + "/TWITSWAT.LOG", HeldLock::Kind::kFlock);
  ASSERT_TRUE(reader.held());
  t.Reset();
  const RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(1), 1));
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG").substr(0, before.size()), before);
}

}  // namespace
}  // namespace twitswat
