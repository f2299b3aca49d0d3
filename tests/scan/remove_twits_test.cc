// Whole runs in process against a temporary board: the header file and the
// log a scan leaves behind, compared byte for byte with what they must be.
#include "msgbase/remove_twits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"

namespace twitswat {
namespace {

using msgbase_fixture::Bytes;
using msgbase_fixture::Marked;
using msgbase_fixture::MessageLine;
using msgbase_fixture::NewLog;
using msgbase_fixture::RandomHeader;
using msgbase_fixture::RandomName;

struct Outcome {
  int status;
  std::string output;  // standard output
  std::string headers;
  std::string log;
  std::string screen;  // all 25 rows
};

Outcome RunBoard(TestBoard& t, const std::string& list, const std::string& headers,
                 const std::string& headers_name = "MSGHDR.BBS",
                 const std::string& list_name = "TWITSWAT.LST") {
  t.WriteBoard(list_name, list);
  t.WriteBoard(headers_name, headers);
  RunResult r = RunTwitswat(t.host->host());
  Outcome o{r.status, t.host->standard_output.text, t.ReadBoard(headers_name),
            t.ReadBoard("TWITSWAT.LOG"), ""};
  for (int row = 1; row <= ScreenModel::kRows; ++row) o.screen += r.screen.Row(row) + "\n";
  return o;
}

std::string TotalLine(uint64_t n) {
  return " \xFE Total of " + std::to_string(n) + " Message(s) deleted.";
}

// Random bytes everywhere, senders drawn from listed names and from names
// that are not listed but close to them; enough records to cross read-ahead
// blocks. Only offset 24 of the listed senders' headers changes, to 1.
TEST(RemoveTwitsTest, RandomHeadersOnlyListedSendersAttributeChanges) {
  std::mt19937 rng(20240601);
  std::vector<std::string> listed;
  for (int i = 0; i < 12; ++i) listed.push_back(RandomName(rng, 1 + rng() % 35));
  std::string list;
  for (const std::string& name : listed) list += name + "\r\n";

  std::string headers, lines;
  std::vector<size_t> hits;
  const size_t kRecords = 2500;  // a little over two blocks of 1024
  for (size_t i = 0; i < kRecords; ++i) {
    std::string from;
    switch (rng() % 4) {
      case 0: from = listed[rng() % listed.size()]; break;
      case 1: from = listed[rng() % listed.size()] + " "; break;  // near miss
      case 2: from = listed[rng() % listed.size()].substr(1); break;
      default: from = RandomName(rng, rng() % 36); break;
    }
    const std::string to = RandomName(rng, rng() % 36);
    const auto number = static_cast<int16_t>(rng());
    MSGHDRRECORD h = RandomHeader(rng, number, from, to, static_cast<uint8_t>(rng()));
    headers += Bytes(h);
    bool hit = false;
    for (const std::string& name : listed) hit = hit || h.WHOFROM() == name;
    if (hit) {
      hits.push_back(i);
      lines += MessageLine(number, h.WHOFROM(), to);
    }
  }
  ASSERT_GT(hits.size(), 300u);

  TestBoard t;
  Outcome o = RunBoard(t, list, headers);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.output, "");
  EXPECT_EQ(o.headers, Marked(headers, hits));
  EXPECT_EQ(o.log, NewLog(lines));
  EXPECT_NE(o.screen.find(TotalLine(hits.size())), std::string::npos) << o.screen;
}

struct ScanCase {
  const char* name;
  std::string list;
  std::vector<MSGHDRRECORD> headers;
  std::string tail;  // bytes after the whole records
  std::vector<size_t> hits;
  int status;
  std::string output;
};

MSGHDRRECORD H(int16_t number, std::string_view from, std::string_view to = "All",
               uint8_t attr = 0) {
  static std::mt19937 rng(7);
  return RandomHeader(rng, number, from, to, attr);
}

// A header whose sender and addressee length bytes are over 35: the values
// are the fields' 35 bytes.
MSGHDRRECORD Overlong(int16_t number, std::string_view from35, uint8_t from_len, uint8_t to_len) {
  MSGHDRRECORD h = H(number, from35, std::string(35, 'x'));
  h.bytes[msghdr::kWHOFROM] = from_len;
  h.bytes[msghdr::kWHOTO] = to_len;
  return h;
}

const std::string k35 = "Thirty Five Bytes Of Sender Name...";  // 35 bytes

std::vector<ScanCase> Cases() {
  std::vector<ScanCase> cases;
  cases.push_back({"already marked headers are reported again",
                   "Twit\r\n",
                   {H(1, "Twit", "All", 1), H(2, "Twit", "Bob", 0xFF), H(3, "Other", "All", 1),
                    H(4, "Twit", "Carl", 0x41)},
                   "",
                   {0, 1, 3},
                   0,
                   ""});
  cases.push_back({"an empty base", "Twit\r\n", {}, "", {}, 0, ""});
  cases.push_back(
      {"one byte", "Twit\r\n", {}, "\x01", {}, 100, "Runtime error 100 at 0004:0003.\r\n"});
  cases.push_back({"186 bytes",
                   "Twit\r\n",
                   {},
                   std::string(186, '\x04'),
                   {},
                   100,
                   "Runtime error 100 at 0004:0003.\r\n"});
  cases.push_back({"an incomplete last record after whole ones",
                   "Twit\r\n",
                   {H(1, "Twit"), H(2, "Good"), H(3, "Twit", "Sysop")},
                   std::string(120, '\x04'),
                   {0, 2},
                   100,
                   "Runtime error 100 at 0004:0003.\r\n"});
  cases.push_back({"an empty list holds the empty name",
                   "",
                   {H(1, ""), H(2, "A"), H(3, "", "Sysop"), H(4, " ")},
                   "",
                   {0, 2},
                   0,
                   ""});
  cases.push_back(
      {"matching is exact in case and blanks",
       "Twit\r\n",
       {H(1, "twit"), H(2, "TWIT"), H(3, "Twit "), H(4, " Twit"), H(5, "Twi"), H(6, "Twit")},
       "",
       {5},
       0,
       ""});
  cases.push_back({"negative numbers",
                   "Twit\r\n",
                   {H(-32768, "Twit"), H(-1, "Twit"), H(-300, "Good")},
                   "",
                   {0, 1},
                   0,
                   ""});
  cases.push_back({"length bytes over 35 count as 35",
                   k35 + "\r\n",
                   {Overlong(1, k35, 36, 200), Overlong(2, k35, 255, 255), Overlong(3, k35, 35, 34),
                    Overlong(4, k35, 34, 35)},
                   "",
                   {0, 1, 2},
                   0,
                   ""});
  return cases;
}

TEST(RemoveTwitsTest, CasesOfTheScan) {
  for (const ScanCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string headers, lines;
    for (const MSGHDRRECORD& h : c.headers) headers += Bytes(h);
    headers += c.tail;
    for (size_t i : c.hits)
      lines += MessageLine(c.headers[i].MSGNUM(), c.headers[i].WHOFROM(), c.headers[i].WHOTO());
    TestBoard t;
    Outcome o = RunBoard(t, c.list, headers);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.headers, Marked(headers, c.hits));
    EXPECT_EQ(o.log, NewLog(lines, c.status == 0));
    if (c.status == 0) {
      EXPECT_NE(o.screen.find(TotalLine(c.hits.size())), std::string::npos) << o.screen;
    }
  }
}

TEST(RemoveTwitsTest, OverlongFieldsAreLoggedAsTheirFirst35Bytes) {
  TestBoard t;
  MSGHDRRECORD h = Overlong(-7, k35, 200, 255);
  Outcome o = RunBoard(t, k35 + "\r\n", Bytes(h));
  const std::string line = MessageLine(-7, k35, std::string(35, 'x'));
  EXPECT_EQ(o.log, NewLog(line));

  // The console shows the same: stopped by a break at the first summary
  // line, the hit's line is still in the output window (66 columns, so it
  // wraps onto a second row).
  TestBoard u;
  u.host->break_signal.raise_at_poll = t.host->break_signal.polls - 5;
  Outcome b = RunBoard(u, k35 + "\r\n", Bytes(h));
  EXPECT_EQ(b.status, 255);
  std::string window;
  for (int row = 9; row <= 15; ++row) window += b.screen.substr((row - 1) * 81 + 4, 66);
  const std::string shown = line.substr(0, line.size() - 2);  // without its line end
  EXPECT_NE(window.find(shown), std::string::npos) << window;
  // Stored length bytes go back as they were.
  EXPECT_EQ(static_cast<uint8_t>(o.headers[msghdr::kWHOFROM]), 200);
  EXPECT_EQ(static_cast<uint8_t>(o.headers[msghdr::kWHOTO]), 255);
}

TEST(RemoveTwitsTest, BoardFilesStoredInLowerCase) {
  TestBoard t;
  const std::string headers = Bytes(H(1, "Twit")) + Bytes(H(2, "Good"));
  Outcome o = RunBoard(t, "Twit\r\n", headers, "msghdr.bbs", "twitswat.lst");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.headers, Marked(headers, {0}));
  EXPECT_FALSE(t.ExistsBoard("MSGHDR.BBS"));
  EXPECT_EQ(o.log, NewLog(MessageLine(1, "Twit", "All")));
}

// Every hit is all three or untouched. A break pending when the scan comes
// to hit k leaves it untouched: the hits before it are marked, shown and
// logged. A break raised the moment hit k is marked waits for its line and
// its log text: hit k is all three, and the run ends at the next check,
// before hit k + 1.
TEST(RemoveTwitsTest, ABreakLeavesEachHitAllThreeOrUntouched) {
  const std::vector<MSGHDRRECORD> records = {H(10, "Twit"), H(11, "Good"), H(12, "Twit", "B"),
                                             H(13, "Twit", "C")};
  std::string headers;
  for (const MSGHDRRECORD& h : records) headers += Bytes(h);
  const std::vector<size_t> hit_records = {0, 2, 3};

  // A clean run: the break checks made before each hit's mark.
  std::vector<long> polls_at_mark;
  {
    TestBoard t;
    t.host->files.on_call = [&](FaultyFileSystem::Call call, const std::string& path) {
      if (call == FaultyFileSystem::Call::kStore && path.find("MSGHDR.BBS") != std::string::npos)
        polls_at_mark.push_back(t.host->break_signal.polls);
    };
    Outcome o = RunBoard(t, "Twit\r\n", headers);
    ASSERT_EQ(o.status, 0);
  }
  ASSERT_EQ(polls_at_mark.size(), hit_records.size());

  for (size_t k = 0; k < hit_records.size(); ++k) {
    for (const bool after_mark : {false, true}) {
      SCOPED_TRACE("hit " + std::to_string(k + 1) + (after_mark ? ", after its mark" : ", before"));
      TestBoard t;
      int stores = 0;
      if (after_mark) {
        t.host->files.on_call = [&, k](FaultyFileSystem::Call call, const std::string& path) {
          if (call == FaultyFileSystem::Call::kStore &&
              path.find("MSGHDR.BBS") != std::string::npos && static_cast<size_t>(stores++) == k)
            t.host->break_signal.Raise();
        };
      } else {
        t.host->break_signal.raise_at_poll = polls_at_mark[k];
      }
      Outcome o = RunBoard(t, "Twit\r\n", headers);
      EXPECT_EQ(o.status, 255);
      const std::vector<size_t> done(hit_records.begin(),
                                     hit_records.begin() + static_cast<long>(k + after_mark));
      std::string lines;
      for (size_t i : done)
        lines += MessageLine(records[i].MSGNUM(), records[i].WHOFROM(), records[i].WHOTO());
      EXPECT_EQ(o.headers, Marked(headers, done));
      EXPECT_EQ(o.log, NewLog(lines, false));
      for (size_t i : done) {
        const std::string line = " Msg: " + std::to_string(records[i].MSGNUM()) +
                                 " From: Twit --> " + std::string(records[i].WHOTO()) + ".";
        EXPECT_NE(o.screen.find(line), std::string::npos) << "not shown whole: " << line;
      }
      EXPECT_NE(o.screen.find("^C"), std::string::npos);
    }
  }
}

// The count of marked headers does not wrap at 65536: a base of 65,537
// hits reports 65537, run without a terminal.
TEST(RemoveTwitsTest, CountOfMarkedHeadersDoesNotWrap) {
  const size_t kHits = 65537;
  MSGHDRRECORD h = H(1, "T", "A");
  std::string headers;
  headers.reserve(kHits * msghdr::kSize);
  for (size_t i = 0; i < kHits; ++i) headers += Bytes(h);
  TestBoard t;
  t.Reset(/*with_terminal=*/false);
  Outcome o = RunBoard(t, "T\r\n", headers);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.screen.find(TotalLine(kHits)), std::string::npos) << o.screen;
  std::string marked = headers;
  for (size_t i = 0; i < kHits; ++i) marked[i * msghdr::kSize + msghdr::kMSGATTR] = '\x01';
  EXPECT_TRUE(o.headers == marked);
  const std::string line = MessageLine(1, "T", "A");
  std::string lines;
  lines.reserve(kHits * line.size());
  for (size_t i = 0; i < kHits; ++i) lines += line;
  EXPECT_TRUE(o.log == NewLog(lines));
}

}  // namespace
}  // namespace twitswat
