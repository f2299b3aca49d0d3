// msgbase unmark, in process, on boards that real runs marked: the exact old
// attribute byte of every header of a run put back, none of a header
// changed since, one sender's only with --name, the locks, the listing and
// the record afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/faulty_files.h"
#include "testing/headers.h"
#include "tools/basetool/base_tool.h"
#include "tools/basetool/unmark.h"

namespace twitswat {
namespace {

using msgbase_fixture::Header;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun Tool(TestBoard& t, const std::vector<std::string>& args) {
  PosixFileSystem disk(t.cwd);
  FaultyFileSystem files(disk);
  std::ostringstream out, err;
  const int status = MsgbaseTool(files, t.host->environment, args, out, err);
  return ToolRun{status, out.str(), err.str()};
}

uint8_t AttrOf(const std::string& base, size_t record) {
  return static_cast<uint8_t>(base[record * msghdr::kSize + msghdr::kMSGATTR]);
}

// A board where a slip in the list (Sysop) marked real mail: headers with
// private, received, local and unsent bits, one already deleted.
const std::string kBase = Header(1, "Sysop", "All", 0x40) + Header(2, "Twit", "All", 0x28) +
                          Header(3, "Good Caller", "Sysop", 0x10) +
                          Header(4, "Sysop", "Good Caller", 0x0E) +
                          Header(5, "Twit", "Sysop", 0x01) + Header(6, "Twit", "All", 0x00);

// Runs twitswat once on the board with `list`.
void RunOnce(TestBoard& t, const std::string& list) {
  t.WriteBoard("TWITSWAT.LST", list);
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  t.Reset();
}

TEST(UnmarkTest, ARunsMarksArePutBackExactlyAndAChangedHeaderIsLeft) {
  TestBoard t;
  t.WriteBoard("MSGHDR.BBS", kBase);
  RunOnce(t, "Twit\r\nSysop\r\n");
  std::string marked = t.ReadBoard("MSGHDR.BBS");
  for (size_t r : {0, 1, 3, 4, 5}) ASSERT_EQ(AttrOf(marked, r), 1) << r;
  // Another program rewrote header 6 since (its subject's first byte).
  marked[5 * msghdr::kSize + msghdr::kSUBJECT + 1] = 'J';
  t.WriteBoard("MSGHDR.BBS", marked);

  const ToolRun list = Tool(t, {"unmark"});
  EXPECT_EQ(list.status, 0);
  // Header 5 held 1 already: its mark changed nothing and is not recorded.
  EXPECT_EQ(list.out, "run 1: 7-Jan-1991 00:00:00, 4 header(s): area 154: 4\n");

  const ToolRun r = Tool(t, {"unmark", "1"});
  EXPECT_EQ(r.status, kToolPartlyPutBack) << r.err;
  std::string expected = kBase;
  expected[4 * msghdr::kSize + msghdr::kMSGATTR] = 1;  // was 1 before the run
  expected[5 * msghdr::kSize + msghdr::kMSGATTR] = 1;  // changed since: left marked
  expected[5 * msghdr::kSize + msghdr::kSUBJECT + 1] = 'J';
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), expected);
  EXPECT_NE(r.out.find("put back: record 1, Msg 2, area 154, from Twit: attribute 0x28"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("not put back: record 5, Msg 6, area 154, from Twit: changed since"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("unmark: run 1: 3 of 4 header(s) put back"), std::string::npos) << r.out;
  // What was put back is gone from the record; what was not stays.
  EXPECT_EQ(Tool(t, {"unmark"}).out, "run 1: 7-Jan-1991 00:00:00, 1 header(s): area 154: 1\n");
  // Asked again: nothing left that holds, nothing changed.
  const ToolRun again = Tool(t, {"unmark", "1"});
  EXPECT_EQ(again.status, kToolPartlyPutBack);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), expected);
}

// The slip in the list: only the sender named is put back; the next run
// marks nothing more of it once the list is fixed, and a later run's
// record keeps the earlier run's entries that still hold.
TEST(UnmarkTest, NamePutsBackOneSendersHeadersOnly) {
  TestBoard t;
  t.WriteBoard("MSGHDR.BBS", kBase);
  RunOnce(t, "Twit\r\nSysop\r\n");
  const ToolRun r = Tool(t, {"unmark", "1", "--name", "Sysop"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  const std::string base = t.ReadBoard("MSGHDR.BBS");
  EXPECT_EQ(AttrOf(base, 0), 0x40);
  EXPECT_EQ(AttrOf(base, 3), 0x0E);
  for (size_t twit : {1, 4, 5}) EXPECT_EQ(AttrOf(base, twit), 1) << twit;
  EXPECT_EQ(Tool(t, {"unmark"}).out, "run 1: 7-Jan-1991 00:00:00, 2 header(s): area 154: 2\n");
  // The list fixed; the next run marks the twit's headers again (they hold
  // 1 already: nothing new recorded) and keeps run 1's entries.
  RunOnce(t, "Twit\r\n");
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), base);
  EXPECT_EQ(Tool(t, {"unmark"}).out, "run 1: 7-Jan-1991 00:00:00, 2 header(s): area 154: 2\n");
}

// A later run that marks something rewrites the record: the earlier run's
// entries whose headers still hold their judged bytes with the mark stay,
// one changed since goes; a header that held 1 is not recorded again. Once
// a run's entries are all put back, the run goes and the later ones move up.
TEST(UnmarkTest, ALaterRunKeepsTheEarlierEntriesThatStillHold) {
  TestBoard t;
  t.WriteBoard("MSGHDR.BBS", kBase);
  RunOnce(t, "Sysop\r\n");
  std::string base = t.ReadBoard("MSGHDR.BBS");
  base[3 * msghdr::kSize + msghdr::kSUBJECT + 1] = 'J';  // rewritten by a node
  base += Header(7, "Twit", "All", 0x22);                // a new message
  t.WriteBoard("MSGHDR.BBS", base);
  t.host->clock.today = Date{1991, 1, 8, 3, 4, 5};
  RunOnce(t, "Twit\r\nSysop\r\n");
  EXPECT_EQ(Tool(t, {"unmark"}).out,
            "run 1: 7-Jan-1991 00:00:00, 1 header(s): area 154: 1\n"
            "run 2: 8-Jan-1991 03:04:05, 3 header(s): area 154: 3\n");
  EXPECT_EQ(Tool(t, {"unmark", "1"}).status, 0);
  EXPECT_EQ(AttrOf(t.ReadBoard("MSGHDR.BBS"), 0), 0x40);
  EXPECT_EQ(Tool(t, {"unmark"}).out, "run 1: 8-Jan-1991 03:04:05, 3 header(s): area 154: 3\n");
  EXPECT_EQ(Tool(t, {"unmark", "1"}).status, 0);
  const std::string after = t.ReadBoard("MSGHDR.BBS");
  EXPECT_EQ(AttrOf(after, 1), 0x28);
  EXPECT_EQ(AttrOf(after, 5), 0x00);
  EXPECT_EQ(AttrOf(after, 6), 0x22);
  EXPECT_EQ(AttrOf(after, 3), 1) << "changed since its run: never put back";
  EXPECT_EQ(Tool(t, {"unmark"}).out, "no runs recorded\n");
}

// A later run with a hit of its own makes the record anew, carrying the
// earlier run's entries whose headers still hold: over a base of several
// blocks whose record is longer than a read of it, entries close together
// and far apart, with two of the earlier run's headers changed since (one
// of each), every other entry is carried, each judged against its own
// header.
TEST(UnmarkTest, ALaterRunCarriesTheEarlierEntriesThatStillHoldAcrossBlocks) {
  TestBoard t;
  std::string base;
  // 600 hits close together, then two far apart; never 1 before: every
  // one recorded (about 118 KB of entries).
  const auto attr = [](size_t i) { return static_cast<uint8_t>(2 + i % 11 % 5); };
  const auto twit = [](size_t i) { return i < 3000 ? i % 5 == 0 : i == 3500 || i == 3999; };
  for (size_t i = 0; i < 4000; ++i)
    base += Header(static_cast<int16_t>(i + 1), twit(i) ? "Twit" : "Good Caller", "All", attr(i));
  t.WriteBoard("MSGHDR.BBS", base);
  RunOnce(t, "Twit\r\n");
  EXPECT_EQ(Tool(t, {"unmark"}).out, "run 1: 7-Jan-1991 00:00:00, 602 header(s): area 154: 602\n");
  // Another program rewrote headers 1,501 and 3,501 since; a troll posts.
  std::string marked = t.ReadBoard("MSGHDR.BBS");
  for (size_t changed : {1500, 3500}) marked[changed * msghdr::kSize + msghdr::kSUBJECT + 1] = 'J';
  marked += Header(4001, "Troll", "All", 0x02);
  t.WriteBoard("MSGHDR.BBS", marked);
  RunOnce(t, "Twit\r\nTroll\r\n");
  EXPECT_EQ(Tool(t, {"unmark"}).out,
            "run 1: 7-Jan-1991 00:00:00, 600 header(s): area 154: 600\n"
            "run 2: 7-Jan-1991 00:00:00, 1 header(s): area 154: 1\n");
  const ToolRun r = Tool(t, {"unmark", "1"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  const std::string after = t.ReadBoard("MSGHDR.BBS");
  for (size_t i = 0; i < 4000; ++i) {
    if (!twit(i)) continue;
    EXPECT_EQ(AttrOf(after, i), i == 1500 || i == 3500 ? 1 : attr(i)) << i;
  }
  EXPECT_EQ(AttrOf(after, 4000), 1);
}

// A held lock stops unmark with 75 and changes nothing: the run's (the
// log's) or the base's (MSGINFO.BBS byte 407, here as a classic record lock
// held in this process, which an OFD lock conflicts with).
TEST(UnmarkTest, AHeldLockStopsWithRunAgainAndChangesNothing) {
  for (const bool base_lock : {false, true}) {
    SCOPED_TRACE(base_lock ? "the base's lock" : "the run's lock");
    TestBoard t;
    t.WriteBoard("MSGHDR.BBS", kBase);
    RunOnce(t, "Twit\r\n");
    t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));
    const std::string before = t.ReadBoard("MSGHDR.BBS");
    const std::string path = t.board + (base_lock ? "/MSGINFO.BBS" : "/TWITSWAT.LOG");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (base_lock) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 407;
      range.l_len = 1;
      ASSERT_EQ(::fcntl(fd, F_SETLK, &range), 0);
    } else {
      // As a run locks the log: a write lock on the whole file.
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
    }
    const ToolRun r = Tool(t, {"unmark", "1"});
    ::close(fd);
    EXPECT_EQ(r.status, kToolLocked) << r.out << r.err;
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), before);
    // Let go, it goes ahead.
    EXPECT_EQ(Tool(t, {"unmark", "1"}).status, 0);
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), kBase);
  }
}

TEST(UnmarkTest, UsageIs64) {
  TestBoard t;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"unmark", "0"},
                                               {"unmark", "x"},
                                               {"unmark", "--name", "A"},
                                               {"unmark", "1", "--name"},
                                               {"unmark", "1", "--what"}}) {
    const ToolRun r = Tool(t, args);
    EXPECT_EQ(r.status, kToolUsage) << args.back();
    EXPECT_NE(r.err.find("usage: msgbase unmark"), std::string::npos);
  }
}

}  // namespace
}  // namespace twitswat
