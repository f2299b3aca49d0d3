// The scan as the operator meets it: the built program run as a real
// process on boards on disk, its failures, and a long scan killed at random
// moments; and the companion tool as a process, with inputs that never end,
// a header file far larger than its memory, and a file it must not replace.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log/activity_log.h"
#include "tools/basetool/base_text.h"
#include "testing/asan.h"
#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/child_within.h"
#include "testing/headers.h"
#include "testing/held_lock.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using msgbase_fixture::Bytes;
using msgbase_fixture::Header;
using msgbase_fixture::Marked;
using msgbase_fixture::MessageLine;
using msgbase_fixture::NewLog;
using msgbase_fixture::RandomHeader;

ProcessOptions OptionsFor(const TestBoard& t, bool unprivileged = false) {
  ProcessOptions options = BoardRunOptions(t);
  options.unprivileged = unprivileged;
  return options;
}

// The clock's date now.
std::string Today() {
  time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  return DateText(static_cast<uint16_t>(local.tm_year + 1900),
                  static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday));
}

// A real run writes the clock's date in its log, so the expected log is
// dated with the clock read just before and just after the run: the two
// differ only for a run that crosses midnight, which may write either.
struct RunDates {
  std::string before = Today();
  std::string after;
  void RunEnded() { after = Today(); }
  std::string Log(const std::string& written, const std::string& message_lines) const {
    const std::string before_log = NewLog(message_lines, true, before);
    return written == before_log ? before_log : NewLog(message_lines, true, after);
  }
};

std::string Source(const std::string& path) {
  return TestBoard::Read(std::string(TWITSWAT_SOURCE_DIR) + "/" + path);
}

// The bundled sample board, made with the companion tool and run on: the
// listed senders' headers are marked, the same senders in another case or
// with a trailing blank are not, and the log names each hit.
TEST(MsgbaseProcessTest, SampleBoardRun) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", Source("sample/TWITSWAT.LST"));
  ProcessOptions make;
  make.args = {"make", std::string(TWITSWAT_SOURCE_DIR) + "/sample/board.txt",
               t.board + "/MSGHDR.BBS"};
  ASSERT_EQ(RunProgram(MSGBASE_BIN, make).status, 0);
  const std::string before = t.ReadBoard("MSGHDR.BBS");

  std::vector<MSGHDRRECORD> headers;
  std::string error;
  ASSERT_TRUE(base_text::ParseDescription(Source("sample/board.txt"), &headers, &error)) << error;
  ASSERT_EQ(before.size(), headers.size() * msghdr::kSize);

  RunDates dates;
  ProcessResult r = RunProgram(TWITSWAT_BIN, OptionsFor(t));
  dates.RunEnded();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  // Joe Troll, Spam King (one of them numbered -32000) and J\x81rgen L\x84rm.
  const std::vector<size_t> hits = {2, 4, 6, 9, 14, 16, 18};
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Marked(before, hits));
  std::string lines;
  for (size_t i : hits)
    lines += MessageLine(headers[i].MSGNUM(), headers[i].WHOFROM(), headers[i].WHOTO());
  EXPECT_NE(lines.find(" Msg: -32000 From: Spam King --> All.\r\n"), std::string::npos);
  EXPECT_NE(lines.find("J\x81rgen L\x84rm"), std::string::npos);
  const std::string log = t.ReadBoard("TWITSWAT.LOG");
  EXPECT_EQ(log, dates.Log(log, lines));
}

// Random bytes in every field, the board files in lower case.
TEST(MsgbaseProcessTest, RandomHeadersRealRun) {
  std::mt19937 rng(99);
  std::string headers, lines;
  std::vector<size_t> hits;
  for (size_t i = 0; i < 3000; ++i) {
    const bool hit = rng() % 3 == 0;
    const auto number = static_cast<int16_t>(rng());
    MSGHDRRECORD h = RandomHeader(rng, number, hit ? "Pest" : (rng() % 2 ? "pest" : "Pest "),
                                  "Victim", static_cast<uint8_t>(rng()));
    headers += Bytes(h);
    if (hit) {
      hits.push_back(i);
      lines += MessageLine(number, "Pest", "Victim");
    }
  }
  TestBoard t;
  t.WriteBoard("twitswat.lst", "Pest\r\n");
  t.WriteBoard("msghdr.bbs", headers);
  RunDates dates;
  ProcessResult r = RunProgram(TWITSWAT_BIN, OptionsFor(t));
  dates.RunEnded();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(t.ReadBoard("msghdr.bbs") == Marked(headers, hits));
  EXPECT_FALSE(t.ExistsBoard("MSGHDR.BBS"));
  const std::string log = t.ReadBoard("TWITSWAT.LOG");
  EXPECT_EQ(log, dates.Log(log, lines));
}

TEST(MsgbaseProcessTest, MissingHeaderFileIsFileNotFound) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  ProcessResult r = RunProgram(TWITSWAT_BIN, OptionsFor(t));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "Runtime error 002 at 0004:0001.\r\n");
  EXPECT_FALSE(t.ExistsBoard("MSGHDR.BBS"));
  EXPECT_FALSE(t.ExistsBoard("msghdr.bbs"));
}

TEST(MsgbaseProcessTest, ReadOnlyHeaderFileIsAccessDenied) {
  TestBoard t;
  std::mt19937 rng(3);
  const std::string headers =
      Bytes(RandomHeader(rng, 1, "Twit", "All", 0)) + Bytes(RandomHeader(rng, 2, "Twit", "Bob", 0));
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", headers);
  // Root opens any file for writing: the run goes as an ordinary user, who
  // may reach and write everything but the header file.
  const std::filesystem::path root = std::filesystem::path(t.board).parent_path();
  for (const std::string& dir : {root.string(), t.board, t.cwd})
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((t.board + "/TWITSWAT.LST").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((t.board + "/MSGHDR.BBS").c_str(), 0444), 0);
  ProcessResult r = RunProgram(TWITSWAT_BIN, OptionsFor(t, /*unprivileged=*/true));
  if (r.status == 125) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.output, "Runtime error 005 at 0004:0001.\r\n");
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
}

// A long scan with many hits killed at random moments: every header is
// either as it was or differs in its attribute byte alone, which is then 1;
// the marked headers are the first hits, in file order; and a later run
// finishes the job.
TEST(MsgbaseProcessTest, KilledScanLeavesEveryHeaderWholeOrMarked) {
  const size_t kRecords = 150000;
  std::mt19937 rng(4242);
  std::string original;
  original.reserve(kRecords * msghdr::kSize);
  std::vector<size_t> hits;
  for (size_t i = 0; i < kRecords; ++i) {
    const bool hit = rng() % 10 < 3;
    uint8_t attr = static_cast<uint8_t>(rng());
    if (attr == 1) attr = 0;  // so that a marked hit always shows
    original += Bytes(
        RandomHeader(rng, static_cast<int16_t>(i), hit ? "Pest" : "Good Caller", "All", attr));
    if (hit) hits.push_back(i);
  }

  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Pest\r\n");

  // One whole run first, to learn how long a scan lasts here; the kills
  // are spread over that time.
  t.WriteBoard("MSGHDR.BBS", original);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(TWITSWAT_BIN, OptionsFor(t)).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(original, hits));

  int mid_scan = 0;
  for (int kill = 0; kill < 5; ++kill) {
    t.WriteBoard("MSGHDR.BBS", original);
    std::filesystem::remove(t.board + "/TWITSWAT.LOG");
    const auto delay = whole * (5 + rng() % 90) / 100;
    int out_fd = -1;
    pid_t pid = StartProgram(TWITSWAT_BIN, OptionsFor(t), &out_fd);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ProcessResult r = FinishProgram(pid, out_fd);
    const std::string now = t.ReadBoard("MSGHDR.BBS");
    ASSERT_EQ(now.size(), original.size());
    size_t marked = 0;
    bool whole_or_marked = true, prefix = true;
    for (size_t i = 0, h = 0; i < kRecords; ++i) {
      const bool is_hit = h < hits.size() && hits[h] == i;
      if (is_hit) ++h;
      const size_t at = i * msghdr::kSize;
      const bool changed = now[at + msghdr::kMSGATTR] != original[at + msghdr::kMSGATTR];
      for (size_t k = 0; k < msghdr::kSize; ++k)
        if (k != msghdr::kMSGATTR && now[at + k] != original[at + k]) whole_or_marked = false;
      if (changed && (!is_hit || now[at + msghdr::kMSGATTR] != '\x01')) whole_or_marked = false;
      if (changed && marked + 1 != h) prefix = false;  // a hit marked after one left out
      if (changed) ++marked;
    }
    SCOPED_TRACE("kill " + std::to_string(kill) + ": " + std::to_string(marked) + " of " +
                 std::to_string(hits.size()) + " hits marked, status " + std::to_string(r.status));
    EXPECT_TRUE(whole_or_marked);
    EXPECT_TRUE(prefix);
    if (r.status == 128 + SIGKILL && marked > 0 && marked < hits.size()) ++mid_scan;
    if (r.status == 0) {
      EXPECT_EQ(marked, hits.size());
    }
  }
  EXPECT_GT(mid_scan, 0);

  // The next run marks the rest.
  ASSERT_EQ(RunProgram(TWITSWAT_BIN, OptionsFor(t)).status, 0);
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(original, hits));
}

// The built tool with `args`, its error output taken as its output (and its
// standard output too, unless `drop_output`), ended by `timeout` after 60 s
// (status 124) so that a tool that reads for ever fails the test rather than
// hanging it, and held to `limit_mb` of address space when that is not 0.
ProcessResult RunTool(std::vector<std::string> args, int limit_mb, bool drop_output = false) {
  std::string script;
  if (limit_mb > 0) script = "ulimit -v " + std::to_string(limit_mb * 1024) + " && ";
  script += "exec timeout 60 \"$0\" \"$@\" 2>&1";
  if (drop_output) script += " >/dev/null";
  ProcessOptions options;
  options.prefix = {"/bin/sh", "-c", script};
  options.args = std::move(args);
  return RunProgram(MSGBASE_BIN, options);
}

// A device or a FIFO that never ends is refused at once, with one line and
// status 1, by every command; nothing is read from it, nothing is written.
TEST(MsgbaseProcessTest, ToolRefusesInputsThatNeverEnd) {
#ifdef TWITSWAT_UNDER_ASAN
  const int limit_mb = 0;  // an address-space limit does not work with the shadow memory
#else
  const int limit_mb = 256;  // a tool that reads /dev/zero whole runs out of it soon
#endif
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", msgbase_fixture::Header(1, "Twit", "All"));
  const std::string fifo = t.board + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string base = t.board + "/MSGHDR.BBS", list = t.board + "/TWITSWAT.LST";
  const std::vector<std::vector<std::string>> cases = {
      {"list", "/dev/zero"},          {"list", fifo},
      {"preview", "/dev/zero", list}, {"preview", base, "/dev/zero"},
      {"preview", base, fifo},        {"make", "/dev/zero", t.board + "/new.bbs"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2 % args.size()]);
    ProcessResult r = RunTool(args, limit_mb);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(": not a regular file"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
  }
  EXPECT_FALSE(t.ExistsBoard("new.bbs"));
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), msgbase_fixture::Header(1, "Twit", "All"));
}

// A sparse header file of 600 MB, an incomplete record at its end, listed
// and previewed in 128 MB of address space, and a description of 1 GB that
// does not fit: one line and a status, never an abort.
TEST(MsgbaseProcessTest, ToolStreamsAHeaderFileLargerThanItsMemory) {
#ifdef TWITSWAT_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer's shadow memory";
#else
  TestBoard t;
  const uint64_t records = 3200000;  // 598,400,000 bytes
  const std::string base = t.board + "/MSGHDR.BBS";
  t.WriteBoard("MSGHDR.BBS", "");
  ASSERT_EQ(::truncate(base.c_str(), static_cast<off_t>(records * msghdr::kSize + 100)), 0);
  t.WriteBoard("TWITSWAT.LST", "Joe\r\n");
  const std::string tail = "msgbase: " + base +
                           ": incomplete last record (100 of 187 bytes at offset 598400000); a "
                           "run stops there with error 100\n";

  ProcessResult listed = RunTool({"list", base}, 128, /*drop_output=*/true);
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.output, tail);

  ProcessResult previewed = RunTool({"preview", base, t.board + "/TWITSWAT.LST"}, 128);
  EXPECT_EQ(previewed.status, 1);
  EXPECT_EQ(previewed.output, "1 name(s) loaded from " + t.board + "/TWITSWAT.LST\n" +
                                  "0 of 3200000 header(s) would be marked.\n" + tail);

  // A description is read a line at a time: a line of 1 GB is refused as
  // soon as it is longer than a header line can be, and a comment line of
  // 1 GB is read past, both in the same 128 MB.
  const std::string description = t.board + "/board.txt";
  t.Write(description, "");
  ASSERT_EQ(::truncate(description.c_str(), off_t{1} << 30), 0);
  ProcessResult made = RunTool({"make", description, t.board + "/new.bbs"}, 128);
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.output, "msgbase: " + description +
                             ": line 1: longer than any header line can be (664 bytes)\n");
  EXPECT_FALSE(t.ExistsBoard("new.bbs"));

  t.Write(description, "#");
  ASSERT_EQ(::truncate(description.c_str(), off_t{1} << 30), 0);
  {
    std::ofstream more(description, std::ios::binary | std::ios::app);
    more << "\n1|Joe|All|0|after the comment\n";
  }
  ProcessResult commented = RunTool({"make", description, t.board + "/new.bbs"}, 128);
  EXPECT_EQ(commented.status, 0) << commented.output;
  EXPECT_EQ(commented.output, "");
  EXPECT_EQ(std::filesystem::file_size(t.board + "/new.bbs"), msghdr::kSize);
#endif
}

// Many short lines: their headers go to the file as they are read, so
// 800,000 headers (150 MB of them) are made in 128 MB of address space.
TEST(MsgbaseProcessTest, ToolMakesMoreHeadersThanItsMemoryHolds) {
#ifdef TWITSWAT_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer's shadow memory";
#else
  TestBoard t;
  const std::string description = t.board + "/board.txt";
  const size_t lines = 800000;
  {
    std::ofstream out(description, std::ios::binary);
    for (size_t i = 0; i < lines; ++i) out << (i % 30000) << "|Joe|All|0|s\n";
  }
  ProcessResult made = RunTool({"make", description, t.board + "/new.bbs"}, 128);
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(made.output, "");
  EXPECT_EQ(std::filesystem::file_size(t.board + "/new.bbs"), lines * msghdr::kSize);
#endif
}

// An existing header file is kept unless --force is given; with it, the
// file is replaced whole and nothing else is left beside it.
TEST(MsgbaseProcessTest, ToolReplacesAHeaderFileOnlyWithForce) {
  TestBoard t;
  const std::string base = t.board + "/MSGHDR.BBS";
  const std::string original = msgbase_fixture::Header(1, "Twit", "All");
  t.WriteBoard("MSGHDR.BBS", original);
  const std::string description = std::string(TWITSWAT_SOURCE_DIR) + "/sample/board.txt";

  ProcessResult refused = RunTool({"make", description, base}, 0);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output,
            "msgbase: " + base + ": exists; not replaced (give --force to replace it)\n");
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), original);

  ProcessResult forced = RunTool({"make", "--force", description, base}, 0);
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.output, "");
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  ASSERT_TRUE(base_text::ParseDescription(Source("sample/board.txt"), &headers, &error)) << error;
  std::string expected;
  for (const MSGHDRRECORD& h : headers) expected += Bytes(h);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), expected);
  // The header file and its lock file, nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.board),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_TRUE(t.ExistsBoard("MSGINFO.BBS"));
}

}  // namespace
}  // namespace twitswat

namespace twitswat {
namespace {

// What `msgbase check` says of the log while another run holds its lock,
// the check run plainly, from a pid namespace of its own (as from a
// container), and on a board on overlayfs (a private mount namespace in a
// child, the lock held there too): the kernel's lock table answers each
// time, never "no run holds it". The last two need root and unshare, and
// are skipped without them.
TEST(MsgbaseProcessTest, CheckSeesARunsLockFromAPidNamespaceAndOnOverlayfs) {
  enum class Where { kPlain, kPidNamespace, kOverlayfs };
  std::string not_run;
  for (Where where : {Where::kPlain, Where::kPidNamespace, Where::kOverlayfs}) {
    const char* what = where == Where::kPlain          ? "plain"
                       : where == Where::kPidNamespace ? "from a pid namespace"
                                                       : "on overlayfs";
    SCOPED_TRACE(what);
    if (where != Where::kPlain && ::geteuid() != 0) {
      not_run += std::string(not_run.empty() ? "" : "; ") + what + ": needs root";
      continue;
    }
    TestBoard t;
    const std::string root = std::filesystem::path(t.board).parent_path().string();
    // The check's status: 3 when it said the run's lock is held, 0 when
    // it said free, 4 when it could not tell, 125 when the place could
    // not be set up.
    const auto check = [&](const std::string& board) {
      std::ofstream(board + "/TWITSWAT.LST") << "Twit\r\n";
      std::ofstream(board + "/MSGHDR.BBS") << Header(1, "Twit", "All");
      std::ofstream(board + "/TWITSWAT.LOG") << "";
      HeldLock other_run(board + "/TWITSWAT.LOG");
      if (!other_run.held()) return 125;
      ProcessOptions options;
      options.env = {"RA=" + board};
      options.cwd = root;
      options.args = {"check"};
      if (where == Where::kPidNamespace)
        options.prefix = {"unshare", "--pid", "--fork", "--mount-proc"};
      const ProcessResult r = RunProgram(MSGBASE_BIN, options);
      if (r.output.find("fail: a run holds the log ") != std::string::npos) return 3;
      if (r.output.find("no run holds it now") != std::string::npos) return 0;
      if (r.output.find("cannot be told") != std::string::npos) return 4;
      return 125;
    };
    std::optional<int> said;
    if (where != Where::kOverlayfs) {
      said = check(t.board);
    } else {
      said = InChildWithin(60, [&] {
        for (const char* dir : {"/lower", "/upper", "/work", "/merged"})
          std::filesystem::create_directory(root + dir);
        const std::string options =
            "lowerdir=" + root + "/lower,upperdir=" + root + "/upper,workdir=" + root + "/work";
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("overlay", (root + "/merged").c_str(), "overlay", 0, options.c_str()) != 0)
          return 125;
        return check(root + "/merged");
      });
    }
    ASSERT_TRUE(said.has_value()) << "the check did not end";
    if (*said == 125 && where != Where::kPlain) {
      not_run += std::string(not_run.empty() ? "" : "; ") + what + ": cannot be set up here";
      continue;
    }
    EXPECT_EQ(*said, 3) << "3: held, 0: said free, 4: could not tell";
  }
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

}  // namespace
}  // namespace twitswat
