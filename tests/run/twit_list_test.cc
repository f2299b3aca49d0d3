#include "twits/twit_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "platform/console/console.h"
#include "platform/runtime/services.h"
#include "platform/values/stop.h"
#include "run/run.h"
#include "testing/asan.h"
#include "testing/board.h"
#include "testing/child_within.h"
#include "testing/forwarding_files.h"
#include "testing/headers.h"
#include "testing/heap.h"
#include "testing/process.h"
#include "testing/stop.h"
#include "testing/tree.h"

namespace twitswat {
namespace {

const std::string kReading = " \xFE Reading the TWITSWAT.LST control file. ";
const std::string kPanic = " \xFE Panic! Duplicate 'Twit' in TWITSWAT.LST";

std::string Remove(const std::string& name) { return " \xFE Please Remove " + name + "!"; }
std::string Identified(size_t n) { return " \xFE " + std::to_string(n) + " twits identified!"; }

// The screen's rows from `first` to `last`, back to back: a line that
// wrapped reads as one piece.
std::string Rows(const ScreenModel& screen, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) text += screen.Row(row);
  return text;
}

std::string Padded(const std::string& line) {
  return line + std::string(80 - line.size() % 80, ' ');
}

// FETCH_TWIT_LIST on its own, on the whole screen, with the list in the
// board directory.

// The run's pieces the stage works on.
struct ListRun {
  std::string RA_PATH;
  NameTree NAMES;
  uint64_t NO_OF_TWITS = 0;
};

struct Loaded {
  int status = -1;  // -1: returned; otherwise the status of the stop
  std::vector<std::string> names;
  uint64_t count = 0;
  ScreenModel screen;
  int height = 0;  // BalancedHeight: -1 when out of balance
};

Loaded Load(const std::string& list) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", list);
  Console console(t.host->clock, t.host->break_signal, nullptr);
  Services services(t.host->host(), console);
  ListRun run;
  run.RA_PATH = t.board;
  console.SetUp();
  Loaded out;
  const std::optional<Stop> stop =
      StopOf([&] { FETCH_TWIT_LIST(services, run.RA_PATH, run.NAMES, run.NO_OF_TWITS); });
  if (stop) out.status = stop->status;
  out.names = InOrder(run.NAMES.FIRST());
  out.count = run.NO_OF_TWITS;
  out.screen = console.screen();
  out.height = BalancedHeight(run.NAMES.FIRST());
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());  // unsigned bytes, a prefix first
  return names;
}

struct LoadCase {
  std::string what;
  std::string list;
  std::vector<std::string> names;  // every name in the tree
};

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases = {
      {"CR LF", "Ann\r\nBob\r\nCy\r\n", {"Ann", "Bob", "Cy"}},
      {"bare LF: the whole file is the first line", "Ann\nBob\nCy\n", {"Ann\nBob\nCy\n"}},
      {"CR alone", "Ann\rBob\rCy", {"Ann", "Bob", "Cy"}},
      {"an empty file is the empty name", "", {""}},
      {"Ctrl-Z first is the empty name",
       "\x1A"
       "Ann\r\nBob\r\n",
       {""}},
      {"Ctrl-Z in the middle ends the data",
       "Cy\r\nBob\r\nA\x1A"
       "nn\r\nDee\r\n",
       {"A", "Bob", "Cy"}},
      {"no line end after the last name", "Bob\r\nAnn", {"Ann", "Bob"}},
      {"an empty first line is a name", "\r\nBob\r\nAnn\r\n", {"", "Ann", "Bob"}},
      {"blank lines after the first neither count nor stop",
       "Bob\r\n\r\n\r\nAnn\r\n\r\n\r\n\r\n",
       {"Ann", "Bob"}},
      {"a 255-byte name", std::string(255, 'x') + "\r\nAnn\r\n", {"Ann", std::string(255, 'x')}},
      {"a 256-byte line loads as its first 255 bytes",
       "Ann\r\n" + std::string(255, 'y') + "Z\r\nBob\r\n",
       {"Ann", "Bob", std::string(255, 'y')}},
      {"names differing only in case or a trailing blank",
       "Joe Bloggs\r\njoe bloggs\r\nJoe Bloggs \r\nJOE BLOGGS\r\n Joe Bloggs\r\n",
       {" Joe Bloggs", "JOE BLOGGS", "Joe Bloggs", "Joe Bloggs ", "joe bloggs"}},
  };

  // Every byte value but CR and Ctrl-Z: each alone, and all of them in one
  // 254-byte name. A LF that does not follow a CR is a byte of its name.
  LoadCase bytes{"bytes 0x00 to 0xFF in names", "", {}};
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != 0x0D && b != 0x1A) all += static_cast<char>(b);
  bytes.list = all + "\r\n";
  bytes.names.push_back(all);
  for (char c : all) {
    bytes.list += std::string(1, c) + "\r\n";
    bytes.names.push_back(std::string(1, c));
  }
  cases.push_back(bytes);

  // More names than a byte can count.
  LoadCase many{"300 names", "", {}};
  for (int i = 0; i < 300; ++i) many.names.push_back("Caller " + std::to_string(i * 7919 % 300));
  for (const std::string& name : many.names) many.list += name + "\r\n";
  cases.push_back(many);
  return cases;
}

TEST(TwitListTest, LoadsEveryNameOfTheListAndShowsTheTrueCount) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.what);
    Loaded got = Load(c.list);
    EXPECT_EQ(got.status, -1);
    EXPECT_EQ(got.names, Sorted(c.names));  // in order, so the tree is ordered too
    EXPECT_EQ(got.count, c.names.size());
    // Whatever the order of the list, the tree is balanced.
    EXPECT_GT(got.height, 0);
    EXPECT_LE(got.height, AvlHeightBound(c.names.size()));
    EXPECT_EQ(Rows(got.screen, 1, 2), Padded(kReading) + Padded(Identified(c.names.size())));
  }
}

TEST(TwitListTest, ThreeHundredNamesAreThreeHundredTwits) {
  std::string list;
  for (int i = 0; i < 300; ++i) list += "Caller " + std::to_string(i) + "\r\n";
  Loaded got = Load(list);
  EXPECT_EQ(got.screen.Row(2), Padded(" \xFE 300 twits identified!"));
}

TEST(TwitListTest, TheCopyInTheCurrentDirectoryIsReadFirst) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Board Copy\r\n");
  t.Write(t.cwd + "/TWITSWAT.LST", "Here\r\nAnd Here\r\n");
  Console console(t.host->clock, t.host->break_signal, nullptr);
  Services services(t.host->host(), console);
  ListRun run;
  run.RA_PATH = t.board;
  console.SetUp();
  FETCH_TWIT_LIST(services, run.RA_PATH, run.NAMES, run.NO_OF_TWITS);
  EXPECT_EQ(InOrder(run.NAMES.FIRST()), (std::vector<std::string>{"And Here", "Here"}));
}

// One header of MSGHDR.BBS from `sender`.
std::string Header(int16_t number, std::string_view sender, uint8_t attr) {
  return msgbase_fixture::Bytes(msgbase_fixture::HeaderOver([](size_t k) { return k * 31 + 7; },
                                                            number, sender, "All", attr));
}

struct DuplicateCase {
  const char* what;
  std::string list;
  std::string duplicate;
};

TEST(TwitListTest, ADuplicateStopsTheRunWithItsMessageAndNothingAfterIt) {
  const DuplicateCase cases[] = {
      {"a duplicate of the first line", "Ann\r\nBob\r\nAnn\r\nCy\r\n", "Ann"},
      {"a duplicate further down", "Ann\r\nBob\r\nbob\r\nBob \r\nCy\r\nBob\r\nDee\r\n", "Bob"},
      {"a duplicate on the last line, without a line end", "Cy\r\nAnn\r\nBob\r\nAnn", "Ann"},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", c.list);
    const std::string headers = Header(1, c.duplicate, 0) + Header(2, "Cy", 0x20);
    t.WriteBoard("MSGHDR.BBS", headers);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.host->standard_output.text, "");
    // The output window stays set and the cursor stays below the message.
    EXPECT_EQ(r.window_left, 5);
    EXPECT_EQ(r.window_top, 9);
    EXPECT_EQ(r.window_right, 70);
    EXPECT_EQ(r.window_bottom, 15);
    EXPECT_EQ(r.screen.cursor_col, 5);
    EXPECT_EQ(r.screen.cursor_row, 13);
    auto window_row = [&r](int row) { return r.screen.Row(row).substr(4, 66); };
    EXPECT_EQ(window_row(9), kReading + std::string(66 - kReading.size(), ' '));
    EXPECT_EQ(window_row(10), kPanic + std::string(66 - kPanic.size(), ' '));
    EXPECT_EQ(window_row(11),
              Remove(c.duplicate) + std::string(66 - Remove(c.duplicate).size(), ' '));
    EXPECT_EQ(window_row(12), std::string(66, ' '));
    EXPECT_EQ(window_row(13), std::string(66, ' '));
    // Nothing ran after it: no scan, no header changed.
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
  }
}

// A name pasted from a header may hold control bytes: the duplicate line
// shows them as their glyphs, on the screen and on standard error, and the
// program's own "!" and line end still close the line.
TEST(TwitListTest, ADuplicateIsShownAsGlyphs) {
  const std::string name = "A\bB\nC\x07\x1B[2J\t";
  for (const bool with_terminal : {true, false}) {
    SCOPED_TRACE(with_terminal ? "terminal" : "headless");
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", "Joe\r\n" + name + "\r\nAnn\r\n" + name + "\r\n");
    t.WriteBoard("MSGHDR.BBS", Header(1, "Joe", 0));
    t.Reset(with_terminal);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    auto window_row = [&r](int row) { return r.screen.Row(row).substr(4, 66); };
    EXPECT_EQ(window_row(10), kPanic + std::string(66 - kPanic.size(), ' '));
    EXPECT_EQ(window_row(11), Remove(name) + std::string(66 - Remove(name).size(), ' '));
    EXPECT_EQ(window_row(12), std::string(66, ' '));
    EXPECT_EQ(r.screen.cursor_row, 13);
    EXPECT_EQ(r.screen.cursor_col, 5);
    EXPECT_EQ(r.screen.pending_bells, 0);
    EXPECT_EQ(t.host->standard_error.text,
              "twitswat: the list " + t.board +
                  "/TWITSWAT.LST holds \"A\xE2\x97\x98"
                  "B\xE2\x97\x99"
                  "C"
                  "\xE2\x80\xA2\xE2\x86\x90[2J\xE2\x97\x8B\" twice; remove one\n");
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Header(1, "Joe", 0));
  }
}

TEST(TwitListTest, ADuplicateNamesTheFirst255BytesOfALongLine) {
  const std::string name(255, 'n');
  Loaded got = Load("Ann\r\n" + name + "\r\n" + name + "tail\r\n");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.names, (std::vector<std::string>{"Ann", name}));
  EXPECT_EQ(Rows(got.screen, 1, 7),
            Padded(kReading) + Padded(kPanic) + Padded(Remove(name)) + std::string(80, ' '));
}

// A clock whose date, taken when the log is opened (after the list was
// found, before it is loaded), comes with the list file deleted.
class ListVanishesClock : public FixedClock {
 public:
  explicit ListVanishesClock(std::string path) : path_(std::move(path)) {}
  Date Today() override {
    std::filesystem::remove(path_);
    return FixedClock::Today();
  }

 private:
  std::string path_;
};

TEST(TwitListTest, AListThatVanishedAfterTheCheckIsAFailureNotStandardInput) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Ann\r\n");
  // An empty name loaded from anywhere would mark the first header.
  const std::string headers = Header(1, "", 0) + Header(2, "Ann", 0);
  t.WriteBoard("MSGHDR.BBS", headers);
  ListVanishesClock clock(t.board + "/TWITSWAT.LST");
  t.host->host().clock = &clock;
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(t.host->standard_output.text.substr(0, 21), "Runtime error 002 at ");
  EXPECT_EQ(r.screen.Row(9).substr(4, kReading.size()), kReading);
  // Nothing after the report, which the screen shows where it was written.
  EXPECT_EQ(r.screen.Row(10).substr(4, 66),
            "Runtime error 002 at 0003:0001." + std::string(66 - 31, ' '));
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
}

TEST(TwitListTest, AFailedOpenOrReadOfTheListIsAFailureReport) {
  struct Case {
    const char* what;
    FaultyFileSystem::Call call;
    int err;
    int status;
  };
  const Case cases[] = {
      {"open refused", FaultyFileSystem::Call::kOpen, EACCES, 5},
      {"read fails", FaultyFileSystem::Call::kRead, EIO, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", "Ann\r\n");
    const std::string headers = Header(1, "Ann", 0);
    t.WriteBoard("MSGHDR.BBS", headers);
    t.host->files.FailAt(c.call, 1, c.err, "TWITSWAT.LST");
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_TRUE(t.host->files.fired());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.host->standard_output.text.substr(0, 18),
              "Runtime error " + std::to_string(1000 + c.status).substr(1) + " ");
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
  }
}

#ifndef TWITSWAT_UNDER_ASAN
// Runs the built program on `board` with its address space limited to
// `limit` bytes.
ProcessResult RunLimited(const std::string& board, rlim_t limit) {
  ProcessOptions options;
  options.env = {"RA=" + board};
  options.cwd = board;
  options.address_space = limit;
  return RunProgram(TWITSWAT_BIN, options);
}
#endif

TEST(TwitListTest, NoMemoryForANodeIsHeapOverflow) {
#ifdef TWITSWAT_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer's shadow memory";
#else
  TestBoard t;
  // Far more names than fit in the limits below, in random order so that
  // the tree stays shallow and loading is quick.
  std::vector<std::string> names;
  // A node takes about 32 bytes for these names: 2,500,000 of them need
  // more than the largest limit.
  for (int i = 0; i < 2500000; ++i) names.push_back("Caller " + std::to_string(i));
  std::shuffle(names.begin(), names.end(), std::mt19937(1991));
  std::string list;
  for (const std::string& name : names) list += name + "\r\n";
  t.WriteBoard("TWITSWAT.LST", list);
  const std::string headers = Header(1, names[0], 0) + Header(2, names[1], 0);
  t.WriteBoard("MSGHDR.BBS", headers);
  for (rlim_t mb : {16, 32, 64}) {
    SCOPED_TRACE(std::to_string(mb) + " MB of address space");
    const ProcessResult r = RunLimited(t.board, mb << 20);
    const std::string& output = r.output;
    EXPECT_EQ(r.status, 203);
    // Out of memory for a node, or at any other allocation: the same report.
    EXPECT_EQ(output.substr(0, 21), "Runtime error 203 at ");
    EXPECT_EQ(output.size(), 33u);
    EXPECT_EQ(output.substr(31), "\r\n");
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
  }
#endif
}

#ifndef TWITSWAT_UNDER_ASAN
// The board's files, as they are, except that the heap is used up the
// moment the list is opened (memory gone before its first node), or the
// moment the list is looked for (gone before any node, at an ordinary
// allocation). Armed by the opening of the log, which comes after the check
// that found the list and before the list is loaded.
class HeapRunsOut : public ForwardingFileSystem {
 public:
  enum class At { kListSearched, kListOpened };
  HeapRunsOut(FileSystem& inner, At at) : ForwardingFileSystem(inner), at_(at) {}

  int Stat(const std::string& path, Kind* kind) override {
    int err = inner_.Stat(path, kind);
    if (armed_ && at_ == At::kListSearched && IsList(path)) Exhaust();
    return err;
  }
  int Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) override {
    int err = inner_.Open(path, mode, file);
    // The log, or the new log under its name of its own: opened before the list.
    if (path.find("TWITSWAT.LOG") != std::string::npos ||
        path.find("TWITSWAT.~") != std::string::npos)
      armed_ = true;
    if (armed_ && at_ == At::kListOpened && IsList(path)) Exhaust();
    return err;
  }

 private:
  static bool IsList(const std::string& path) {
    return path.find("TWITSWAT.LST") != std::string::npos;
  }
  void Exhaust() {
    armed_ = false;
    UseUpTheHeap();
  }

  At at_;
  bool armed_ = false;
};
#endif

TEST(TwitListTest, MemoryRunningOutWhileTheListLoadsIsHeapOverflowWhicheverAllocationFails) {
#ifdef TWITSWAT_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer's shadow memory";
#else
  struct Case {
    const char* what;
    HeapRunsOut::At at;
    std::string report;
  };
  const Case cases[] = {
      {"no memory for the root node", HeapRunsOut::At::kListOpened,
       "Runtime error 203 at 0003:000A.\r\n"},
      {"no memory for the search's own use", HeapRunsOut::At::kListSearched,
       "Runtime error 203 at 0001:000A.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    t.Reset(false);
    t.WriteBoard("TWITSWAT.LST", "Ann\r\nBob\r\n");
    const std::string headers = Header(1, "Ann", 0);
    t.WriteBoard("MSGHDR.BBS", headers);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipefd[0]);
      HeapRunsOut files(t.host->disk, c.at);
      t.host->host().files = &files;
      t.host->standard_output.text.reserve(256);
      RunResult r = RunTwitswat(t.host->host());
      const std::string& out = t.host->standard_output.text;
      if (::write(pipefd[1], out.data(), out.size()) < 0) ::_exit(123);
      ::_exit(r.status);
    }
    ::close(pipefd[1]);
    std::string output;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 203);
    EXPECT_EQ(output, c.report);
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
  }
#endif
}

}  // namespace
}  // namespace twitswat

namespace twitswat {
namespace {

// A list that is a FIFO is waited on for a bounded time (30 seconds; a
// tenth of a second here), never for ever: nobody opening its other end,
// or a writer that opens it and sends part of the list and then nothing,
// ends the run with error 162 and its plain words; the header file is as
// it was. In a child, which is killed should the run still wait after 20
// seconds.
TEST(TwitListTest, AFifoListIsWaitedOnForABoundedTime) {
  for (bool writer_comes : {false, true}) {
    SCOPED_TRACE(writer_comes ? "a writer that stops" : "no writer");
    TestBoard t;
    t.Reset(/*with_terminal=*/false);
    const std::string list = t.board + "/TWITSWAT.LST";
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    const std::string headers = msgbase_fixture::Header(1, "Bad Guy", "All");
    t.WriteBoard("MSGHDR.BBS", headers);
    t.host->disk.set_fifo_wait_ms(100);
    int writer = -1;
    if (writer_comes) {
      // Opened for reading and writing, it needs no reader to open; it
      // sends half a name and holds its end open.
      writer = ::open(list.c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, "Bad", 3), 3);
    }
    const std::optional<int> status = InChildWithin(20, [&] {
      const RunResult r = RunTwitswat(t.host->host());
      const bool said = t.host->standard_error.text ==
                        "twitswat: " + std::string(writer_comes ? "reading" : "opening") +
                            " the list " + list +
                            ": a FIFO whose writer did not send it whole within 30 seconds\n";
      const bool reported =
          t.host->standard_output.text.rfind("Runtime error 162 at 0003:", 0) == 0;
      return said && reported ? r.status : 1;
    });
    if (writer >= 0) ::close(writer);
    ASSERT_TRUE(status.has_value()) << "the run still waited for the list";
    EXPECT_EQ(*status, 162);
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers);
  }
}

}  // namespace
}  // namespace twitswat
