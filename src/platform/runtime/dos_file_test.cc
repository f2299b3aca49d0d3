// The checked file: each operation that fails ends the run with the
// failure report of its own unit and operation, and reading past the end
// is no failure.
#include "platform/runtime/dos_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/values/stop.h"
#include "testing/board.h"
#include "testing/stop.h"

namespace twitswat {
namespace {

using Unit = FailureReport::Unit;

TEST_F(DosTest, OpenFailureNamesAMissingDirectoryPathNotFound) {
  t_.WriteBoard("FILE", "x");
  struct Case {
    std::string dos_path;
    FileSystem::Mode mode;
    std::string report;
  } cases[] = {
      // The directory is there, the file is not.
      {t_.board + "\\MSGHDR.BBS", FileSystem::Mode::kReadWrite,
       "Runtime error 002 at 0004:0001.\r\n"},
      {"MSGHDR.BBS", FileSystem::Mode::kRead, "Runtime error 002 at 0004:0001.\r\n"},
      // The directory is missing.
      {t_.board + "\\NONE\\MSGHDR.BBS", FileSystem::Mode::kReadWrite,
       "Runtime error 003 at 0004:0001.\r\n"},
      {t_.board + "\\NONE\\\\MSGHDR.BBS", FileSystem::Mode::kCreate,
       "Runtime error 003 at 0004:0002.\r\n"},
      {"NONE\\DEEPER\\MSGHDR.BBS", FileSystem::Mode::kCreate,
       "Runtime error 003 at 0004:0002.\r\n"},
      {t_.board + ";" + t_.board + "\\MSGHDR.BBS", FileSystem::Mode::kCreate,
       "Runtime error 003 at 0004:0002.\r\n"},
      // The "directory" is a file.
      {t_.board + "\\FILE\\MSGHDR.BBS", FileSystem::Mode::kCreate,
       "Runtime error 003 at 0004:0002.\r\n"},
      // A directory where the file should be.
      {t_.board, FileSystem::Mode::kReadWrite, "Runtime error 005 at 0004:0001.\r\n"},
      {t_.board, FileSystem::Mode::kRead, "Runtime error 005 at 0004:0001.\r\n"},
  };
  for (const Case& c : cases) {
    host().standard_output.text.clear();
    DosFile file(services_, Unit::kHeaders);
    const std::optional<Stop> stop = StopOf([&] { file.Open(c.dos_path, c.mode); });
    ASSERT_TRUE(stop.has_value()) << "the run did not end";
    EXPECT_EQ(host().standard_output.text, c.report) << c.dos_path;
    EXPECT_EQ(stop->status, std::stoi(c.report.substr(14, 3))) << c.dos_path;
    EXPECT_FALSE(file.is_open());
  }
}

TEST_F(DosTest, APathLongerThan79BytesIsUsedWhole) {
  std::string deep = t_.board;
  while (deep.size() < 120) deep += "/" + std::string(30, 'b');
  std::filesystem::create_directories(deep);
  DosFile file(services_, Unit::kLog);
  file.Open(deep + "\\TWITSWAT.LOG", FileSystem::Mode::kCreate);
  const uint8_t text[] = {'o', 'k'};
  file.Write(text, sizeof text);
  file.Close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(TestBoard::Read(deep + "/TWITSWAT.LOG"), "ok");
}

TEST_F(DosTest, CheckedOperationsReportTheirOwnLocation) {
  t_.WriteBoard("MSGHDR.BBS", std::string(10, 'h'));
  const std::string path = t_.board + "\\MSGHDR.BBS";
  using Call = FaultyFileSystem::Call;
  struct Case {
    Call call;
    int err;
    const char* report;
  } cases[] = {
      {Call::kOpen, EACCES, "Runtime error 005 at 0004:0001.\r\n"},
      {Call::kOpen, EMFILE, "Runtime error 004 at 0004:0001.\r\n"},
      {Call::kRead, EIO, "Runtime error 162 at 0004:0003.\r\n"},
      {Call::kWrite, EROFS, "Runtime error 150 at 0004:0004.\r\n"},
      {Call::kWrite, ENOSPC, "Runtime error 101 at 0004:0004.\r\n"},
      {Call::kReadAt, EIO, "Runtime error 162 at 0004:0003.\r\n"},
      {Call::kWriteAt, ENOSPC, "Runtime error 101 at 0004:0004.\r\n"},
      // The lock is part of opening: held by another run, access denied.
      {Call::kLock, EWOULDBLOCK, "Runtime error 005 at 0004:0001.\r\n"},
      {Call::kSeek, EINVAL, "Runtime error 162 at 0004:0005.\r\n"},
      {Call::kSize, EIO, "Runtime error 162 at 0004:0006.\r\n"},
      {Call::kTruncate, EROFS, "Runtime error 150 at 0004:0007.\r\n"},
      {Call::kSync, EDQUOT, "Runtime error 101 at 0004:0008.\r\n"},
      // Written but not made durable is a failed write, whatever the reason.
      {Call::kSync, EIO, "Runtime error 101 at 0004:0008.\r\n"},
      {Call::kClose, EIO, "Runtime error 162 at 0004:0009.\r\n"},
  };
  for (const Case& c : cases) {
    host().standard_output.text.clear();
    host().files.FailAt(c.call, 1, c.err);
    DosFile file(services_, Unit::kHeaders);
    const std::optional<Stop> stop = StopOf([&] {
      file.Open(path, FileSystem::Mode::kReadWrite);
      uint8_t buf[4] = {};
      file.Read(buf, sizeof buf);
      file.Write(buf, sizeof buf);
      file.ReadAt(2, buf, sizeof buf);
      file.WriteAt(2, buf, sizeof buf);
      file.Lock();
      file.Seek(0);
      file.Size();
      file.Truncate(10);
      file.Sync();
      file.Close();
    });
    ASSERT_TRUE(stop.has_value()) << "the run did not end";
    EXPECT_EQ(host().standard_output.text, c.report) << FaultyFileSystem::CallName(c.call);
    EXPECT_EQ(stop->status, std::stoi(std::string(c.report).substr(14, 3)));
    // A close that failed closed the file all the same.
    if (c.call == Call::kClose) {
      EXPECT_FALSE(file.is_open());
    }
    host().files.Disarm();
  }
}

// An operation given up because a break came while it blocked (EINTR with
// the break raised) ends the run as the break does: the echo, status 255,
// no failure report, whatever number the operation's failure would have
// had (a failed sync is otherwise a disk write error).
TEST_F(DosTest, AnOperationInterruptedByTheBreakEndsTheRunAsTheBreakDoes) {
  t_.WriteBoard("MSGHDR.BBS", std::string(10, 'h'));
  const std::string path = t_.board + "\\MSGHDR.BBS";
  using Call = FaultyFileSystem::Call;
  console_.SetUp();
  for (Call call : {Call::kOpen, Call::kRead, Call::kWrite, Call::kReadAt, Call::kWriteAt,
                    Call::kTruncate, Call::kSync, Call::kClose}) {
    SCOPED_TRACE(FaultyFileSystem::CallName(call));
    host().standard_output.text.clear();
    host().files.FailAt(call, 1, EINTR);
    host().break_signal.Raise();
    DosFile file(services_, Unit::kHeaders);
    const std::optional<Stop> stop = StopOf([&] {
      file.Open(path, FileSystem::Mode::kReadWrite);
      uint8_t buf[4] = {};
      file.Read(buf, sizeof buf);
      file.Write(buf, sizeof buf);
      file.ReadAt(2, buf, sizeof buf);
      file.WriteAt(2, buf, sizeof buf);
      file.Truncate(10);
      file.Sync();
      file.Close();
    });
    ASSERT_TRUE(stop.has_value()) << "the run did not end";
    EXPECT_EQ(stop->status, 255);
    EXPECT_FALSE(stop->failure_report);
    EXPECT_EQ(host().standard_output.text, "");
    EXPECT_FALSE(host().break_signal.raised) << "the break was taken";
    host().files.Disarm();
  }
}

// Reading the rest of a file that ends early gives what is there, not a
// failure: the caller decides what too few bytes mean.
TEST_F(DosTest, ReadAtGivesFewerBytesAtTheEndAndLeavesThePosition) {
  t_.WriteBoard("MSGHDR.BBS", "0123456789");
  DosFile file(services_, Unit::kHeaders);
  file.Open(t_.board + "\\MSGHDR.BBS", FileSystem::Mode::kReadWrite);
  uint8_t buf[8] = {};
  ASSERT_EQ(file.Read(buf, 2), 2u);
  EXPECT_EQ(file.ReadAt(6, buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "6789");
  const uint8_t one = 'x';
  file.WriteAt(4, &one, 1);
  ASSERT_EQ(file.Read(buf, 3), 3u);  // still from byte 2
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "23x");
  file.Close();
  EXPECT_EQ(t_.ReadBoard("MSGHDR.BBS"), "0123x56789");
  EXPECT_EQ(host().standard_output.text, "");
}

}  // namespace
}  // namespace twitswat
