// The message base's lock, in process: a run marks only while it holds the
// lock on byte 407 of MSGINFO.BBS, which the test process holds against it
// as another program of the board would (a classic record lock and an open
// file description lock, both kept out); a writer that takes the lock
// before it rewrites a slot never gets its new header marked; a break
// while a block is marked lets the marks made be shown and logged and no
// more be made; and a base without the lock file is marked as before.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/base_lock.h"
#include "run/run.h"
#include "testing/base_lock_holder.h"
#include "testing/board.h"
#include "testing/headers.h"

namespace twitswat {
namespace {

using Call = FaultyFileSystem::Call;
using msgbase_fixture::Header;
using msgbase_fixture::Marked;
using msgbase_fixture::MessageLine;
using msgbase_fixture::NewLog;

constexpr size_t kSize = msghdr::kSize;
const std::vector<size_t> kHits = {1, 4, 6};

// Eight headers, "Twit" at 1, 4 and 6; the number of header i is i + 1.
std::string Headers() { return msgbase_fixture::TwitHeaders(kHits, 0, 8); }

std::string Lines(const std::vector<size_t>& hits) {
  std::string lines;
  for (size_t i : hits) lines += MessageLine(static_cast<int16_t>(i + 1), "Twit", "All");
  return lines;
}

std::string Screen(const RunResult& r) {
  std::string screen;
  for (int row = 1; row <= ScreenModel::kRows; ++row) screen += r.screen.Row(row) + "\n";
  return screen;
}

void SetUpBoard(TestBoard& t, const std::string& headers) {
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", headers);
  t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));
}

struct HolderKind {
  const char* name;
  bool ofd;
};
const HolderKind kHolders[] = {{"classic record lock", false},
                               {"open file description lock", true}};

// While another program holds the lock, nothing is marked and the header
// file stays as it was; the run waits (the test's clock counts the pauses)
// and marks everything once the lock is let go.
TEST(BaseLockTest, NothingIsMarkedWhileAnotherHoldsTheLock) {
  for (const HolderKind& kind : kHolders) {
    SCOPED_TRACE(kind.name);
    TestBoard t;
    SetUpBoard(t, Headers());
    BaseLockHolder holder(t.board + "/MSGINFO.BBS", kind.ofd);
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.Take());
    int tries_while_held = 0;
    int64_t first_try_ms = 0, last_try_ms = 0;
    bool unchanged = true;
    t.host->files.on_call = [&](Call call, const std::string& path) {
      if (call != Call::kLockRecord || !path.ends_with("MSGINFO.BBS") || !holder.held()) return;
      unchanged = unchanged && t.ReadBoard("MSGHDR.BBS") == Headers();
      if (++tries_while_held == 1) first_try_ms = t.host->clock.now_ms;
      if (tries_while_held == 3) {
        last_try_ms = t.host->clock.now_ms;
        holder.Release();
      }
    };
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tries_while_held, 3) << "the run asked for the lock while it was held";
    EXPECT_TRUE(unchanged) << "a header was marked while another program held the lock";
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), kHits));
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(Lines(kHits)));
    EXPECT_EQ(last_try_ms - first_try_ms, 2 * BaseLock::kPollMs) << "a pause after each try";
  }
}

// A holder that never lets go: after the longest wait the run stops with
// its line, the log's trailer, no summary, the plain words and status 75;
// the marks of the block before are kept, shown and logged.
TEST(BaseLockTest, AHolderThatNeverLetsGoStopsTheRun) {
  for (const HolderKind& kind : kHolders) {
    SCOPED_TRACE(kind.name);
    TestBoard t;
    // Two blocks: a hit at 3 in the first and at 1027 in the second.
    std::string headers;
    for (size_t i = 0; i < 1030; ++i)
      headers +=
          Header(static_cast<int16_t>(i + 1), i == 3 || i == 1027 ? "Twit" : "Good Caller", "All");
    SetUpBoard(t, headers);
    BaseLockHolder holder(t.board + "/MSGINFO.BBS", kind.ofd);
    ASSERT_TRUE(holder.open());
    // Taken once the first block's marks are over: just before the run asks
    // for the lock for the second (its third lock call).
    int lock_calls = 0;
    t.host->files.on_call = [&](Call call, const std::string& path) {
      if (call == Call::kLockRecord && path.ends_with("MSGINFO.BBS") && ++lock_calls == 3) {
        ASSERT_TRUE(holder.Take());
      }
    };
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(t.host->standard_output.text, "");
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(headers, {3}));
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(MessageLine(4, "Twit", "All")));
    const std::string screen = Screen(r);
    EXPECT_NE(screen.find(" \xFE The message base is locked by another program: run again!"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Total of"), std::string::npos) << screen;
    EXPECT_NE(t.host->standard_error.text.find("locked by another program; run again"),
              std::string::npos)
        << t.host->standard_error.text;
    EXPECT_GE(t.host->clock.now_ms, BaseLock::kWaitMs);
    EXPECT_LE(t.host->clock.now_ms, BaseLock::kWaitMs + 1'000);
  }
}

// A writer that keeps the lock rewrites a listed sender's slot with an
// unlisted caller's header at the moment between the run's copy of it and
// its store; it asks for the lock (F_SETLK) and writes once it has it, the
// first bytes at once and the rest a moment later, as a copy in flight.
// Kept out while the run marks, it writes after the block's marks are
// over, and its header is left exactly as it wrote it.
TEST(BaseLockTest, AWriterThatKeepsTheLockNeverGetsItsHeaderMarked) {
  TestBoard t;
  SetUpBoard(t, Headers());
  const std::string innocent = Header(777, "Good Caller", "Sysop");
  BaseLockHolder writer(t.board + "/MSGINFO.BBS", /*ofd=*/false);
  ASSERT_TRUE(writer.open());
  const std::string path = t.board + "/MSGHDR.BBS";
  int stores = 0;
  enum class State { kIdle, kWantsLock, kFirstPartWritten, kDone } state = State::kIdle;
  auto write_part = [&](size_t from, size_t to) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, innocent.data() + from, to - from, static_cast<off_t>(4 * kSize + from)),
              static_cast<ssize_t>(to - from));
    ::close(fd);
  };
  t.host->files.on_call = [&](Call call, const std::string& p) {
    if (call == Call::kStore && p == path && ++stores == 2 && state == State::kIdle)
      state = State::kWantsLock;
    if (state == State::kWantsLock && writer.Take()) {
      write_part(0, msghdr::kMSGATTR + 1);
      state = State::kFirstPartWritten;
      return;
    }
    if (state == State::kFirstPartWritten) {
      write_part(msghdr::kMSGATTR + 1, kSize);
      writer.Release();
      state = State::kDone;
    }
  };
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(state, State::kDone);
  const std::string base = t.ReadBoard("MSGHDR.BBS");
  EXPECT_TRUE(base.substr(4 * kSize, kSize) == innocent)
      << "the writer's header was changed: byte 24 is "
      << static_cast<int>(base.at(4 * kSize + msghdr::kMSGATTR));
  std::string expected = Marked(Headers(), kHits);
  expected.replace(4 * kSize, kSize, innocent);
  EXPECT_TRUE(base == expected);
  // The header the run marked was the listed one, marked under the lock.
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(Lines(kHits)));
}

// A break raised while a block's marks are made: asked before each mark,
// it stops the marks there; the header marked before it is shown and
// logged, none after it is marked. The marks are made under the base's
// lock, with no console or log write while it is held.
TEST(BaseLockTest, ABreakWhileABlockIsMarkedStopsTheMarksAfterShowingThoseMade) {
  TestBoard t;
  SetUpBoard(t, Headers());
  BaseLockHolder probe(t.board + "/MSGINFO.BBS", /*ofd=*/true);
  ASSERT_TRUE(probe.open());
  const std::string path = t.board + "/MSGHDR.BBS";
  int stores = 0, lock_calls_after = 0;
  bool held_at_store = false, quiet_while_held = false;
  int frames_at_store = 0;
  size_t log_at_store = 0;
  t.host->files.on_call = [&](Call call, const std::string& p) {
    if (call == Call::kStore && p == path && ++stores == 1) {
      held_at_store = probe.HeldElsewhere();
      frames_at_store = t.host->terminal.writes;
      log_at_store = t.ReadBoard("TWITSWAT.LOG").size();
      t.host->break_signal.Raise();
    }
    // The lock given back: nothing was drawn or logged meanwhile.
    if (call == Call::kLockRecord && stores > 0 && ++lock_calls_after == 1)
      quiet_while_held = t.host->terminal.writes == frames_at_store &&
                         t.ReadBoard("TWITSWAT.LOG").size() == log_at_store;
  };
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(stores, 1);
  EXPECT_TRUE(held_at_store) << "the mark was made without the base's lock";
  EXPECT_TRUE(quiet_while_held) << "the console or the log was written while the lock was held";
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), {1}));
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(Lines({1}), /*trailer=*/false));
  const std::string line = MessageLine(2, "Twit", "All");
  EXPECT_NE(Screen(r).find(line.substr(0, line.size() - 2)), std::string::npos) << Screen(r);
}

// No lock file, or one that is no regular file: the run marks as without
// the lock, and says so where someone reads standard error (a terminal),
// never on the screen; where standard error is no terminal, nothing.
TEST(BaseLockTest, ABaseWithoutALockFileIsMarkedAndSaysSo) {
  struct Case {
    const char* name;
    bool fifo;  // MSGINFO.BBS a FIFO (opened without waiting), else missing
    bool terminal;
  };
  for (const Case& c : {Case{"missing", false, true}, Case{"a FIFO", true, true},
                        Case{"missing, no terminal", false, false}}) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", Headers());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo((t.board + "/MSGINFO.BBS").c_str(), 0600), 0);
    }
    t.host->standard_error.terminal = c.terminal;
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), kHits));
    const std::string said = t.host->standard_error.text;
    EXPECT_EQ(said.find("the message base has no lock file") != std::string::npos, c.terminal)
        << said;
  }
}

}  // namespace
}  // namespace twitswat
