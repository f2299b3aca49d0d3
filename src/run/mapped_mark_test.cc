// The mark as a store through a shared mapping of the read-ahead block, in
// process: one mapping per block with hits, given back before the sync that
// makes the marks durable; and each way the store can go wrong, driven
// through the failing host: the mapping refused (the marks are written),
// the page cut away under the store (a real SIGBUS, or one the host fakes),
// the file cut inside the header's page (the byte is put back), a fault on
// a header the file still holds (written instead), and a failing sync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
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

constexpr size_t kRecords = 1030;  // over one read-ahead block
constexpr uint8_t kOldAttr = 0x40;  // what a hit's attribute byte holds before its mark
constexpr int64_t kSize = static_cast<int64_t>(msghdr::kSize);
constexpr int64_t kAttr = static_cast<int64_t>(msghdr::kMSGATTR);

// Hits at 3, 500 and 1027 (the second block); their attribute is kOldAttr.
std::string Headers() {
  std::string all;
  for (size_t i = 0; i < kRecords; ++i) {
    const bool hit = i == 3 || i == 500 || i == 1027;
    all += Header(static_cast<int16_t>(i + 1), hit ? "Twit" : "Good Caller", "All",
                  hit ? kOldAttr : 0);
  }
  return all;
}

size_t Count(const std::vector<std::string>& trace, const std::string& line) {
  return static_cast<size_t>(std::count(trace.begin(), trace.end(), line));
}

size_t IndexOf(const std::vector<std::string>& trace, const std::string& line) {
  return static_cast<size_t>(std::find(trace.begin(), trace.end(), line) - trace.begin());
}

std::string Lines(const std::vector<size_t>& hits) {
  std::string lines;
  for (size_t i : hits) lines += MessageLine(static_cast<int16_t>(i + 1), "Twit", "All");
  return lines;
}

// A clean run: each block with a hit is mapped once, every mark is a store,
// nothing is written, and the mappings are gone before the sync; the marks
// are in the file as another descriptor reads it.
TEST(MappedMarkTest, OneMappingPerBlockGivenBackBeforeTheSync) {
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  const std::string headers = t.board + "/MSGHDR.BBS";
  const std::vector<std::string>& trace = t.host->files.trace();
  EXPECT_EQ(Count(trace, "map " + headers), 2u);
  EXPECT_EQ(Count(trace, "unmap " + headers), 2u);
  EXPECT_EQ(Count(trace, "store " + headers), 3u);
  EXPECT_EQ(Count(trace, "writeat " + headers), 0u);
  // The second block's mapping is given back at the close, before the
  // sync, which therefore covers the pages stored into.
  const size_t sync = IndexOf(trace, "sync " + headers);
  ASSERT_LT(sync, trace.size());
  size_t last_unmap = 0;
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i] == "unmap " + headers) last_unmap = i;
  EXPECT_LT(last_unmap, sync);
  EXPECT_LT(IndexOf(trace, "store " + headers), IndexOf(trace, "unmap " + headers));
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == Marked(Headers(), {3, 500, 1027}));
  // Each store is the deleted value at the hit's attribute byte.
  const std::vector<FaultyFileSystem::Stored>& stores = t.host->files.stores();
  ASSERT_EQ(stores.size(), 3u);
  const int64_t hits[] = {3, 500, 1027};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(stores[k].offset, hits[k] * kSize + kAttr);
    EXPECT_EQ(stores[k].value, 1);
  }
}

struct FaultCase {
  const char* name;
  // Set up before the run: the fault, or what the other program does at
  // a store.
  std::function<void(TestBoard& t)> arm;
  int status;
  std::vector<size_t> marked;      // headers marked in the file left behind
  std::vector<size_t> logged;      // lines shown and logged
  int64_t size;                    // the file's size afterwards
  size_t writes;                   // marks written (the fallback)
  std::vector<uint8_t> stored;     // the values stored, in order
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Cuts the header file to `size` bytes the moment the `nth` store on it
// begins (after its hit was read afresh, shown and logged).
std::function<void(TestBoard&)> CutAtStore(int nth, int64_t size) {
  return [nth, size](TestBoard& t) {
    auto seen = std::make_shared<int>(0);
    const std::string path = t.board + "/MSGHDR.BBS";
    t.host->files.on_call = [seen, nth, size, path](Call call, const std::string& p) {
      if (call == Call::kStore && p == path && ++*seen == nth) {
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
      }
    };
  };
}

const int64_t kFull = static_cast<int64_t>(kRecords) * kSize;

std::vector<FaultCase> FaultCases() {
  return {
      // A file system that refuses the mapping: every mark is a write.
      {"MappingRefused",
       [](TestBoard& t) { t.host->files.FailAt(Call::kMap, 1, ENODEV, "MSGHDR.BBS"); }, 0,
       {3, 500, 1027}, {3, 500, 1027}, kFull, 3, {}},
      // The file cut to nothing under the first store: the page is gone,
      // the store raises a real SIGBUS, and the header is passed over. The
      // scan ends at the block's end, the file as the cut left it.
      {"StoreRaisesSigbus", CutAtStore(1, 0), 0, {}, {3}, 0, 0, {}},
      // The same with the host failing the store (no page), the file cut
      // at a page and record boundary before the second hit.
      {"StoreFaultsAfterACut",
       [](TestBoard& t) {
         CutAtStore(2, 400 * kSize)(t);
         t.host->files.FailAt(Call::kStore, 2, EFAULT, "MSGHDR.BBS");
       },
       0, {3}, {3, 500}, 400 * kSize, 0, {1}},
      // A store that faults on a header the file still holds whole (a full
      // disk under a hole): the byte is written, and the mark stands.
      {"StoreFaultsOnAHeaderStillHeld",
       [](TestBoard& t) { t.host->files.FailAt(Call::kStore, 2, EFAULT, "MSGHDR.BBS"); }, 0,
       {3, 500, 1027}, {3, 500, 1027}, kFull, 1, {1, 1}},
      // Cut inside the second hit's page, before its attribute byte: the
      // store lands past the end and faults not; the size says the header
      // is gone, and a 0 goes back. The cut is into a partial record behind
      // the scan: error 100 at the block's end.
      {"CutInsideThePageBeforeTheByte", CutAtStore(2, 500 * kSize + 10), 100, {3}, {3, 500},
       500 * kSize + 10, 0, {1, 1, 0}},
      // Cut inside the header after its attribute byte: the byte is the
      // file's still, and gets back what the fresh read found there.
      {"CutInsideTheHeaderAfterTheByte", CutAtStore(2, 500 * kSize + 100), 100, {3}, {3, 500},
       500 * kSize + 100, 0, {1, 1, kOldAttr}},
      // The marks cannot be made durable: a disk write error at the header
      // file's sync, after every mark was stored.
      {"SyncFails",
       [](TestBoard& t) { t.host->files.FailAt(Call::kSync, 1, EIO, "MSGHDR.BBS"); }, 101,
       {3, 500, 1027}, {3, 500, 1027}, kFull, 0, {1, 1, 1}},
  };
}

class MappedMarkFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MappedMarkFaultTest, TheFileNeverGrowsAndOnlyHeldHeadersAreMarked) {
  const FaultCase& c = GetParam();
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  c.arm(t);
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, c.status);
  const std::string report = c.status == 0     ? ""
                             : c.status == 100 ? "Runtime error 100 at 0004:0003.\r\n"
                                               : "Runtime error 101 at 0004:0008.\r\n";
  EXPECT_EQ(t.host->standard_output.text, report);
  const std::string path = t.board + "/MSGHDR.BBS";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, c.size) << "the file's size is the cut's";
  std::string expected = Marked(Headers(), c.marked);
  expected.resize(static_cast<size_t>(c.size));
  EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == expected);
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(Lines(c.logged), /*trailer=*/c.status == 0));
  EXPECT_EQ(Count(t.host->files.trace(), "writeat " + path), c.writes);
  std::vector<uint8_t> stored;
  for (const FaultyFileSystem::Stored& s : t.host->files.stores()) stored.push_back(s.value);
  EXPECT_EQ(stored, c.stored);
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
