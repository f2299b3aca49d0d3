// The activity log as whole runs leave it: every byte of TWITSWAT.LOG, for a
// new log, an existing one, one with a Ctrl-Z tail, and runs that end early.
#include "log/activity_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"

namespace twitswat {
namespace {

using log_fixture::Header;
using log_fixture::Headers;
using log_fixture::HitLine;
using log_fixture::HitLines;
using log_fixture::kList;
using log_fixture::WithHitsMarked;

// The start entries of 7 January 1991 and the trailer, as bytes.
const std::string kCreatedEntry =
    " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n"
    "\r\n"
    "Log created 7-Jan-1991\r\n"
    "\r\n";
const std::string kStartedEntry =
    "\r\n"
    " Started 7-Jan-1991\r\n"
    "\r\n";
const std::string kTrailer =
    "\r\n"
    "----\r\n";

// A board holding the list ("Twit") and `hits` matching headers.
void SetUpBoard(TestBoard& t, int hits) {
  t.WriteBoard("TWITSWAT.LST", std::string(kList));
  t.WriteBoard("MSGHDR.BBS", Headers(hits));
}

// 200 bytes of earlier log with one Ctrl-Z at `at`.
std::string EarlierLogWithCtrlZAt(size_t at) {
  std::string log(200, 'x');
  for (size_t i = 9; i < log.size(); i += 10) log[i] = '\n';
  log[at] = '\x1A';
  return log;
}

// 200 bytes of earlier log whose bytes from `at` on are all Ctrl-Z, as a
// DOS editor pads a file.
std::string EarlierLogPaddedFrom(size_t at) {
  std::string log = EarlierLogWithCtrlZAt(at);
  for (size_t i = at; i < log.size(); ++i) log[i] = '\x1A';
  return log;
}

struct StartCase {
  const char* name;
  std::optional<std::string> existing;  // the log before the run; none: no file
  int hits;
  std::string expected;  // the whole file after the run
};

TEST(ActivityLogTest, OneRunLeavesExactlyTheseBytes) {
  const std::string earlier = "\r\n Started 6-Jan-1991\r\n\r\n\r\n----\r\n";
  const StartCase cases[] = {
      {"first run in the board", std::nullopt, 1, kCreatedEntry + HitLine(1) + kTrailer},
      {"first run marking nothing", std::nullopt, 0, kCreatedEntry + kTrailer},
      {"second run", earlier, 2, earlier + kStartedEntry + HitLines(2) + kTrailer},
      {"run marking nothing", earlier, 0, earlier + "\r\n Started 7-Jan-1991\r\n\r\n\r\n----\r\n"},
      {"empty existing log", "", 1, kStartedEntry + HitLine(1) + kTrailer},
      {"more text than one buffer", earlier, 9, earlier + kStartedEntry + HitLines(9) + kTrailer},
      // Only an end-of-file mark and its padding are taken away, the whole
      // run of Ctrl-Z bytes the file ends with, however long; a Ctrl-Z
      // with any other byte after it is text and stays, with all after it.
      // A log that then does not end in CR LF (a line cut short, or text
      // with LF line ends) gets one before the entry.
      {"Ctrl-Z end mark", "old\r\n\x1A", 1, "old\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z end mark and padding", "old\r\n\x1A\x1A\x1A", 1,
       "old\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z as the only byte", "\x1A", 1, kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z with text after it",
       "old\r\n\x1A"
       "junk\x1A"
       "more",
       1,
       "old\r\n\x1A"
       "junk\x1A"
       "more\r\n" +
           kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z with text after it, and an end mark",
       "a\x1A"
       "b\x1A",
       1,
       "a\x1A"
       "b\r\n" +
           kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z in the last entry, then an end mark and its padding",
       earlier + " Msg: 1 From: Twit --> A\x1A"
                 "B.\r\n----\r\n\x1A\x1A",
       1,
       earlier +
           " Msg: 1 From: Twit --> A\x1A"
           "B.\r\n----\r\n" +
           kStartedEntry + HitLine(1) + kTrailer},
      {"padding longer than two buffers", "old\r\n" + std::string(300, '\x1A'), 1,
       "old\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"padding of exactly one buffer after text", "old\x1A\r\n" + std::string(128, '\x1A'), 1,
       "old\x1A\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"nothing but two buffers of padding", std::string(256, '\x1A'), 1,
       kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z in a name of the last entry",
       earlier + " Msg: 1 From: Twit --> A\x1A"
                 "B.\r\n\r\n----\r\n",
       1,
       earlier +
           " Msg: 1 From: Twit --> A\x1A"
           "B.\r\n\r\n----\r\n" +
           kStartedEntry + HitLine(1) + kTrailer},
      // A power loss in the middle of an entry: its last line cut short,
      // and the cut one that an editor's padding was overwritten by.
      {"last line cut short", earlier + " Msg: 3 From: Tw", 1,
       earlier + " Msg: 3 From: Tw\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"entry begun over padding", "old\r\n\r\n Started 6-Jan-19" + std::string(276, '\x1A'), 1,
       "old\r\n\r\n Started 6-Jan-19\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"Ctrl-Z text at the first of the last 128 bytes", EarlierLogWithCtrlZAt(72), 1,
       EarlierLogWithCtrlZAt(72) + "\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"padding from the first of the last 128 bytes", EarlierLogPaddedFrom(72), 1,
       EarlierLogPaddedFrom(72).substr(0, 72) + "\r\n" + kStartedEntry + HitLine(1) + kTrailer},
      {"padding from just before the last 128 bytes", EarlierLogPaddedFrom(71), 1,
       EarlierLogPaddedFrom(71).substr(0, 71) + "\r\n" + kStartedEntry + HitLine(1) + kTrailer},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    SetUpBoard(t, c.hits);
    if (c.existing) t.WriteBoard("TWITSWAT.LOG", *c.existing);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), c.expected);
  }
}

TEST(ActivityLogTest, SecondRunAppendsWithoutHeading) {
  TestBoard t;
  SetUpBoard(t, 1);
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  t.Reset();
  t.host->clock.today = Date{1991, 1, 8};
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), kCreatedEntry + HitLine(1) + kTrailer +
                                             "\r\n Started 8-Jan-1991\r\n\r\n" + HitLine(1) +
                                             kTrailer);
}

TEST(ActivityLogTest, DateHasNoLeadingZerosAndTheWholeYear) {
  struct DateCase {
    Date date;
    const char* text;
  };
  const DateCase cases[] = {
      {{1991, 1, 7}, "7-Jan-1991"},   {{2001, 9, 9}, "9-Sep-2001"}, {{2024, 12, 31}, "31-Dec-2024"},
      {{12345, 2, 1}, "1-Feb-12345"}, {{999, 6, 10}, "10-Jun-999"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    TestBoard t;
    SetUpBoard(t, 0);
    t.host->clock.today = c.date;
    ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
    t.Reset();
    t.host->clock.today = c.date;
    ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"),
              " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n\r\nLog created " +
                  std::string(c.text) + "\r\n\r\n" + kTrailer + "\r\n Started " + c.text +
                  "\r\n\r\n" + kTrailer);
  }
}

// The scan writes each hit to the window in two pieces and to the log in
// one; the line must read the same in both places.
TEST(ActivityLogTest, MessageLineReadsAsTheConsoleLine) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Header(-32768, "Twit", "Sysop \xFE Q"));
  RunResult r = RunTwitswat(t.host->host());
  ASSERT_EQ(r.status, 0);
  const std::string line = " Msg: -32768 From: Twit --> Sysop \xFE Q.";
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), kCreatedEntry + line + "\r\n" + kTrailer);
  EXPECT_EQ(MessageLineText(-32768, "Twit", "Sysop \xFE Q"), line);
  // The output window spans columns 5 to 70.
  int rows_with_line = 0;
  for (int row = 1; row <= ScreenModel::kRows; ++row)
    if (r.screen.Row(row).substr(4, 66) == line + std::string(66 - line.size(), ' '))
      ++rows_with_line;
  EXPECT_EQ(rows_with_line, 1);
}

// How many times a clean run of `hits` hits polls for the user break.
long PollsOfCleanRun(int hits) {
  TestBoard t;
  SetUpBoard(t, hits);
  EXPECT_EQ(RunTwitswat(t.host->host()).status, 0);
  return t.host->break_signal.polls;
}

// Every end before the trailer keeps the start entry and every Message line
// already written; only the trailer is missing.
TEST(ActivityLogTest, InterruptedRunKeepsWhatItWrote) {
  constexpr int kHits = 5;  // start entry and lines: more than one buffer, not a whole number
  // The summary's first line is the fifth console line before the end's
  // final break check.
  const long summary_poll = PollsOfCleanRun(kHits) - 5;
  struct EndCase {
    const char* name;
    bool existing_log;
    int status;
    std::string list;
    std::string headers;
    long break_at_poll;
    std::string expected;
  };
  const std::string earlier = "old\r\n";
  const EndCase cases[] = {
      {"duplicate name, new log", false, 0, "Twit\r\nOther\r\nTwit\r\n", Headers(kHits), 0,
       kCreatedEntry},
      {"duplicate name, existing log", true, 0, "Twit\r\nTwit\r\n", Headers(kHits), 0,
       earlier + kStartedEntry},
      {"failure report in the scan", true, 100, "Twit\r\n", Headers(kHits) + "short", 0,
       earlier + kStartedEntry + HitLines(kHits)},
      {"break at the summary", true, 255, "Twit\r\n", Headers(kHits), summary_poll,
       earlier + kStartedEntry + HitLines(kHits)},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", c.list);
    t.WriteBoard("MSGHDR.BBS", c.headers);
    if (c.existing_log) t.WriteBoard("TWITSWAT.LOG", earlier);
    t.host->break_signal.raise_at_poll = c.break_at_poll;
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), c.expected);
    if (c.break_at_poll != 0) {
      // The break landed on the summary's empty first line, after the last hit.
      int caret = 0;
      for (int row = 3; row <= ScreenModel::kRows; ++row)
        if (r.screen.Row(row).substr(4, 3) == "^C ") caret = row;
      ASSERT_NE(caret, 0);
      EXPECT_EQ(r.screen.Row(caret - 1).substr(4, 66), std::string(66, ' '));
      EXPECT_EQ(r.screen.Row(caret - 2).substr(4, 26), HitLine(kHits).substr(0, 26));
      EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(c.headers, kHits));
    }
  }
}

// A first run that stopped on a duplicate left its start entry; the next
// run continues that log as an existing one.
TEST(ActivityLogTest, RunAfterADuplicateStopAppends) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\nTwit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers(1));
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.Reset();
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), kCreatedEntry + kStartedEntry + HitLine(1) + kTrailer);
}

// When handing over the log's last text fails too, the run's first outcome
// stands: same status, no second report.
TEST(ActivityLogTest, FailedLastWriteChangesNothingElse) {
  struct LastWriteCase {
    const char* name;
    std::string list;
    std::string headers;
    int status;
    std::string report;
  };
  const LastWriteCase cases[] = {
      {"duplicate name", "Twit\r\nTwit\r\n", Headers(1), 0, ""},
      {"failure report", "Twit\r\n", Headers(1) + "short", 100,
       "Runtime error 100 at 0004:0003.\r\n"},
  };
  for (const LastWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", c.list);
    t.WriteBoard("MSGHDR.BBS", c.headers);
    t.WriteBoard("TWITSWAT.LOG", "old\r\n");
    t.host->files.FailAt(FaultyFileSystem::Call::kWrite, 1, ENOSPC, "TWITSWAT.LOG");
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_TRUE(t.host->files.fired());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.host->standard_output.text, c.report);
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), "old\r\n");
  }
}

// The trailer's close makes the log durable; a log that cannot be made so
// is a disk write error, after every header was marked and every line
// handed to the file. (A new log's first sync is its start entry's, made
// under its name of its own.)
TEST(ActivityLogTest, FailedSyncAtCloseIsDiskWriteError) {
  TestBoard t;
  SetUpBoard(t, 2);
  t.host->files.FailAt(FaultyFileSystem::Call::kSync, 1, EIO, "TWITSWAT.LOG");
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_TRUE(t.host->files.fired());
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(t.host->standard_output.text, "Runtime error 101 at 0005:0008.\r\n");
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), kCreatedEntry + HitLines(2) + kTrailer);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(2), 2));
}

// What a run makes durable, and when: a new log is written under a name
// of its own, synced, given the log's name by a rename that replaces
// nothing, and the board directory synced, all before the list is read;
// a run that marks something syncs its undo record, puts it in place and
// syncs the directory, then syncs the header file, and only then hands
// its lines to the log, which it syncs with the directory at the end.
TEST(ActivityLogTest, EveryNormalEndSyncsTheLogThenTheBoardDirectory) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing log" : "new log");
    TestBoard t;
    SetUpBoard(t, 1);
    if (existing) t.WriteBoard("TWITSWAT.LOG", "old\r\n");
    ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
    const std::string log = t.board + "/TWITSWAT.LOG";
    const std::string temp = t.board + "/TWITSWAT.~00";
    const std::string undo = t.board + "/TWITSWAT.~UN";
    const std::string headers = t.board + "/MSGHDR.BBS";
    const std::vector<std::string> watched = {"open " + log,
                                              "write " + log,
                                              "sync " + log,
                                              "syncdir " + t.board,
                                              "close " + log,
                                              "open " + temp,
                                              "write " + temp,
                                              "sync " + temp,
                                              "rename " + temp,
                                              "sync " + undo,
                                              "rename " + undo,
                                              "sync " + headers,
                                              "open " + t.board + "/TWITSWAT.LST"};
    std::vector<std::string> seen;
    for (const std::string& line : t.host->files.trace())
      if (std::find(watched.begin(), watched.end(), line) != watched.end()) seen.push_back(line);
    std::vector<std::string> expected = {"open " + log};
    if (!existing) {
      expected = {"open " + temp, "write " + temp, "sync " + temp, "rename " + temp,
                  "syncdir " + t.board};
    }
    for (const std::string& line :
         {"open " + t.board + "/TWITSWAT.LST", "sync " + undo, "rename " + undo,
          "syncdir " + t.board, "sync " + headers, "write " + log, "sync " + log,
          "syncdir " + t.board, "close " + log})
      expected.push_back(line);
    EXPECT_EQ(seen, expected);
  }
}

// A new log appears under its name only with its heading in it: a crash
// at any call of a first run (looked at as the call is made) finds either
// no log or one that holds the heading, never an empty one for the next
// run to continue without a heading.
TEST(ActivityLogTest, ACrashAtAnyMomentLeavesNoEmptyLog) {
  TestBoard t;
  SetUpBoard(t, 2);
  const std::string log = t.board + "/TWITSWAT.LOG";
  int calls_with_log = 0;
  t.host->files.on_call = [&](FaultyFileSystem::Call, const std::string&) {
    std::error_code ec;
    if (!std::filesystem::exists(log, ec)) return;
    ++calls_with_log;
    std::ifstream in(log, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(now.substr(0, kCreatedEntry.size()), kCreatedEntry);
  };
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  EXPECT_GT(calls_with_log, 0);
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), kCreatedEntry + HitLines(2) + kTrailer);
}

// No hit's line reaches the log before the header file's sync that makes
// its mark durable, however many hits fill the log's buffer: after a power
// loss the log names no header that is not marked on the disk.
TEST(ActivityLogTest, NoLineReachesTheLogBeforeTheHeaderSync) {
  TestBoard t;
  SetUpBoard(t, 9);  // more lines than one buffer holds
  t.WriteBoard("TWITSWAT.LOG", "old\r\n");
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  const std::string log = t.board + "/TWITSWAT.LOG";
  const std::vector<std::string>& trace = t.host->files.trace();
  const auto at = [&](const std::string& line) {
    return std::find(trace.begin(), trace.end(), line) - trace.begin();
  };
  const auto first_mark = at("writeat " + t.board + "/MSGHDR.BBS") < static_cast<long>(trace.size())
                              ? at("writeat " + t.board + "/MSGHDR.BBS")
                              : at("store " + t.board + "/MSGHDR.BBS");
  ASSERT_LT(first_mark, static_cast<long>(trace.size()));
  const auto header_sync = at("sync " + t.board + "/MSGHDR.BBS");
  ASSERT_LT(header_sync, static_cast<long>(trace.size()));
  for (long i = first_mark; i < header_sync; ++i) EXPECT_NE(trace[i], "write " + log) << i;
  EXPECT_LT(at("sync " + t.board + "/TWITSWAT.~UN"), header_sync);
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), "old\r\n" + kStartedEntry + HitLines(9) + kTrailer);
}

// Past 4 MiB of held lines the marks so far are made durable in the middle
// of the scan (the undo record first, then the header file) and the lines
// written; the rest wait for the end. The log never gets a line before the
// sync that covers its mark, and every line comes once, in order.
TEST(ActivityLogTest, HeldLinesPastTheirBoundGoAfterASyncInTheMiddle) {
  const std::string twit(35, 'T'), addressee(35, 'A');
  constexpr int kHits = 46000;  // about 96 bytes a line: past 4 MiB
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", twit + "\r\n");
  std::string headers, lines;
  for (int i = 0; i < kHits; ++i) {
    headers += msgbase_fixture::Header(static_cast<int16_t>(i % 30000), twit, addressee);
    lines += MessageLineText(static_cast<int16_t>(i % 30000), twit, addressee) + "\r\n";
  }
  ASSERT_GT(lines.size(), LogFile::kMostHeld);
  t.WriteBoard("MSGHDR.BBS", headers);
  t.WriteBoard("TWITSWAT.LOG", "old\r\n");
  t.host->files.refuse_maps = true;  // each mark a traced write
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  const std::vector<std::string>& trace = t.host->files.trace();
  const std::string log = "write " + t.board + "/TWITSWAT.LOG";
  const std::string mark = "writeat " + t.board + "/MSGHDR.BBS";
  const std::string sync = "sync " + t.board + "/MSGHDR.BBS";
  const std::string undo_sync = "sync " + t.board + "/TWITSWAT.~UN";
  long first_sync = -1, first_undo_sync = -1, last_mark = -1, first_log = -1, syncs = 0;
  for (long i = 0; i < static_cast<long>(trace.size()); ++i) {
    if (trace[i] == sync && syncs++ == 0) first_sync = i;
    if (trace[i] == undo_sync && first_undo_sync < 0) first_undo_sync = i;
    if (trace[i] == mark) last_mark = i;
    if (trace[i] == log && first_log < 0) first_log = i;
  }
  EXPECT_EQ(syncs, 2);
  ASSERT_GE(first_sync, 0);
  EXPECT_LT(first_undo_sync, first_sync);
  EXPECT_LT(first_sync, last_mark) << "the first sync comes in the middle of the scan";
  EXPECT_GT(first_log, first_sync);
  EXPECT_LT(first_log, last_mark) << "the lines held so far go before the scan's end";
  EXPECT_TRUE(t.ReadBoard("TWITSWAT.LOG") == "old\r\n" + kStartedEntry + lines + kTrailer);
}

// A directory that cannot be opened for reading, or whose file system does
// not sync directories, is passed over; any other failure of the directory
// sync is a disk write error at the log's sync: at a new log's first sync
// before any header is touched, with its start entry kept, or at the end,
// with the log complete.
TEST(ActivityLogTest, FailedDirectorySync) {
  const std::string earlier = "old\r\n";
  const std::string complete = kCreatedEntry + HitLines(2) + kTrailer;
  const struct {
    const char* name;
    bool existing;
    int occurrence;
    int err;
    int status;
    std::string log;
    int marked;
    bool undo = false;  // the sync after the undo record was put in place
  } cases[] = {
      {"EACCES", false, 1, EACCES, 0, complete, 2},
      {"EINVAL", false, 1, EINVAL, 0, complete, 2},
      {"EROFS", false, 1, EROFS, 0, complete, 2},
      {"EIO at a new log's start", false, 1, EIO, 101, kCreatedEntry, 0},
      {"EIO at a new log's end", false, 3, EIO, 101, complete, 2},
      {"EIO at an existing log's end", true, 2, EIO, 101,
       earlier + kStartedEntry + HitLines(2) + kTrailer, 2},
      // Before the header sync: the marks are made durable all the same,
      // and their lines logged, without the trailer.
      {"EIO after the undo record's move", true, 1, EIO, 101, earlier + kStartedEntry + HitLines(2),
       2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    SetUpBoard(t, 2);
    if (c.existing) t.WriteBoard("TWITSWAT.LOG", earlier);
    t.host->files.FailAt(FaultyFileSystem::Call::kSyncDirectory, c.occurrence, c.err);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_TRUE(t.host->files.fired());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.host->standard_output.text, c.status == 0 ? ""
                                            : c.undo      ? "Runtime error 101 at 0006:0008.\r\n"
                                                          : "Runtime error 101 at 0005:0008.\r\n");
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), c.log);
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(2), c.marked));
  }
}

// No file is ever made through a link. A log that is a link to a missing
// file ends the run with error 5 at the create, before any header is
// touched, and nothing is made at the link's target; a link to a file that
// exists is continued there. A log that appears between the look and the
// create, and goes again before it is opened (rotated away), is made anew.
TEST(ActivityLogTest, NoFileIsMadeThroughALink) {
  using Call = FaultyFileSystem::Call;
  const std::string earlier = "old\r\n";
  enum class Before { kDanglingLink, kLinkToAFile, kMadeAndRotatedAway };
  const struct {
    const char* name;
    Before before;
    int status;
    const char* report;
    std::string log;  // at the target for a link, else in the board; "": none there
  } cases[] = {
      {"dangling link", Before::kDanglingLink, 5, "Runtime error 005 at 0005:0002.\r\n", ""},
      {"link to an existing file", Before::kLinkToAFile, 0, "",
       earlier + kStartedEntry + HitLines(2) + kTrailer},
      {"made, then rotated away", Before::kMadeAndRotatedAway, 0, "",
       kCreatedEntry + HitLines(2) + kTrailer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    SetUpBoard(t, 2);
    const std::string target = t.cwd + "/elsewhere.log";
    const std::string log = t.board + "/TWITSWAT.LOG";
    int opens = 0;
    switch (c.before) {
      case Before::kDanglingLink: std::filesystem::create_symlink(target, log); break;
      case Before::kLinkToAFile:
        std::ofstream(target, std::ios::binary) << earlier;
        std::filesystem::create_symlink(target, log);
        break;
      case Before::kMadeAndRotatedAway:
        t.host->files.on_call = [&](Call call, const std::string& path) {
          if (call != Call::kOpen || path != log) return;
          ++opens;
          if (opens == 1) t.WriteBoard("TWITSWAT.LOG", "");  // made by someone else
          if (opens == 2) std::filesystem::remove(log);      // and taken away
        };
        break;
    }
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.host->standard_output.text, c.report);
    const bool linked = c.before != Before::kMadeAndRotatedAway;
    const std::string at = linked ? target : log;
    EXPECT_EQ(std::filesystem::exists(at), !c.log.empty());
    if (!c.log.empty()) {
      std::ifstream in(at, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.log);
    }
    if (linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(log));
    }
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), WithHitsMarked(Headers(2), c.status == 0 ? 2 : 0));
  }
}

// A log that exists but whose check fails must never be taken for a
// missing one: creating it afresh would throw away its whole history.
TEST(ActivityLogTest, FailedCheckOfTheLogEndsTheRunAndKeepsTheLog) {
  const std::string history = "\r\n Started 6-Jan-1991\r\n\r\n\r\n----\r\n";
  const struct {
    int err;
    const char* report;
  } cases[] = {
      {EIO, "Runtime error 162 at 0005:0001.\r\n"},
      {EACCES, "Runtime error 005 at 0005:0001.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    TestBoard t;
    SetUpBoard(t, 2);
    t.WriteBoard("TWITSWAT.LOG", history);
    t.host->files.FailAt(FaultyFileSystem::Call::kStat, 1, c.err, "TWITSWAT.LOG");
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_TRUE(t.host->files.fired());
    EXPECT_EQ(r.status, c.err == EIO ? 162 : 5);
    EXPECT_EQ(t.host->standard_output.text, c.report);
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), history);
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(2));
  }
}

}  // namespace
}  // namespace twitswat
