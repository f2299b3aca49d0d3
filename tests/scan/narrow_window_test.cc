// What a writer that keeps no lock can do to a header at the moment between
// the run's copy of it and its store, injected there through the failing
// host, on one fixture: the slot refilled, the file's range collapsed, a
// hole punched, the file cut and grown back, renamed over, unlinked; and a
// header appended in flight, seen by a size inside it. A mark that would
// land on another header, or in zeros, is swapped back and neither shown
// nor logged; a base that lost its name stops the run before that hit is
// counted; a size inside a header that does not stay is no error.
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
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

constexpr size_t kSize = msghdr::kSize;
constexpr size_t kRecords = 60;  // three pages: hits at 1 (page 0), 30 (page 1), 50 (page 2)
const std::vector<size_t> kHits = {1, 30, 50};

// "Twit" at the hits; the number of header i is i + 1.
std::string Headers() { return msgbase_fixture::TwitHeaders(kHits, 0, kRecords); }

// The log lines of the hits at these records (kRecords: the header
// appended, number 4000).
std::string Lines(const std::vector<size_t>& hits) {
  std::string lines;
  for (size_t i : hits)
    lines += MessageLine(static_cast<int16_t>(i == kRecords ? 4000 : i + 1), "Twit", "All");
  return lines;
}

int OpenForWriting(const std::string& path) { return ::open(path.c_str(), O_RDWR); }

struct WindowCase {
  const char* name;
  // What the other program does, given the header file's path; true when
  // it could (a file system without the call skips the row).
  std::function<bool(const std::string& path)> change;
  int status;
  std::vector<size_t> logged;  // the hits counted, shown and logged
  // The header file left behind, from the fixture's bytes ("" when the
  // file is gone).
  std::function<std::string(const std::string& fixture)> left;
  // The moment: the second store (between the second hit's copy and its
  // mark), or a size taken once the first block's marks were over.
  bool at_size_after_marks = false;
  const char* stop_line = nullptr;  // the window's line of a stop
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

const std::string kInnocent = Header(900, "Good Caller", "All");
const std::string kAppended = Header(4000, "Twit", "All");

std::vector<WindowCase> Cases() {
  return {
      {"refill",
       [](const std::string& path) {
         const int fd = OpenForWriting(path);
         const bool ok =
             ::pwrite(fd, kInnocent.data(), kSize, 30 * kSize) == static_cast<ssize_t>(kSize);
         ::close(fd);
         return ok;
       },
       0,
       {1, 50},
       [](const std::string& f) {
         std::string left = f;
         left.replace(30 * kSize, kSize, kInnocent);
         return Marked(left, {1, 50});
       }},
      {"collapse",
       [](const std::string& path) {
         const int fd = OpenForWriting(path);
         const bool ok = ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 4096, 4096) == 0;
         ::close(fd);
         return ok;
       },
       // What is left ends inside a header: error 100 once the scan comes
       // there, the hit before the collapse shown and logged.
       100,
       {1},
       [](const std::string& f) {
         std::string left = f.substr(0, 4096) + f.substr(8192);
         return Marked(left, {1});
       }},
      {"hole",
       [](const std::string& path) {
         const int fd = OpenForWriting(path);
         const bool ok =
             ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 4096) == 0;
         ::close(fd);
         return ok;
       },
       0,
       {1, 50},
       [](const std::string& f) {
         std::string left = f;
         left.replace(4096, 4096, std::string(4096, '\0'));
         return Marked(left, {1, 50});
       }},
      {"cut and regrown",
       [](const std::string& path) {
         return ::truncate(path.c_str(), 30 * kSize) == 0 &&
                ::truncate(path.c_str(), kRecords * kSize) == 0;
       },
       0,
       {1},
       [](const std::string& f) {
         std::string left = f.substr(0, 30 * kSize) + std::string((kRecords - 30) * kSize, '\0');
         return Marked(left, {1});
       }},
      {"renamed over",
       [](const std::string& path) {
         const std::string packed = path + ".NEW";
         std::FILE* out = std::fopen(packed.c_str(), "wb");
         const std::string fresh = Headers();
         std::fwrite(fresh.data(), 1, fresh.size(), out);
         std::fclose(out);
         return std::rename(packed.c_str(), path.c_str()) == 0;
       },
       75,
       {1},
       [](const std::string& f) { return f; },
       false,
       " \xFE MSGHDR.BBS was replaced or removed: run again!"},
      {"unlinked",
       [](const std::string& path) { return ::unlink(path.c_str()) == 0; },
       75,
       {1},
       [](const std::string&) { return std::string(); },
       false,
       " \xFE MSGHDR.BBS was replaced or removed: run again!"},
      {"appended in flight",
       [](const std::string& path) {
         std::FILE* out = std::fopen(path.c_str(), "ab");
         const bool ok = std::fwrite(kAppended.data(), 1, 100, out) == 100;
         std::fclose(out);
         return ok;
       },
       0,
       {1, 30, 50, kRecords},
       [](const std::string& f) {
         return Marked(f + kAppended, {1, 30, 50, kRecords});
       },
       true},
  };
}

class NarrowWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(NarrowWindowTest, OnlyTheHeaderJudgedIsMarked) {
  const WindowCase& c = GetParam();
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers());
  t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));
  const std::string path = t.board + "/MSGHDR.BBS";
  int stores = 0;
  bool unlocked = false, done = false, could = true, completing = false;
  t.host->files.on_call = [&](Call call, const std::string& p) {
    if (completing && p.find("MSGHDR.BBS") == std::string::npos) {
      // The append's second write, at the run's next call after the size
      // that saw the first.
      completing = false;
      std::FILE* out = std::fopen(path.c_str(), "ab");
      std::fwrite(kAppended.data() + 100, 1, kSize - 100, out);
      std::fclose(out);
    }
    if (done) return;
    if (call == Call::kStore && p == path) ++stores;
    const bool moment = c.at_size_after_marks ? call == Call::kSize && p == path && unlocked
                                              : call == Call::kStore && p == path && stores == 2;
    // The first lock call after a store gives the lock back.
    if (call == Call::kLockRecord && stores > 0) unlocked = true;
    if (!moment) return;
    done = true;
    could = c.change(path);
    completing = c.at_size_after_marks;
  };
  RunResult r = RunTwitswat(t.host->host());
  if (!could) GTEST_SKIP() << "the file system here cannot: " << c.name;
  EXPECT_TRUE(done);
  EXPECT_EQ(r.status, c.status);
  const std::string left = c.left(Headers());
  if (left.empty()) {
    EXPECT_FALSE(t.ExistsBoard("MSGHDR.BBS"));
  } else {
    EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == left) << "a byte the run did not judge changed";
  }
  EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), NewLog(Lines(c.logged), /*trailer=*/c.status != 100));
  std::string screen;
  for (int row = 1; row <= ScreenModel::kRows; ++row) screen += r.screen.Row(row) + "\n";
  if (c.stop_line != nullptr) {
    EXPECT_NE(screen.find(c.stop_line), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Total of"), std::string::npos) << screen;
    EXPECT_NE(t.host->standard_error.text.find("MSGHDR.BBS"), std::string::npos)
        << "no plain words";
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, NarrowWindowTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WindowCase>& p) {
                           std::string name;
                           for (const char ch : std::string(p.param.name))
                             if (ch != ' ') name += ch;
                           return name;
                         });

}  // namespace
}  // namespace twitswat
