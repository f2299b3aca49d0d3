// The log's failures as the operator meets them: the built program run as a
// real process against a board on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/board.h"
#include "testing/headers.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using log_fixture::Headers;
using log_fixture::kList;
using log_fixture::WithHitsMarked;

ProcessResult RunOn(const std::string& ra, const std::string& cwd, bool unprivileged = false) {
  ProcessOptions options;
  options.env = {"RA=" + ra};
  options.cwd = cwd;
  options.unprivileged = unprivileged;
  return RunProgram(TWITSWAT_BIN, options);
}

TEST(LogProcessTest, MissingBoardDirectoryIsPathNotFound) {
  TestBoard t;
  // The list is found in the current directory, so the run gets as far as
  // creating the log.
  t.Write(t.cwd + "/TWITSWAT.LST", std::string(kList));
  const std::string missing = t.board + "/gone";
  ProcessResult r = RunOn(missing, t.cwd);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, "Runtime error 003 at 0005:0002.\r\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(std::filesystem::directory_iterator(t.board), std::filesystem::directory_iterator());
}

TEST(LogProcessTest, ReadOnlyLogIsAccessDenied) {
  TestBoard t;
  const std::string log = "old\r\n";
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(2));
  t.WriteBoard("TWITSWAT.LOG", log);
  // Root opens any file for writing; the run goes as an ordinary user, who
  // may reach and write everything but the log.
  const std::filesystem::path root = std::filesystem::path(t.board).parent_path();
  for (const std::string& dir : {root.string(), t.board, t.cwd})
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((t.board + "/TWITSWAT.LST").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((t.board + "/MSGHDR.BBS").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((t.board + "/TWITSWAT.LOG").c_str(), 0444), 0);
  ProcessResult r = RunOn(t.board, t.cwd, /*unprivileged=*/true);
  if (r.status == 125) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.output, "Runtime error 005 at 0005:0001.\r\n");
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), log);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(2));
}

// A full disk fails the log's first write: the hits' lines reach the log
// only once every mark is on the disk, so every header is marked by then
// (the start entry alone fits in the buffer, and fails at the close).
TEST(LogProcessTest, FullDiskIsDiskWriteError) {
  struct FullCase {
    int hits;
    int marked;
  };
  for (const FullCase c : {FullCase{6, 6}, FullCase{3, 3}, FullCase{0, 0}}) {
    SCOPED_TRACE("hits: " + std::to_string(c.hits));
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", std::string(kList));
    t.WriteBoard("MSGHDR.BBS", Headers(c.hits));
    std::filesystem::create_symlink("/dev/full", t.board + "/TWITSWAT.LOG");
    ProcessResult r = RunOn(t.board, t.cwd);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.output, "Runtime error 101 at 0005:0004.\r\n");
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(c.hits), c.marked));
    EXPECT_TRUE(std::filesystem::is_symlink(t.board + "/TWITSWAT.LOG"));
  }
}

// An operator may silence the log by linking it to /dev/null: runs stay
// clean, since a device has nothing to make durable.
TEST(LogProcessTest, LogLinkedToDevNullGivesCleanRuns) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(6));
  std::filesystem::create_symlink("/dev/null", t.board + "/TWITSWAT.LOG");
  ProcessResult r = RunOn(t.board, t.cwd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(6), 6));
  EXPECT_TRUE(std::filesystem::is_symlink(t.board + "/TWITSWAT.LOG"));
}

}  // namespace
}  // namespace twitswat
