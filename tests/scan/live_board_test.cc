// The built program as a real process on a live board: another process
// putting other headers into the slots, or cutting the file, while a
// stopped terminal holds the run on a hit's line (the header file's reads
// and sizes slowed by strace, so that the line is where the run meets the
// stop), two
// runs at once (the first held by its stopped terminal), standard
// descriptors closed, an addressee holding a Ctrl-Z logged by two runs, a
// board path of 300 bytes whose first 255 name another board, and board
// paths at and past the host's limit. A case whose tool is missing is
// skipped, with the reason.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/process.h"
#include "testing/proc_watch.h"
#include "testing/pty.h"

namespace twitswat {
namespace {

using msgbase_fixture::Header;
using msgbase_fixture::Marked;
using msgbase_fixture::MessageLine;

// Headers from "Good Caller" but for the records in `hits`, from "Twit".
std::string Headers(const std::vector<size_t>& hits,
                    size_t records = msgbase_fixture::kTwoBlockRecords) {
  return msgbase_fixture::TwitHeaders(hits, 0, records);
}

std::string Lines(const std::string& headers, const std::vector<size_t>& hits) {
  std::string lines;
  for (size_t i : hits) {
    const MSGHDRRECORD r = msgbase_fixture::RecordAt(headers, i);
    lines += MessageLine(r.MSGNUM(), r.WHOFROM(), r.WHOTO());
  }
  return lines;
}

ProcessOptions Options(const TestBoard& t) {
  ProcessOptions options = BoardRunOptions(t);
  options.env.push_back(kNoLeakCheck);
  return options;
}

// On the pty `pty`, with system calls `slowed` on the header file made
// 20 ms longer as they return: longer than the pacing interval, so that a
// hit's line after such a call draws a frame at once, and a stopped
// terminal holds the run at that line. The header file's sync at the end
// of the scan, after every mark, is slowed by 300 ms: a run whose marks
// all come at once is still caught in a call on the file after them.
ProcessOptions HeldAtEachHit(const TestBoard& t, TestPty& pty, const std::string& slowed) {
  ProcessOptions options = Options(t);
  options.env.push_back("TERM=xterm");
  options.terminal = pty.slave();
  options.prefix = StracePrefix({.injections = {"inject=" + slowed + ":delay_exit=20000",
                                                "inject=fdatasync:delay_exit=300000"},
                                 .path = t.board + "/MSGHDR.BBS"});
  return options;
}

// Waits until the traced program has marked a header of the file at
// `path` and is then in a system call on that file: the call that comes
// next before a hit's line (its size after the mark, or a read of it
// afresh where the mark comes after the line; the sync after the last).
bool WaitForTheCallBeforeAHitsLine(const std::string& path, pid_t tracer) {
  for (int tries = 0; tries < 200000 && !Ended(tracer); ++tries) {
    const std::string now = TestBoard::Read(path);
    bool marked = false;
    for (size_t at = msghdr::kMSGATTR; at < now.size() && !marked; at += msghdr::kSize)
      marked = now[at] == 1;
    const pid_t program = ChildOf(tracer);
    if (marked && program > 0 && InCallOn(program, path)) return true;
    ::usleep(100);
  }
  return false;
}

struct LiveCase {
  const char* name;
  std::function<void(std::string& file)> change;  // what the other process does
  bool cut_first = false;  // the other process cuts the file to nothing before it writes
};

// The run is held on a hit's line by a stopped terminal (Ctrl-S, as a user
// or a stalled session does), and meanwhile another process puts other
// headers into the slots: unlisted callers' headers over every listed
// sender's, in place or after cutting the file to nothing, or it cuts the
// file to two headers. Once the terminal goes on (Ctrl-Q), no header the
// other process wrote is marked, and nothing is written past its end: the
// run marked the hit on its own bytes before it showed it, and judges every
// later header on the bytes in its slot. Every line logged names a header
// that was marked.
TEST(LiveBoardProcessTest, AStalledTerminalNeverGetsAnotherCallersMessageMarked) {
  if (!StraceWorks())
    GTEST_SKIP() << "strace is missing or may not trace here, or /proc lists no children";
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  const std::vector<size_t> hits = {3, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1027};
  const auto innocent = [&hits](std::string& f) {
    for (size_t i : hits)
      f.replace(i * msghdr::kSize, msghdr::kSize,
                msgbase_fixture::Header(static_cast<int16_t>(5000 + i), "Good Caller", "All"));
  };
  const std::vector<LiveCase> cases = {
      {"each listed sender's slot rewritten with an unlisted caller's header", innocent},
      {"cut to nothing, then unlisted callers' headers written", innocent, true},
      {"cut to two headers", [](std::string& f) { f.resize(2 * msghdr::kSize); }, true},
  };
  // The hit's line comes after a read of the header at its place where the
  // mark would come after the line, and after the size taken past the
  // mark where it comes first: each way of slowing holds one of them there.
  for (const std::string slowed : {"pread64", "%%stat"})
    for (const LiveCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", slowed: " + slowed);
      TestPty pty;
      ASSERT_TRUE(pty.ok());
      pty.FlowControlOn();
      TestBoard t;
      t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
      const std::string headers = Headers(hits);
      const std::string path = t.board + "/MSGHDR.BBS";
      t.WriteBoard("MSGHDR.BBS", headers);
      int out = -1;
      const pid_t pid = StartProgram(TWITSWAT_BIN, HeldAtEachHit(t, pty, slowed), &out);
      ASSERT_GT(pid, 0);
      // The terminal is read, so that only Ctrl-S ever stops it.
      PtyReader reader(pty, [pid] { return Ended(pid); });
      const bool marking = WaitForTheCallBeforeAHitsLine(path, pid);
      const bool stopped = marking && pty.Type("\x13");
      const bool stalled = stopped && WaitStalledWritingTo(pid, /*traced=*/true, pty.SlaveName(),
                                                           std::chrono::milliseconds(200));
      std::string changed = headers;
      c.change(changed);
      if (stalled) {
        if (c.cut_first) {
          EXPECT_EQ(::truncate(path.c_str(), 0), 0);
        }
        const int fd = ::open(path.c_str(), O_WRONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, changed.data(), changed.size(), 0),
                  static_cast<ssize_t>(changed.size()));
        if (!c.cut_first) {
          EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(changed.size())), 0);
        }
        ::close(fd);
      }
      pty.Type("\x11");
      ProcessResult r = FinishProgram(pid, out);
      reader.Join();
      ASSERT_TRUE(marking) << "the run never came to a hit's line after a mark";
      ASSERT_TRUE(stalled) << "the run was never held by the stopped terminal";
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.output, "");
      EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == changed)
          << "a header the other process wrote was changed, or the file grew";
      // The lines logged are hits from the first on, each marked before the
      // other process came: at least the one the terminal held.
      const std::string log = t.ReadBoard("TWITSWAT.LOG");
      size_t logged = 0;
      for (size_t at = log.find(" Msg: "); at != std::string::npos; at = log.find(" Msg: ", at + 1))
        ++logged;
      ASSERT_GE(logged, 1u);
      std::vector<size_t> first(hits.begin(), hits.begin() + static_cast<long>(logged));
      EXPECT_EQ(log.substr(log.find(" Msg: ")), Lines(headers, first) + "\r\n----\r\n");
    }
}

// A second run while the first holds the log (held by its stopped
// terminal) ends at once with error 5 at the log's open and changes
// nothing; the first goes on to its end and the log holds its entry alone.
// The first run is the one that creates the log.
TEST(LiveBoardProcessTest, TwoRunsAtOnce) {
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  pty.FlowControlOn();
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  const std::string headers = Headers({3, 500, 1027});
  t.WriteBoard("MSGHDR.BBS", headers);
  ProcessOptions first = Options(t);
  first.env.push_back("TERM=xterm");
  first.terminal = pty.slave();
  int out = -1;
  const pid_t pid = StartProgram(TWITSWAT_BIN, first, &out);
  ASSERT_GT(pid, 0);
  PtyReader reader(pty, [pid] { return Ended(pid); });
  // The terminal is stopped once the log is there: the run then holds it
  // while it waits at its next frame.
  bool log_made = false;
  for (int tries = 0; tries < 20000 && !Ended(pid) && !log_made; ++tries) {
    log_made = t.ExistsBoard("TWITSWAT.LOG");
    if (!log_made) ::usleep(500);
  }
  const bool stalled =
      log_made && pty.Type("\x13") &&
      WaitStalledWritingTo(pid, /*traced=*/false, pty.SlaveName(), std::chrono::milliseconds(200));
  const std::string log_before = t.ReadBoard("TWITSWAT.LOG");
  const std::string headers_before = t.ReadBoard("MSGHDR.BBS");
  ProcessResult second = RunProgram(TWITSWAT_BIN, Options(t));
  const std::string log_after = t.ReadBoard("TWITSWAT.LOG");
  const std::string headers_after = t.ReadBoard("MSGHDR.BBS");
  pty.Type("\x11");
  ProcessResult r = FinishProgram(pid, out);
  reader.Join();
  ASSERT_TRUE(stalled) << "the first run was never held by its stopped terminal";
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.output, "Runtime error 005 at 0005:0001.\r\n");
  EXPECT_EQ(log_after, log_before);
  EXPECT_TRUE(headers_after == headers_before);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(headers, {3, 500, 1027}));
  const std::string log = t.ReadBoard("TWITSWAT.LOG");
  EXPECT_EQ(log.rfind(" RA-TWITSWAT", 0), 0u) << log;
  EXPECT_EQ(log.find("Started"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find(" Msg: ")), Lines(headers, {3, 500, 1027}) + "\r\n----\r\n");
}

// Started as `twitswat <&- >&-`: the report has nowhere to go and is lost,
// but no board file takes descriptor 0 or 1, so none gets it either.
TEST(LiveBoardProcessTest, ClosedStandardDescriptorsNeverTakeABoardFile) {
  struct Case {
    const char* name;
    bool failing_log;  // the log linked to /dev/full: its first write fails
    std::string tail;  // bytes after the whole headers
    std::vector<size_t> marked;
    int status;
  } cases[] = {
      // The hits' lines reach the log once every mark is on the disk: the
      // write fails after all three were marked.
      {"a failing log", true, "", {0, 2, 4}, 101},
      {"an incomplete last record", false, std::string(100, '\x04'), {0, 2, 4}, 100},
  };
  // Names of 35 bytes: the first hit's log line fills the log's buffer.
  const std::string bad = "Bad Guy Who Signs With A Long Name.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", bad + "\r\n");
    std::string headers;
    for (int i = 0; i < 8; ++i)
      headers += Header(static_cast<int16_t>(i + 1), i % 2 == 0 && i < 6 ? bad : "Good Caller",
                        "All The Callers Of This Fine Board.");
    headers += c.tail;
    t.WriteBoard("MSGHDR.BBS", headers);
    if (c.failing_log) std::filesystem::create_symlink("/dev/full", t.board + "/TWITSWAT.LOG");
    ProcessOptions options = Options(t);
    options.closed_standard = true;
    ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(headers, c.marked))
        << "the header file holds only the marks";
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LST"), bad + "\r\n");
    if (!c.failing_log) {
      const std::string log = t.ReadBoard("TWITSWAT.LOG");
      EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
    }
  }
}

// Started with standard error closed, alone or with standard input and
// output: the duplicate stop's lines, which a run without a terminal writes
// to standard error, never reach the log, which is opened before them.
TEST(LiveBoardProcessTest, AClosedStandardErrorNeverTakesTheLog) {
  struct Case {
    const char* name;
    bool closed_standard;  // 0 and 1 closed as well
  } cases[] = {{"2 closed", false}, {"0, 1 and 2 closed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", "Twit One\r\nTwit Two\r\nTwit Two\r\n");
    const std::string headers = Header(1, "Twit One", "All");
    t.WriteBoard("MSGHDR.BBS", headers);
    ProcessOptions options = Options(t);
    options.closed_standard = c.closed_standard;
    options.closed = {2};
    ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == headers);
    const std::string log = t.ReadBoard("TWITSWAT.LOG");
    EXPECT_EQ(log.rfind(" RA-TWITSWAT", 0), 0u) << "the run opened its log: " << log;
    EXPECT_EQ(log.find("Duplicate"), std::string::npos) << log;
    EXPECT_EQ(log.find("Remove"), std::string::npos) << log;
  }
}

// A Ctrl-Z in an addressee goes into the log as text: the next run keeps
// it, and every line before it, and appends after the end.
TEST(LiveBoardProcessTest, ANameWithACtrlZLoggedTwice) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  const std::string headers = Header(1, "Twit", "Sys\x1Aop") + Header(2, "Good Caller", "All");
  t.WriteBoard("MSGHDR.BBS", headers);
  ASSERT_EQ(RunProgram(TWITSWAT_BIN, Options(t)).status, 0);
  const std::string first = t.ReadBoard("TWITSWAT.LOG");
  const std::string line = MessageLine(1, "Twit", "Sys\x1Aop");
  ASSERT_EQ(first.substr(first.size() - line.size() - 8), line + "\r\n----\r\n");
  ASSERT_EQ(RunProgram(TWITSWAT_BIN, Options(t)).status, 0);
  const std::string second = t.ReadBoard("TWITSWAT.LOG");
  EXPECT_EQ(second.substr(0, first.size()), first) << "the first run's entry is whole";
  EXPECT_EQ(second.substr(second.size() - line.size() - 8), line + "\r\n----\r\n");
  EXPECT_NE(second.find("Started", first.size()), std::string::npos);
}

// RA of 300 bytes, whose first 255 bytes name a directory that holds a board
// of its own: the run works on the board RA names, and the other stays as
// it was.
TEST(LiveBoardProcessTest, ABoardPathLongerThan255BytesIsUsedWhole) {
  TestBoard t;
  std::string other = t.board + "/";
  other += std::string(255 - other.size(), 'o');
  ASSERT_EQ(other.size(), 255u);
  const std::string board = other + "/" + std::string(300 - other.size() - 1, 'b');
  ASSERT_EQ(board.size(), 300u);
  std::filesystem::create_directories(board);
  const std::string headers = Headers({0, 2}, 4);
  for (const std::string& dir : {other, board}) {
    t.Write(dir + "/TWITSWAT.LST", "Twit\r\n");
    t.Write(dir + "/MSGHDR.BBS", headers);
  }
  ProcessOptions options = Options(t);
  options.env[0] = "RA=" + board;
  ProcessResult r = RunProgram(TWITSWAT_BIN, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(TestBoard::Read(board + "/MSGHDR.BBS") == Marked(headers, {0, 2}));
  EXPECT_TRUE(std::filesystem::exists(board + "/TWITSWAT.LOG"));
  EXPECT_TRUE(TestBoard::Read(other + "/MSGHDR.BBS") == headers) << "the other board is untouched";
  EXPECT_FALSE(std::filesystem::exists(other + "/TWITSWAT.LOG"));
}

// Makes the directory `base`/`components...` level by level with mkdirat,
// so that its path may be longer than any path the kernel takes whole, and
// writes `files` into it; false when that fails.
bool MakeDeepBoard(const std::string& base, const std::vector<std::string>& components,
                   const std::vector<std::pair<std::string, std::string>>& files) {
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& name : components) {
    if (dir < 0) return false;
    if (::mkdirat(dir, name.c_str(), 0755) != 0) {
      ::close(dir);
      return false;
    }
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = next;
  }
  if (dir < 0) return false;
  bool ok = true;
  for (const auto& [name, bytes] : files) {
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok = ok && fd >= 0 &&
         ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) ::close(fd);
  }
  ::close(dir);
  return ok;
}

// Linux takes a path of at most 4,095 bytes. A board whose list path
// (the board, "\TWITSWAT.LST") is longer ends the run before the list is
// looked for, with path not found at the list's open, status 3, whether or
// not the current directory holds a list; the headers stay as they were
// and no log is made. A board 1 byte shorter runs as any other.
TEST(LiveBoardProcessTest, ABoardPathPastTheHostsLimitIsPathNotFound) {
  struct Case {
    const char* name;
    size_t board_bytes;  // the length of RA
    bool list_in_cwd;
    int status;
  } cases[] = {
      {"the longest board that fits", 4095 - 13, false, 0},
      {"one byte longer", 4095 - 12, false, 3},
      {"over 4,096 bytes", 4200, false, 3},
      {"over 4,096 bytes, a list in the current directory", 4200, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    const std::vector<size_t> hits = {0, 2};
    const std::string headers = Headers(hits, 4);
    // Components of 200 bytes and the rest, under the test's board.
    std::vector<std::string> components;
    size_t length = t.board.size();
    while (length < c.board_bytes) {
      const size_t name = std::min<size_t>(200, c.board_bytes - length - 1);
      ASSERT_GT(name, 0u) << "no room for a last component";
      components.push_back(std::string(name, static_cast<char>('a' + components.size() % 26)));
      length += 1 + name;
    }
    ASSERT_EQ(length, c.board_bytes);
    std::string board = t.board;
    for (const std::string& name : components) board += "/" + name;
    ASSERT_TRUE(MakeDeepBoard(t.board, components,
                              {{"TWITSWAT.LST", "Twit\r\n"}, {"MSGHDR.BBS", headers}}));
    if (c.list_in_cwd) t.Write(t.cwd + "/TWITSWAT.LST", "Twit\r\n");
    ProcessOptions options = Options(t);
    options.env[0] = "RA=" + board;
    ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.status == 0 ? "" : "Runtime error 003 at 0003:0001.\r\n");
    // Read back the way the files were written: level by level.
    std::string dir = t.board;
    std::string left, log;
    {
      int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      for (const std::string& name : components) {
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
      }
      ASSERT_GE(fd, 0);
      auto read_at = [fd](const char* name) {
        std::string bytes;
        const int f = ::openat(fd, name, O_RDONLY);
        if (f < 0) return std::string("(missing)");
        char buf[4096];
        for (ssize_t n; (n = ::read(f, buf, sizeof buf)) > 0;)
          bytes.append(buf, static_cast<size_t>(n));
        ::close(f);
        return bytes;
      };
      left = read_at("MSGHDR.BBS");
      log = read_at("TWITSWAT.LOG");
      ::close(fd);
    }
    if (c.status == 0) {
      EXPECT_TRUE(left == Marked(headers, hits));
      EXPECT_NE(log.find(" Msg: "), std::string::npos) << log;
    } else {
      EXPECT_TRUE(left == headers) << "the headers are untouched";
      EXPECT_EQ(log, "(missing)") << "no log is made";
    }
    // Paths this long are past what std::filesystem takes away; rm walks
    // them level by level.
    EXPECT_EQ(std::system(("rm -rf '" + t.board + "/a'").c_str()), 0);
  }
}

}  // namespace
}  // namespace twitswat
