// The scan and the mark through a shared mapping of the header file, in
// process: one mapping for the whole file, given back before the sync that
// makes the marks durable and gone from the process after the run; and
// each way the scan and the mark can go wrong, driven through the failing
// host: the mapping refused (blocks are read, marks written), a page cut
// away under the mark (a real SIGBUS, or one the host fakes), the file cut
// inside the header's page (the byte is put back), a fault on a header the
// file still holds (written instead), a fault under the scan on a file
// that still holds its pages (read instead, and a read error reported),
// and a failing sync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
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
constexpr uint8_t kOldAttr = 0x40;  // what a hit's attribute byte holds before its mark
constexpr int64_t kSize = static_cast<int64_t>(msghdr::kSize);

// Hits at 3, 500 and 1027 (the second block); their attribute is kOldAttr.
std::string Headers() { return msgbase_fixture::TwitHeaders({3, 500, 1027}, kOldAttr); }

size_t Count(const std::vector<std::string>& trace, const std::string& line) {
  return static_cast<size_t>(std::count(trace.begin(), trace.end(), line));
}

size_t IndexOf(const std::vector<std::string>& trace, const std::string& line) {
  return static_cast<size_t>(std::find(trace.begin(), trace.end(), line) - trace.begin());
}

// Whether this process maps `path` now.
bool Mapped(const std::string& path) {
  const std::string maps = TestBoard::Read("/proc/self/maps");
  return maps.find(path) != std::string::npos;
}

// A clean run over two blocks with hits: the blocks are read, and the file
// is mapped once for the marks of both (the view reaches over a window of
// the file from the first), every mark a copy and a store through that
// view; nothing is written, and the view is gone before the sync and from
// the process after the run; the marks are in the file as another
// descriptor reads it.
TEST(MappedMarkTest, OneMappingGivenBackBeforeTheSync) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  t.host->files.memory_only = 0;  // a disk's file system, wherever the test runs
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  const std::string headers = t.board + "/MSGHDR.BBS";
  const std::vector<std::string>& trace = t.host->files.trace();
  EXPECT_EQ(Count(trace, "map " + headers), 1u);
  EXPECT_EQ(Count(trace, "unmap " + headers), 1u);
  EXPECT_EQ(Count(trace, "store " + headers), 3u);
  // Each block is read once, and each mark's copy is a read through the
  // view.
  EXPECT_EQ(Count(trace, "read " + headers), 2u + 3u);
  EXPECT_EQ(Count(trace, "writeat " + headers), 0u);
  const size_t sync = IndexOf(trace, "sync " + headers);
  ASSERT_LT(sync, trace.size());
  EXPECT_LT(IndexOf(trace, "unmap " + headers), sync);
  EXPECT_LT(IndexOf(trace, "store " + headers), IndexOf(trace, "unmap " + headers));
  EXPECT_FALSE(Mapped(headers)) << "the mapping outlived the run";
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), {3, 500, 1027}));
}

// The view for marks is made at a block's first candidate: a run without
// hits maps nothing. Where it cannot be had, each hit is marked by a
// write. Whatever file system holds the pages, one view at a time.
TEST(MappedMarkTest, TheViewForMarksComesWithTheFirstMark) {
  struct Case {
    const char* what;
    std::string list;
    int refuse_map;  // the map call that fails with ENODEV, 0 for none
    size_t maps, reads, stores, writes;
    int memory_only = 0;  // the file's pages in memory only (tmpfs): one view
  };
  // Reads: one per block, and a copy through the view for each mark made
  // through it.
  const Case cases[] = {
      {"no hits", "Nobody\r\n", 0, 0, 2, 0, 0},
      {"hits", "Twit\r\n", 0, 1, 5, 3, 0},
      {"the view for marks refused", "Twit\r\n", 1, 1, 2, 0, 3},
      {"pages in memory only: one view", "Twit\r\n", 0, 1, 5, 3, 0, 1},
      {"pages in memory only, the view refused", "Twit\r\n", 1, 1, 2, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    t.WriteBoard("TWITSWAT.LST", c.list);
    t.WriteBoard("MSGHDR.BBS", Headers());
    if (c.refuse_map != 0) t.host->files.FailAt(Call::kMap, c.refuse_map, ENODEV, "MSGHDR.BBS");
    t.host->files.memory_only = c.memory_only;
    EXPECT_EQ(RunTwitswat(t.host->host()).status, 0);
    const std::string headers = t.board + "/MSGHDR.BBS";
    const std::vector<std::string>& trace = t.host->files.trace();
    EXPECT_EQ(Count(trace, "map " + headers), c.maps);
    EXPECT_EQ(Count(trace, "read " + headers), c.reads);
    EXPECT_EQ(Count(trace, "store " + headers), c.stores);
    EXPECT_EQ(Count(trace, "writeat " + headers), c.writes);
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") ==
                Marked(Headers(), c.stores + c.writes == 0 ? std::vector<size_t>{}
                                                           : std::vector<size_t>{3, 500, 1027}));
  }
}

// The pages of a mapped scan are asked for ahead of it, before the first
// block's loads, so that a cold cache brings them in page by page and a
// mark dirties its own page alone; one window covers a small file.
TEST(MappedMarkTest, PagesAskedForAheadOfTheScan) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  EXPECT_EQ(RunTwitswat(t.host->host()).status, 0);
  const std::string headers = t.board + "/MSGHDR.BBS";
  const std::vector<std::string>& trace = t.host->files.trace();
  EXPECT_EQ(Count(trace, "readahead " + headers), 1u);
  EXPECT_LT(IndexOf(trace, "readahead " + headers), IndexOf(trace, "read " + headers));
}

// The request is only a hint: one that fails changes nothing in the run.
TEST(MappedMarkTest, AFailedReadAheadIsNoFailure) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  t.host->files.FailAt(Call::kReadAhead, 1, EIO, "MSGHDR.BBS");
  EXPECT_EQ(RunTwitswat(t.host->host()).status, 0);
  EXPECT_TRUE(t.host->files.fired());
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), {3, 500, 1027}));
}

// A sparse base as large as the kernel can report (2^63 - 1 bytes): no size
// the scan works out from it overflows (the sanitizer build aborts on one);
// the headers the file holds are marked, and where it holds no more than
// its size says, error 100.
TEST(MappedMarkTest, TheLargestSizeOverflowsNothing) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  t.host->files.size_answer = std::numeric_limits<int64_t>::max();
  t.host->files.size_path_part = "MSGHDR.BBS";
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(t.host->standard_output.text, "Runtime error 100 at 0004:0003.\r\n");
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), {3, 500, 1027}));
}

struct FaultCase {
  const char* name;
  // Set up before the run: the fault, or what the other program does at
  // a store or a read.
  std::function<void(TestBoard& t)> arm;
  int status;
  std::vector<size_t> marked;  // headers marked in the file left behind
  std::vector<size_t> logged;  // lines shown and logged
  int64_t size;                // the file's size afterwards
  size_t writes;               // marks written (the fallback)
  std::string last{};          // headers after the fixture's, there from the start
  // What the other program leaves of the fixture's headers (null: all).
  std::function<std::string(std::string)> left = nullptr;
  // The failure report, where the status alone does not say it.
  const char* report = nullptr;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Runs `change` on the header file the moment the `nth` call `call` on it
// begins: a store is a hit's mark (its header not yet copied; the rest of
// the block is searched under the same guard, after the mark), a read is
// the scan of a block from its start, after the block's size was taken.
std::function<void(TestBoard&)> At(Call call, int nth,
                                   std::function<void(const std::string&)> change) {
  return [call, nth, change](TestBoard& t) {
    auto seen = std::make_shared<int>(0);
    const std::string path = t.board + "/MSGHDR.BBS";
    t.host->files.on_call = [seen, call, nth, change, path](Call c, const std::string& p) {
      if (c == call && p == path && ++*seen == nth) change(path);
    };
  };
}

std::function<void(const std::string&)> CutTo(int64_t size) {
  return [size](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), size), 0); };
}

const int64_t kFull = static_cast<int64_t>(kRecords) * kSize;
// Ten headers from the listed sender, as a node appends them.
const std::string kTwits = [] {
  std::string tail;
  for (int i = 0; i < 10; ++i) tail += Header(static_cast<int16_t>(3000 + i), "Twit", "All");
  return tail;
}();

std::vector<FaultCase> FaultCases() {
  return {
      // A file system that refuses the mapping: blocks are read, every mark
      // is a write.
      {"MappingRefused",
       [](TestBoard& t) { t.host->files.FailAt(Call::kMap, 1, ENODEV, "MSGHDR.BBS"); },
       0,
       {3, 500, 1027},
       {3, 500, 1027},
       kFull,
       3},
      // A mapping not to be had now (no memory): the block is read and its
      // hit written, and the next block is mapped.
      {"MappingNotNow",
       [](TestBoard& t) { t.host->files.FailAt(Call::kMap, 1, ENOMEM, "MSGHDR.BBS"); },
       0,
       {3, 500, 1027},
       {3, 500, 1027},
       kFull,
       2},
      // The file cut to nothing under the first mark: the copy raises a
      // real SIGBUS, and the header is passed over: neither shown nor
      // logged. The scan ends there, the file as the cut left it.
      {"MarkRaisesSigbus", At(Call::kStore, 1, CutTo(0)), 0, {}, {}, 0, 0},
      // The same with the host faking the fault, the file cut at a record
      // boundary at the second hit: the scan then faults on the cut pages
      // and ends at the cut.
      {"MarkFaultsAfterACut",
       [](TestBoard& t) {
         At(Call::kStore, 2, CutTo(400 * kSize))(t);
         t.host->files.FailAt(Call::kStore, 2, EFAULT, "MSGHDR.BBS");
       },
       0,
       {3},
       {3},
       400 * kSize,
       0},
      // A mark that faults on a header the file still holds whole (a full
      // disk under a hole): the write failed, error 101 at the header
      // file's write, nothing counted for it; the mark made before it is
      // shown and logged.
      {"MarkFaultsOnAHeaderStillHeld",
       [](TestBoard& t) { t.host->files.FailAt(Call::kStore, 2, EFAULT, "MSGHDR.BBS"); },
       101,
       {3},
       {3},
       kFull,
       0,
       "",
       nullptr,
       "Runtime error 101 at 0004:0004.\r\n"},
      // Cut inside the second hit before its sender: the page is still
      // there, its tail zeros; the copy holds no listed sender, and nothing
      // is stored. The cut is into a partial record: error 100 when the
      // scan next takes the size.
      {"CutInsideTheHitBeforeItsSender",
       At(Call::kStore, 2, CutTo(500 * kSize + 10)),
       100,
       {3},
       {3},
       500 * kSize + 10,
       0},
      // Cut inside the header after its sender: the copy still names the
      // listed sender and the byte is stored, but the size says the header
      // is gone: the byte gets back what it held, and the header is neither
      // shown nor logged.
      {"CutInsideTheHitAfterItsSender",
       At(Call::kStore, 2, CutTo(500 * kSize + 100)),
       100,
       {3},
       {3},
       500 * kSize + 100,
       0},
      // Cut at a page boundary past the first hit as it is about to be
      // marked: the mark stands (the fault comes from the search of the
      // rest of the block, after the store), the hit is shown and logged,
      // and the scan reads on to the cut, a partial record: error 100.
      {"CutUnderTheSearchAfterAMark", At(Call::kStore, 1, CutTo(8192)), 100, {3}, {3}, 8192, 0},
      // Cut at a header boundary between the second block's size and its
      // first read: the scan ends there, as at a file's end.
      {"CutAtABoundaryBeforeABlock",
       At(Call::kRead, 2, CutTo(1024 * kSize)),
       0,
       {3, 500},
       {3, 500},
       1024 * kSize,
       0},
      // Cut inside the block being scanned and headers from a listed sender
      // appended at once, into the block's range, as its second hit is
      // about to be marked: judged as they are now, and marked.
      {"CutAndAppendInsideTheBlock",
       At(Call::kStore, 2,
          [](const std::string& path) {
            ASSERT_EQ(::truncate(path.c_str(), 600 * kSize), 0);
            std::ofstream(path, std::ios::binary | std::ios::app) << kTwits;
          }),
       0,
       {3, 500, 600, 601, 602, 603, 604, 605, 606, 607, 608, 609},
       {3, 500, 600, 601, 602, 603, 604, 605, 606, 607, 608, 609},
       610 * kSize,
       0,
       "",
       [](std::string f) {
         f.resize(600 * msghdr::kSize);
         return f + kTwits;
       }},
      // A mark that faults on the file's very last header, held whole (a
      // full disk under a hole, no cut): the file ends exactly at the
      // header's end, which still holds it: a disk write error.
      {"MarkFaultsOnTheLastHeader",
       [](TestBoard& t) { t.host->files.FailAt(Call::kStore, 4, EFAULT, "MSGHDR.BBS"); },
       101,
       {3, 500, 1027},
       {3, 500, 1027},
       kFull + kSize,
       0,
       Header(4000, "Twit", "All"),
       nullptr,
       "Runtime error 101 at 0004:0004.\r\n"},
      // A fault on a mark's copy on a file that still holds its pages (a
      // page that could not be read): the header is read at its place
      // instead and its byte written; the next marks go through the view.
      {"CopyFaultsOnPagesStillHeld",
       [](TestBoard& t) { t.host->files.FailAt(Call::kRead, 2, EFAULT, "MSGHDR.BBS"); },
       0,
       {3, 500, 1027},
       {3, 500, 1027},
       kFull,
       1},
      // The same, and the read fails too: the read error is reported, as a
      // block read's is; nothing is marked.
      {"ScanFaultsAndTheReadFails",
       [](TestBoard& t) {
         t.host->files.FailAt(Call::kRead, 1, EFAULT, "MSGHDR.BBS");
         t.host->files.ShortReadAt(1, 0, "MSGHDR.BBS", EIO);
       },
       162,
       {},
       {},
       kFull,
       0},
      // A kernel that cannot make the page writable first (before Linux
      // 5.14): the stores go without, and every mark stands.
      {"PagesNotMadeWritableFirst",
       [](TestBoard& t) {
         t.host->files.memory_only = 0;  // a disk's file system, wherever the test runs
         t.host->files.FailAt(Call::kPrepareStore, 1, EINVAL, "MSGHDR.BBS");
       },
       0,
       {3, 500, 1027},
       {3, 500, 1027},
       kFull,
       0},
      // No page to be had for the second hit, which the file still holds (a
      // full disk under a hole): error 101 at the header file's write,
      // nothing counted for it, the first hit shown and logged.
      {"PageNotToBeHadForAHeldHeader",
       [](TestBoard& t) {
         t.host->files.memory_only = 0;
         t.host->files.FailAt(Call::kPrepareStore, 2, EFAULT, "MSGHDR.BBS");
       },
       101,
       {3},
       {3},
       kFull,
       0,
       "",
       nullptr,
       "Runtime error 101 at 0004:0004.\r\n"},
      // No page for the second hit because the file was cut before it: the
      // hit is passed over and the scan ends at the cut.
      {"PageNotToBeHadAfterACut",
       [](TestBoard& t) {
         t.host->files.memory_only = 0;
         At(Call::kPrepareStore, 2, CutTo(400 * kSize))(t);
         t.host->files.FailAt(Call::kPrepareStore, 2, EFAULT, "MSGHDR.BBS");
       },
       0,
       {3},
       {3},
       400 * kSize,
       0},
      // The marks cannot be made durable: a disk write error at the header
      // file's sync, after every mark was stored; their lines stay out of
      // the log, which names no mark that may not be on the disk.
      {"SyncFails",
       [](TestBoard& t) { t.host->files.FailAt(Call::kSync, 1, EIO, "MSGHDR.BBS"); },
       101,
       {3, 500, 1027},
       {},
       kFull,
       0},
  };
}

class MappedMarkFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MappedMarkFaultTest, TheFileNeverGrowsAndOnlyHeldHeadersAreMarked) {
  const FaultCase& c = GetParam();
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers() + c.last);
  c.arm(t);
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, c.status);
  const std::string report = c.status == 0     ? ""
                             : c.status == 100 ? "Runtime error 100 at 0004:0003.\r\n"
                             : c.status == 162 ? "Runtime error 162 at 0004:0003.\r\n"
                                               : "Runtime error 101 at 0004:0008.\r\n";
  EXPECT_EQ(t.host->standard_output.text, c.report != nullptr ? c.report : report);
  const std::string path = t.board + "/MSGHDR.BBS";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, c.size) << "the file's size is the other program's";
  // What the other program left, with the marks on it.
  std::string left = c.left ? c.left(Headers()) : Headers() + c.last;
  left.resize(static_cast<size_t>(c.size));
  std::string expected = left;
  for (size_t i : c.marked) expected[i * msghdr::kSize + msghdr::kMSGATTR] = 1;
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == expected);
  std::string lines;
  for (size_t i : c.logged)
    lines += MessageLine(msgbase_fixture::RecordAt(left, i).MSGNUM(), "Twit", "All");
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(lines, /*trailer=*/c.status == 0));
  EXPECT_EQ(Count(t.host->files.trace(), "writeat " + path), c.writes);
  // A later write past the end shows what the cut left past it: zeros,
  // never the mark of a header that was cut away.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const char z = 'Z';
  ASSERT_EQ(::pwrite(fd, &z, 1, kFull + 4096), 1);
  ::close(fd);
  const std::string grown = t.ReadBoard("MSGHDR.BBS");
  for (size_t i : {size_t{3}, size_t{500}, size_t{1027}}) {
    const size_t at = i * msghdr::kSize + msghdr::kMSGATTR;
    if (static_cast<int64_t>(at) >= c.size) {
      EXPECT_EQ(grown.at(at), '\0') << "header " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, MappedMarkFaultTest, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace twitswat
