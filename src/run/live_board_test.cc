// The built program as a real process on a live board: another process
// changing and cutting the header file while a run waits on a mark (the
// run's fresh read of its first hit slowed by strace, so the moment is
// certain), the file cut after a hit's fresh read has returned and before
// its mark (the run held there by strace), two runs at once, standard
// descriptors closed, an addressee holding a Ctrl-Z logged by two runs, a
// board path of 300 bytes whose first 255 name another board, and board
// paths at and past the host's limit. A case whose tool is missing is
// skipped, with the reason.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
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

// The run is held just after the `nth` fresh read (pread64) of the header
// file has returned, for `seconds`.
void HoldAfterFreshRead(ProcessOptions& options, const std::string& headers_path, int nth,
                        int seconds) {
  options.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", headers_path, "-e",
                    "inject=pread64:delay_exit=" + std::to_string(seconds * 1000000) +
                        ":when=" + std::to_string(nth)};
}

bool InReadOf(pid_t tracer, long long offset);

// Waits until the program started under strace as `tracer` is held in a
// pread64 of byte `offset` of a file: /proc tells the system call a stopped
// process is in, and its arguments. The tracer stops the call on its way
// in as well, for a moment: only a stop that lasts 200 ms is the hold
// after it returned. False when that does not come.
bool WaitHeldInReadOf(pid_t tracer, long long offset) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto since = std::chrono::steady_clock::time_point::max();
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (InReadOf(tracer, offset)) {
      if (since == std::chrono::steady_clock::time_point::max()) since = now;
      if (now - since >= std::chrono::milliseconds(200)) return true;
    } else {
      since = std::chrono::steady_clock::time_point::max();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Whether the traced program is in a pread64 of byte `offset` just now.
bool InReadOf(pid_t tracer, long long offset) {
  {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" +
                           std::to_string(tracer) + "/children");
    pid_t pid = 0;
    if (children >> pid) {
      std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
      long number = -1;
      unsigned long long args[4] = {};
      if (call >> number >> std::hex >> args[0] >> args[1] >> args[2] >> args[3] &&
          number == SYS_pread64 && static_cast<long long>(args[3]) == offset)
        return true;
    }
  }
  return false;
}

// A board of its own in `parent` (a directory on the file system to test).
struct BoardIn {
  explicit BoardIn(const std::string& parent) {
    std::string tmpl = parent + "/twitswat-test-XXXXXX";
    root = ::mkdtemp(tmpl.data());
    board = root + "/board";
    cwd = root + "/cwd";
    std::filesystem::create_directories(board);
    std::filesystem::create_directories(cwd);
  }
  ~BoardIn() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root, board, cwd;
};

// Another program cuts the header file after a hit's fresh read has
// returned and before its mark (the moment the old one-byte write could
// extend the file again): at a page boundary, so the hit's page goes, and
// inside the hit's page. The base is then exactly the cut size, the hit
// shown and logged but unmarked, and a later write past the end shows a 0
// where the hit's attribute was. On the test's temporary directory and on
// a tmpfs (/dev/shm), where a byte stored past the end once showed up.
TEST(LiveBoardProcessTest, ACutBetweenAHitsFreshReadAndItsMarkNeverRegrowsTheBase) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here, or /proc lists no children";
  constexpr size_t kBase = 5000;
  struct Case {
    const char* name;
    size_t hit;      // the header held after its fresh read
    size_t cut_to;   // headers left by the cut
  } cases[] = {
      // 4096 headers are 187 pages: the cut is on a page boundary, and the
      // hit's page is gone.
      {"at a page boundary", 4100, 4096},
      // The hit's page is the one the cut ends in.
      {"inside the hit's page", 4102, 4100},
  };
  std::vector<std::string> places = {std::filesystem::temp_directory_path().string()};
  struct statfs fs{};
  const bool tmpfs = ::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
                     ::access("/dev/shm", W_OK) == 0;
  if (tmpfs) places.push_back("/dev/shm");
  for (const std::string& place : places) {
    for (const Case& c : cases) {
      SCOPED_TRACE(place + ", " + c.name);
      BoardIn b(place);
      const std::string headers_path = b.board + "/MSGHDR.BBS";
      const std::vector<size_t> hits = {10, c.hit, 4500};
      const std::string headers = Headers(hits, kBase);
      std::ofstream(b.board + "/TWITSWAT.LST", std::ios::binary) << "Twit\r\n";
      std::ofstream(headers_path, std::ios::binary) << headers;
      ProcessOptions options;
      options.env = {"RA=" + b.board, "ASAN_OPTIONS=detect_leaks=0"};
      options.cwd = b.cwd;
      HoldAfterFreshRead(options, headers_path, 2, 2);
      int out = -1;
      const pid_t pid = StartProgram(TWITSWAT_BIN, options, &out);
      ASSERT_GT(pid, 0);
      const bool held =
          WaitHeldInReadOf(pid, static_cast<long long>(c.hit * msghdr::kSize));
      const off_t cut = static_cast<off_t>(c.cut_to * msghdr::kSize);
      if (held) {
        EXPECT_EQ(::truncate(headers_path.c_str(), cut), 0);
      }
      ProcessResult r = FinishProgram(pid, out);
      ASSERT_TRUE(held) << "the run was never held after the hit's fresh read";
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.output, "");
      std::string expected = Marked(headers, {10});
      expected.resize(static_cast<size_t>(cut));
      const std::string left = TestBoard::Read(headers_path);
      EXPECT_EQ(left.size(), static_cast<size_t>(cut)) << "the base is the cut size";
      EXPECT_TRUE(left == expected) << "no header past the cut, only the first hit marked";
      const std::string log = TestBoard::Read(b.board + "/TWITSWAT.LOG");
      EXPECT_EQ(log.substr(log.find(" Msg: ")), Lines(headers, {10, c.hit}) + "\r\n----\r\n")
          << "the held hit was shown and logged before its header went";
      // The board writes past the end: where the hit's attribute was, a 0.
      const int fd = ::open(headers_path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "Z", 1, static_cast<off_t>(kBase * msghdr::kSize)), 1);
      ::close(fd);
      const std::string grown = TestBoard::Read(headers_path);
      EXPECT_EQ(grown.at(c.hit * msghdr::kSize + msghdr::kMSGATTR), '\0');
    }
  }
  if (!tmpfs) GTEST_SKIP() << "ran on the temporary directory only: /dev/shm is no writable tmpfs here";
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
        for (ssize_t n; (n = ::read(f, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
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
