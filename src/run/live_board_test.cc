// The built program as a real process on a live board: another process
// changing and cutting the header file while a run waits on a mark (the
// run's fresh read of its first hit slowed by strace, so the moment is
// certain), two runs at once, standard descriptors closed, an addressee
// holding a Ctrl-Z logged by two runs, and a board path of 300 bytes whose
// first 255 name another board. A case whose tool is missing is skipped,
// with the reason.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/board.h"
#include "testing/headers.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using msgbase_fixture::Header;
using msgbase_fixture::Marked;
using msgbase_fixture::MessageLine;

constexpr size_t kRecords = 1030;  // more than one read-ahead block

// Headers from "Good Caller" but for the records in `hits`, from "Twit".
std::string Headers(const std::vector<size_t>& hits, size_t records = kRecords) {
  std::string all;
  for (size_t i = 0; i < records; ++i) {
    bool hit = false;
    for (size_t h : hits) hit = hit || h == i;
    all += Header(static_cast<int16_t>(i + 1), hit ? "Twit" : "Good Caller", "All");
  }
  return all;
}

std::string Lines(const std::string& headers, const std::vector<size_t>& hits) {
  std::string lines;
  for (size_t i : hits) {
    const MSGHDRRECORD r = msgbase_fixture::RecordAt(headers, i);
    lines += MessageLine(r.MSGNUM(), r.WHOFROM(), r.WHOTO());
  }
  return lines;
}

// strace can slow a call here, and /proc tells a process's children (the
// way to find the traced run).
bool StraceWorks() {
  const std::string children = "/proc/" + std::to_string(::getpid()) + "/task/" +
                               std::to_string(::getpid()) + "/children";
  return std::filesystem::exists(children) &&
         std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

ProcessOptions Options(const TestBoard& t) {
  ProcessOptions options;
  options.env = {"RA=" + t.board, "ASAN_OPTIONS=detect_leaks=0"};
  options.cwd = t.cwd;
  return options;
}

// The run is slowed at the fresh read of its first hit for `seconds`.
void SlowFirstFreshRead(ProcessOptions& options, const TestBoard& t, int seconds) {
  options.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", t.board + "/MSGHDR.BBS", "-e",
                    "inject=pread64:delay_enter=" + std::to_string(seconds * 1000000) + ":when=1"};
}

// Waits until the program started under strace as `tracer` has read ahead
// in the header file (its file position there has moved), that is, until it
// waits at the slowed fresh read. False when that does not come.
bool WaitForTheReadAhead(pid_t tracer, const std::string& headers_path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" +
                           std::to_string(tracer) + "/children");
    pid_t pid = 0;
    if (children >> pid) {
      const std::string proc = "/proc/" + std::to_string(pid);
      std::error_code ec;
      for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        if (std::filesystem::read_symlink(fd.path(), ec) != headers_path) continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long pos = 0;
        if (info >> key >> pos && key == "pos:" && pos > 0) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct LiveCase {
  const char* name;
  std::vector<size_t> hits;
  std::function<void(std::string& file)> change;  // what the other process does
  std::vector<size_t> marked;
};

// The other process rewrites byte 100 of every header and the subject of
// header 500, or cuts the file to two headers, while the run waits on its
// first mark. Its bytes stay; nothing is written past the end.
TEST(LiveBoardProcessTest, AnotherProcessChangesOrCutsTheHeaderFileDuringARun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here, or /proc lists no children";
  const std::vector<LiveCase> cases = {
      {"changed",
       {3, 500},
       [](std::string& f) {
         for (size_t i = 0; i < kRecords; ++i) f[i * msghdr::kSize + 100] = 'Z';
         f.replace(500 * msghdr::kSize + msghdr::kSUBJECT, 6, "\x05Other");
       },
       {3, 500}},
      {"cut", {500, 700}, [](std::string& f) { f.resize(2 * msghdr::kSize); }, {}},
  };
  for (const LiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", Headers(c.hits));
    ProcessOptions options = Options(t);
    SlowFirstFreshRead(options, t, 3);
    int out = -1;
    const pid_t pid = StartProgram(TWITSWAT_BIN, options, &out);
    ASSERT_GT(pid, 0);
    const bool waiting = WaitForTheReadAhead(pid, t.board + "/MSGHDR.BBS");
    std::string changed = Headers(c.hits);
    c.change(changed);
    if (waiting) t.WriteBoard("MSGHDR.BBS", changed);
    ProcessResult r = FinishProgram(pid, out);
    ASSERT_TRUE(waiting) << "the run never read ahead";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(changed, c.marked));
    const std::string log = t.ReadBoard("TWITSWAT.LOG");
    const std::string lines = Lines(changed, c.marked);
    EXPECT_EQ(log.substr(log.size() - lines.size() - 8), lines + "\r\n----\r\n");
    EXPECT_EQ(log.find(" Msg: "), lines.empty() ? std::string::npos : log.size() - lines.size() - 8);
  }
}

// A second run while the first holds the log ends at once with error 5 at
// the log's open and changes nothing; the first goes on to its end and the
// log holds its entry alone. The first run is the one that creates the log.
TEST(LiveBoardProcessTest, TwoRunsAtOnce) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here, or /proc lists no children";
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  const std::string headers = Headers({3, 500, 1027});
  t.WriteBoard("MSGHDR.BBS", headers);
  ProcessOptions first = Options(t);
  SlowFirstFreshRead(first, t, 3);
  int out = -1;
  const pid_t pid = StartProgram(TWITSWAT_BIN, first, &out);
  ASSERT_GT(pid, 0);
  const bool waiting = WaitForTheReadAhead(pid, t.board + "/MSGHDR.BBS");
  const std::string log_before = t.ReadBoard("TWITSWAT.LOG");
  const std::string headers_before = t.ReadBoard("MSGHDR.BBS");
  ProcessResult second = RunProgram(TWITSWAT_BIN, Options(t));
  const std::string log_after = t.ReadBoard("TWITSWAT.LOG");
  const std::string headers_after = t.ReadBoard("MSGHDR.BBS");
  ProcessResult r = FinishProgram(pid, out);
  ASSERT_TRUE(waiting) << "the first run never read ahead";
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
    bool failing_log;    // the log linked to /dev/full: its first write fails
    std::string tail;    // bytes after the whole headers
    std::vector<size_t> marked;
    int status;
  } cases[] = {
      // The second hit's line fills the buffer; the write fails before
      // that header is marked.
      {"a failing log", true, "", {0}, 101},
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

}  // namespace
}  // namespace twitswat
