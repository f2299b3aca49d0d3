// The scan on a live board, in process: another program changes, cuts or
// adds to the header file while the run goes (at the moment the run reads a
// hit afresh, through the failing host's hook), and a read fails part-way
// through a read-ahead block. What the run leaves is compared byte for byte
// with what it must be: every byte another program wrote stays as it wrote
// it, only the attribute bytes of the headers still from a listed sender
// become 1, and the screen and the log show those headers as they are now.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"

namespace twitswat {
namespace {

using Call = FaultyFileSystem::Call;
using msgbase_fixture::Header;
using msgbase_fixture::Marked;
using msgbase_fixture::MessageLine;
using msgbase_fixture::NewLog;

constexpr size_t kRecords = msgbase_fixture::kTwoBlockRecords;
const std::vector<size_t> kHits = {3, 500, 1027};
const std::string kList = "Twit\r\nSpammer\r\n";

std::string Headers() { return msgbase_fixture::TwitHeaders(kHits); }

void SetStr(std::string& file, size_t record, size_t field, size_t capacity,
            const std::string& value) {
  MSGHDRRECORD r = msgbase_fixture::RecordAt(file, record);
  r.SetStr(field, capacity, value);
  file.replace(record * msghdr::kSize, msghdr::kSize, msgbase_fixture::Bytes(r));
}

struct LiveCase {
  const char* name;
  int at_fresh_read;  // the hook runs just before this hit's mark (1-based)
  std::function<void(std::string& file)> change;  // what the other program does
  std::vector<size_t> marked;                     // headers the run must mark
  // A cut into a partial record behind the scan ends the run with error
  // 100 when the scan next takes the size, at the end of the block.
  int status = 0;
};

std::vector<LiveCase> Cases() {
  return {
      {"bytes of every header rewritten, a hit's subject too",
       1,
       [](std::string& f) {
         for (size_t i = 0; i < kRecords; ++i) f[i * msghdr::kSize + 100] = 'Z';
         SetStr(f, 500, msghdr::kSUBJECT, msghdr::kSUBJECTCapacity, "A new subject");
       },
       {3, 500, 1027}},
      {"a hit's attribute byte set before the mark",
       2,
       [](std::string& f) { f[500 * msghdr::kSize + msghdr::kMSGATTR] = 0x40; },
       {3, 500, 1027}},
      {"a hit's sender no longer listed",
       2,
       [](std::string& f) {
         SetStr(f, 500, msghdr::kWHOFROM, msghdr::kNameCapacity, "Good Caller");
       },
       {3, 1027}},
      {"a hit's sender now another listed name",
       2,
       [](std::string& f) { SetStr(f, 500, msghdr::kWHOFROM, msghdr::kNameCapacity, "Spammer"); },
       {3, 500, 1027}},
      {"a hit's number and addressee changed",
       2,
       [](std::string& f) {
         f[500 * msghdr::kSize + msghdr::kMSGNUM] = 0x7F;
         SetStr(f, 500, msghdr::kWHOTO, msghdr::kNameCapacity, "Sysop");
       },
       {3, 500, 1027}},
      {"cut to two headers", 1, [](std::string& f) { f.resize(2 * msghdr::kSize); }, {}},
      {"cut just before a hit", 2, [](std::string& f) { f.resize(500 * msghdr::kSize); }, {3}},
      {"cut in the middle of a hit",
       2,
       [](std::string& f) { f.resize(500 * msghdr::kSize + 100); },
       {3},
       100},
      {"cut in the middle of a header behind the scan",
       2,
       [](std::string& f) { f.resize(200 * msghdr::kSize + 1); },
       {3},
       100},
      {"cut in the middle of the hit the scan is at",
       3,
       [](std::string& f) { f.resize(1027 * msghdr::kSize + 30); },
       {3, 500},
       100},
      {"headers added, one a hit",
       1,
       [](std::string& f) {
         f += Header(2000, "Good Caller", "All") + Header(2001, "Twit", "Late");
       },
       {3, 500, 1027, kRecords + 1}},
  };
}

// Through the shared mapping, the other program comes just before a hit's
// mark copies the header out of it; where the file system refuses the
// mapping, just before the hit is read again at its place. Either way the
// hit is judged, marked, shown and logged on the bytes the file holds then.
TEST(LiveBaseTest, AnotherProgramChangesTheFileBeforeAMark) {
  for (const bool mapped : {true, false})
    for (const LiveCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.name) + (mapped ? ", mapped" : ", read and written"));
      TestBoard t;
      t.WriteBoard("TWITSWAT.LST", kList);
      t.WriteBoard("MSGHDR.BBS", Headers());
      t.host->files.refuse_maps = !mapped;
      std::string changed = Headers();
      c.change(changed);
      int fresh_reads = 0;
      const Call before_mark = mapped ? Call::kStore : Call::kReadAt;
      t.host->files.on_call = [&](Call call, const std::string& path) {
        if (call == before_mark && path.find("MSGHDR.BBS") != std::string::npos &&
            ++fresh_reads == c.at_fresh_read) {
          std::string now = t.ReadBoard("MSGHDR.BBS");  // with the marks made so far
          c.change(now);
          t.WriteBoard("MSGHDR.BBS", now);
        }
      };
      RunResult r = RunTwitswat(t.host->host());
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(t.host->standard_output.text,
                c.status == 0 ? "" : "Runtime error 100 at 0004:0003.\r\n");
      EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(changed, c.marked))
          << "only the attribute bytes of the headers still from a listed sender change";
      std::string lines, screen;
      for (size_t i : c.marked) {
        const MSGHDRRECORD h = msgbase_fixture::RecordAt(changed, i);
        lines += MessageLine(h.MSGNUM(), h.WHOFROM(), h.WHOTO());
      }
      EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(lines, /*trailer=*/c.status == 0));
      for (int row = 1; row <= ScreenModel::kRows; ++row) screen += r.screen.Row(row) + "\n";
      EXPECT_EQ(screen.find("Total of " + std::to_string(c.marked.size()) + " Message(s)") !=
                    std::string::npos,
                c.status == 0)
          << screen;
      // The last hit's line, as the console shows it, comes from the fresh bytes.
      if (!c.marked.empty()) {
        const MSGHDRRECORD last = msgbase_fixture::RecordAt(changed, c.marked.back());
        const std::string line = MessageLine(last.MSGNUM(), last.WHOFROM(), last.WHOTO());
        EXPECT_NE(screen.find(line.substr(0, line.size() - 2)), std::string::npos) << screen;
      }
    }
}

// Where the file system refuses the mapping, a read of a block that fails
// part-way: every whole header before the failing one is processed first,
// as reading them one at a time would; then the run ends with the failure
// report, no later header touched.
TEST(LiveBaseTest, ReadFailingPartWayThroughABlock) {
  struct Case {
    const char* name;
    int read;     // which read of the header file fails
    size_t keep;  // bytes it gets before failing
    std::vector<size_t> marked;
  } cases[] = {
      {"in the middle of a header", 1, 500 * msghdr::kSize + 100, {3}},
      {"at the start of a hit", 1, 500 * msghdr::kSize, {3}},
      {"just after a hit", 1, 501 * msghdr::kSize, {3, 500}},
      {"in the first header", 1, 100, {}},
      {"in the second block", 2, 2 * msghdr::kSize, {3, 500}},
      {"in the second block, after its hit", 2, 4 * msghdr::kSize, {3, 500, 1027}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", kList);
    t.WriteBoard("MSGHDR.BBS", Headers());
    t.host->files.refuse_maps = true;
    t.host->files.ShortReadAt(c.read, c.keep, "MSGHDR.BBS", EIO);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_TRUE(t.host->files.fired());
    EXPECT_EQ(r.status, 162);
    EXPECT_EQ(t.host->standard_output.text, "Runtime error 162 at 0004:0003.\r\n");
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), c.marked));
    std::string lines;
    for (size_t i : c.marked) lines += MessageLine(static_cast<int16_t>(i + 1), "Twit", "All");
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(lines, /*trailer=*/false));
  }
}

// Another program refills every listed sender's slot with an unlisted
// caller's header at the first break check after a mark: the moment a hit
// is being shown, when the mark would come after the line. No header it
// wrote is marked; the hit marked before it came is shown and logged.
TEST(LiveBaseTest, ASlotRefilledWhileAHitIsShownIsNeverMarked) {
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "read and written");
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", kList);
    t.WriteBoard("MSGHDR.BBS", Headers());
    t.host->files.refuse_maps = !mapped;
    std::string refilled = Headers();
    for (size_t i : kHits)
      refilled.replace(i * msghdr::kSize, msghdr::kSize,
                       Header(static_cast<int16_t>(9000 + i), "Good Caller", "All"));
    bool done = false;
    t.host->break_signal.on_poll = [&] {
      if (done) return;
      const std::string now = t.ReadBoard("MSGHDR.BBS");
      if (now[3 * msghdr::kSize + msghdr::kMSGATTR] != 1) return;
      done = true;
      t.WriteBoard("MSGHDR.BBS", refilled);
    };
    RunResult r = RunTwitswat(t.host->host());
    ASSERT_TRUE(done);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == refilled)
        << "a header the other program wrote was marked";
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(MessageLine(4, "Twit", "All")));
  }
}

// A packer renames a new base over the one the run opened, just before the
// second hit's mark: that mark goes into the old file, and is logged; at
// the next block the run sees that the path names another file and stops:
// its line in the window, no summary, the log's trailer, status 75. The
// new base is left exactly as the packer wrote it.
TEST(LiveBaseTest, ABaseReplacedUnderTheRunStopsIt) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", kList);
  t.WriteBoard("MSGHDR.BBS", Headers());
  const std::string packed = Headers();
  int marks = 0;
  t.host->files.on_call = [&](Call call, const std::string& path) {
    if (call == Call::kStore && path.find("MSGHDR.BBS") != std::string::npos && ++marks == 2) {
      t.WriteBoard("MSGHDR.NEW", packed);
      ASSERT_EQ(std::rename((t.board + "/MSGHDR.NEW").c_str(), (t.board + "/MSGHDR.BBS").c_str()),
                0);
    }
  };
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(t.host->standard_output.text, "");
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == packed) << "the new base was changed";
  // The mark made after the rename went to the old file, whose last name
  // went with it: caught by the link count before that hit is counted.
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(MessageLine(4, "Twit", "All")));
  std::string screen;
  for (int row = 1; row <= ScreenModel::kRows; ++row) screen += r.screen.Row(row) + "\n";
  EXPECT_NE(screen.find(" \xFE MSGHDR.BBS was replaced or removed: run again!"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Total of"), std::string::npos) << screen;
}

}  // namespace
}  // namespace twitswat
