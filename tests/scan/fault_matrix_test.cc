// Every checked file operation of a whole run, failed in turn with every
// error it can meet. A clean run on a board with several hits is traced
// first; each case then fails one operation of that trace (its first or
// its last occurrence) and checks what the run leaves behind: the failure
// report on standard output and nothing else, the error number as exit
// status, the headers written before the failing operation marked and no
// header touched after it, and the log holding every line handed to it
// before the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <ostream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "platform/runtime/services.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"

namespace twitswat {
namespace {

using Unit = FailureReport::Unit;
using Op = FailureReport::Op;

using Call = FaultyFileSystem::Call;

// A board with three hits: records 0 and 2 in the first read-ahead block,
// record 1027 in the second, so the header file is read, sized and sought
// more than once. The log's message lines are long enough for the 128-byte
// buffer to reach the file in the middle of the scan as well as at the end.
constexpr int kRecords = static_cast<int>(msgbase_fixture::kTwoBlockRecords);
const std::vector<int> kHitRecords = {0, 2, 1027};
const std::string kListText = "Bad Guy\r\nSpammer\r\n";
// An earlier run's log, with an end-of-file mark and padding left by an
// editor.
const std::string kOldLogKept =
    " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n\r\nLog created 1-Jan-1991\r\n\r\n\r\n----\r\n";
const std::string kOldLog = kOldLogKept + "\x1A\x1A\x1A\x1A";

std::string Record(int i) {
  const bool hit = std::find(kHitRecords.begin(), kHitRecords.end(), i) != kHitRecords.end();
  return msgbase_fixture::Bytes(msgbase_fixture::HeaderOver(
      [i](size_t k) { return static_cast<size_t>(i) * 31 + k * 7; }, i + 1,
      hit ? (i % 2 == 0 ? "Bad Guy" : "Spammer") : "Good Caller", "All Callers On The Board",
      static_cast<uint8_t>(i * 13)));  // any old bits in the attribute; a hit makes it exactly 1
}

std::string Headers() {
  std::string all;
  for (int i = 0; i < kRecords; ++i) all += Record(i);
  return all;
}

// The header file after the hits with index below `marked` were written.
std::string HeadersMarked(size_t marked) {
  std::string all = Headers();
  for (size_t h = 0; h < marked; ++h)
    all[static_cast<size_t>(kHitRecords[h]) * msghdr::kSize + msghdr::kMSGATTR] = 1;
  return all;
}

enum class Scenario { kAppend, kCreate };  // the log exists (with a Ctrl-Z tail) or not

// The header file's mapping is refused throughout, so that each mark is a
// checked write at its place, the way every file system that refuses a
// shared mapping has it; the mapped mark has tests of its own.
void SetUpBoard(TestBoard& t, Scenario scenario) {
  t.host->files.refuse_maps = true;
  t.WriteBoard("TWITSWAT.LST", kListText);
  t.WriteBoard("MSGHDR.BBS", Headers());
  if (scenario == Scenario::kAppend) t.WriteBoard("TWITSWAT.LOG", kOldLog);
}

// kNewLog: a new log under its name of its own, before it is moved into
// the log's place; kUndo: the undo record, made under TWITSWAT.~UN and
// moved into TWITSWAT.UND's place (and looked for there first).
enum class File { kList, kHeaders, kLog, kNewLog, kUndo };

const char* FileName(File f) {
  switch (f) {
    case File::kList: return "TWITSWAT.LST";
    case File::kHeaders: return "MSGHDR.BBS";
    case File::kLog: return "TWITSWAT.LOG";
    case File::kNewLog: return "TWITSWAT.~00";
    case File::kUndo: return "TWITSWAT.~UN";
  }
  return "";
}

// The part of the path a failure is aimed by: the undo record's close
// comes after it was moved into place.
std::string FailPart(File f, Call call) {
  if (f == File::kUndo && call == Call::kClose) return "TWITSWAT.UND";
  return FileName(f);
}

// One checked operation of the clean run, as the failing host saw it.
struct Step {
  Call call;
  File file;
};

// The clean run of a scenario: its checked operations in order and the log
// text it handed to the file (everything after the kept old content).
struct CleanRun {
  std::vector<Step> steps;
  std::string log_text;
};

bool ParseStep(const std::string& line, Step* step) {
  static const std::map<std::string, Call> kCalls = {
      {"open", Call::kOpen},     {"read", Call::kRead},         {"write", Call::kWrite},
      {"readat", Call::kReadAt}, {"writeat", Call::kWriteAt},   {"seek", Call::kSeek},
      {"size", Call::kSize},     {"truncate", Call::kTruncate}, {"sync", Call::kSync},
      {"lock", Call::kLock},     {"close", Call::kClose}};
  size_t space = line.find(' ');
  auto call = kCalls.find(line.substr(0, space));
  if (call == kCalls.end()) return false;  // stat and listdir are not checked
  const auto ends = [&line](const std::string& name) {
    return line.size() >= name.size() &&
           line.compare(line.size() - name.size(), name.size(), name) == 0;
  };
  // The lock file's calls are not checked: a failure there leaves the base
  // without its lock, as the lock tests show.
  if (ends("MSGINFO.BBS")) return false;
  // Looked for and not there in the clean run: no step to fail.
  if (ends("TWITSWAT.UND") && call->second == Call::kOpen) return false;
  for (File f : {File::kList, File::kHeaders, File::kLog, File::kNewLog, File::kUndo}) {
    if (ends(FileName(f)) || (f == File::kUndo && ends("TWITSWAT.UND"))) {
      *step = Step{call->second, f};
      return true;
    }
  }
  ADD_FAILURE() << "a checked operation on an unexpected file: " << line;
  return false;
}

const CleanRun& Clean(Scenario scenario) {
  static std::map<Scenario, CleanRun> runs;
  auto found = runs.find(scenario);
  if (found != runs.end()) return found->second;
  TestBoard t;
  SetUpBoard(t, scenario);
  RunResult r = RunTwitswat(t.host->host());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.host->standard_output.text, "");
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), HeadersMarked(kHitRecords.size()));
  CleanRun run;
  for (const std::string& line : t.host->files.trace()) {
    Step step;
    if (ParseStep(line, &step)) run.steps.push_back(step);
  }
  std::string log = t.ReadBoard("TWITSWAT.LOG");
  const std::string kept = scenario == Scenario::kAppend ? kOldLogKept : "";
  EXPECT_EQ(log.substr(0, kept.size()), kept);
  run.log_text = log.substr(kept.size());
  return runs.emplace(scenario, run).first->second;
}

// How an operation is made to fail.
enum class Kind { kErrno, kShortRead, kNoMemory };
struct Error {
  Kind kind;
  int err;     // errno for kErrno
  int number;  // the expected error number
  const char* name;
};

std::vector<Error> ErrorsOf(Call call, File file, bool create) {
  std::vector<Error> e;
  auto add = [&](int err, int number, const char* name) {
    e.push_back({Kind::kErrno, err, number, name});
  };
  switch (call) {
    case Call::kOpen:
      if (!create) add(ENOENT, 2, "ENOENT");
      add(ENOTDIR, 3, "ENOTDIR");
      add(EMFILE, 4, "EMFILE");
      add(EACCES, 5, "EACCES");
      if (create) add(ENOSPC, 101, "ENOSPC");
      add(EROFS, 150, "EROFS");
      add(ENXIO, 152, "ENXIO");
      add(EIO, 162, "EIO");
      add(ENOMEM, 203, "ENOMEM");
      break;
    case Call::kRead:
      add(EISDIR, 5, "EISDIR");
      add(ENXIO, 152, "ENXIO");
      add(EIO, 162, "EIO");
      // Only a header read must get all it asks for.
      if (file == File::kHeaders) e.push_back({Kind::kShortRead, 0, 100, "short"});
      // Memory running out while the names are loaded.
      if (file == File::kList) e.push_back({Kind::kNoMemory, 0, 203, "nomemory"});
      break;
    case Call::kReadAt:
      add(ENXIO, 152, "ENXIO");
      add(EIO, 162, "EIO");
      break;
    case Call::kLock:
      add(EWOULDBLOCK, 5, "EWOULDBLOCK");  // another run holds it
      add(ENOLCK, 162, "ENOLCK");
      break;
    case Call::kWrite:
    case Call::kWriteAt:
      add(ENOSPC, 101, "ENOSPC");
      add(EFBIG, 101, "EFBIG");
      add(EROFS, 150, "EROFS");
      add(ENXIO, 152, "ENXIO");
      add(EIO, 162, "EIO");
      break;
    case Call::kSeek: add(EINVAL, 162, "EINVAL"); break;
    case Call::kSize: add(EIO, 162, "EIO"); break;
    case Call::kTruncate:
      add(EPERM, 5, "EPERM");
      add(EFBIG, 101, "EFBIG");
      add(EROFS, 150, "EROFS");
      add(EIO, 162, "EIO");
      break;
    case Call::kSync:
      add(ENOSPC, 101, "ENOSPC");
      add(EDQUOT, 101, "EDQUOT");
      // A log entry or a marked header that cannot be made durable is a
      // disk write error, whatever the host's reason.
      add(EIO, 101, "EIO");
      break;
    case Call::kClose:
      add(ENOSPC, 101, "ENOSPC");
      add(EIO, 162, "EIO");
      break;
    default: break;
  }
  return e;
}

enum class Occurrence { kFirst, kLast };

struct Site {
  Scenario scenario;
  Call call;
  File file;
  Occurrence occurrence;
};

// Every checked operation of the clean runs (FaultMatrixTest.TableCoversTheRun
// holds the table to that), at its first and, where it happens more than
// once, at its last occurrence.
const std::vector<Site> kSites = {
    // OPEN_LOG on a log that exists: open, lock, cut at the Ctrl-Z, go to
    // the end.
    {Scenario::kAppend, Call::kOpen, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kLock, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kSize, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kSeek, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kRead, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kTruncate, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kReadAt, File::kLog, Occurrence::kFirst},  // ends in CR LF?
    {Scenario::kAppend, Call::kSeek, File::kLog, Occurrence::kLast},
    // The log's buffer reaching the file mid-scan and at the trailer.
    {Scenario::kAppend, Call::kWrite, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kWrite, File::kLog, Occurrence::kLast},
    {Scenario::kAppend, Call::kSync, File::kLog, Occurrence::kFirst},
    {Scenario::kAppend, Call::kClose, File::kLog, Occurrence::kFirst},
    // OPEN_LOG creating the log under a name of its own, locked, its
    // start entry handed over and synced at once; then, in the log's
    // place, the lines and the trailer.
    {Scenario::kCreate, Call::kOpen, File::kNewLog, Occurrence::kFirst},
    {Scenario::kCreate, Call::kLock, File::kNewLog, Occurrence::kFirst},
    {Scenario::kCreate, Call::kWrite, File::kNewLog, Occurrence::kFirst},
    {Scenario::kCreate, Call::kSync, File::kNewLog, Occurrence::kFirst},
    {Scenario::kCreate, Call::kWrite, File::kLog, Occurrence::kFirst},
    {Scenario::kCreate, Call::kWrite, File::kLog, Occurrence::kLast},
    {Scenario::kCreate, Call::kSync, File::kLog, Occurrence::kFirst},  // the trailer's
    {Scenario::kCreate, Call::kClose, File::kLog, Occurrence::kFirst},
    // FETCH_TWIT_LIST: the data, then the end of the file.
    {Scenario::kAppend, Call::kOpen, File::kList, Occurrence::kFirst},
    {Scenario::kAppend, Call::kRead, File::kList, Occurrence::kFirst},
    {Scenario::kAppend, Call::kRead, File::kList, Occurrence::kLast},
    {Scenario::kAppend, Call::kClose, File::kList, Occurrence::kFirst},
    // REMOVE_TWITS.
    {Scenario::kAppend, Call::kOpen, File::kHeaders, Occurrence::kFirst},
    {Scenario::kAppend, Call::kSize, File::kHeaders, Occurrence::kFirst},
    {Scenario::kAppend, Call::kSize, File::kHeaders, Occurrence::kLast},
    {Scenario::kAppend, Call::kRead, File::kHeaders, Occurrence::kFirst},
    {Scenario::kAppend, Call::kRead, File::kHeaders, Occurrence::kLast},
    // A hit read afresh at its place, then its one-byte mark, made first.
    {Scenario::kAppend, Call::kReadAt, File::kHeaders, Occurrence::kFirst},
    {Scenario::kAppend, Call::kReadAt, File::kHeaders, Occurrence::kLast},
    {Scenario::kAppend, Call::kWriteAt, File::kHeaders, Occurrence::kFirst},
    {Scenario::kAppend, Call::kWriteAt, File::kHeaders, Occurrence::kLast},
    {Scenario::kAppend, Call::kSync, File::kHeaders, Occurrence::kFirst},
    {Scenario::kAppend, Call::kClose, File::kHeaders, Occurrence::kFirst},
    // The undo record: made at the first hit, synced before the header
    // file's sync, closed at the end.
    {Scenario::kAppend, Call::kOpen, File::kUndo, Occurrence::kFirst},
    {Scenario::kAppend, Call::kWrite, File::kUndo, Occurrence::kFirst},
    {Scenario::kAppend, Call::kSync, File::kUndo, Occurrence::kFirst},
    {Scenario::kAppend, Call::kClose, File::kUndo, Occurrence::kFirst},
};

struct Case {
  Site site;
  Error error;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Site& s : kSites) {
    const bool create = s.file == File::kNewLog || s.file == File::kUndo;
    for (const Error& e : ErrorsOf(s.call, s.file, create)) cases.push_back(Case{s, e});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  std::string name = c.site.scenario == Scenario::kAppend ? "Append_" : "Create_";
  name += c.site.file == File::kList      ? "list_"
          : c.site.file == File::kHeaders ? "headers_"
          : c.site.file == File::kNewLog  ? "newlog_"
          : c.site.file == File::kUndo    ? "undo_"
                                          : "log_";
  name += FaultyFileSystem::CallName(c.site.call);
  name += c.site.occurrence == Occurrence::kFirst ? "_first_" : "_last_";
  return name + c.error.name;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << FaultyFileSystem::CallName(c.site.call) << " " << FileName(c.site.file) << " "
      << (c.site.occurrence == Occurrence::kFirst ? "first" : "last") << " " << c.error.name;
}

Op OpOf(Call call, bool create) {
  switch (call) {
    case Call::kOpen: return create ? Op::kCreate : Op::kOpen;
    case Call::kRead:
    case Call::kReadAt: return Op::kRead;
    case Call::kWrite:
    case Call::kWriteAt: return Op::kWrite;
    case Call::kLock: return Op::kOpen;
    case Call::kSeek: return Op::kSeek;
    case Call::kSize: return Op::kSize;
    case Call::kTruncate: return Op::kTruncate;
    case Call::kSync: return Op::kSync;
    case Call::kClose: return Op::kClose;
    default: return Op::kOpen;
  }
}

Unit UnitOf(File f) {
  switch (f) {
    case File::kList: return Unit::kList;
    case File::kHeaders: return Unit::kHeaders;
    case File::kLog:
    case File::kNewLog: return Unit::kLog;
    case File::kUndo: return Unit::kUndo;
  }
  return Unit::kProgram;
}

std::string Report(int number, unsigned unit, unsigned op) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", number, unit, op);
  return text;
}

// What the clean run's trace says about a failure at step `fail`: how many
// hits were written to the header file before it, and how much of the log
// text had been handed to the log by then.
struct Expected {
  size_t headers_marked = 0;
  size_t log_handed = 0;
  bool log_cut = false;      // the Ctrl-Z tail was cut off before the failure
  bool log_created = false;  // a new log exists
  size_t headers_close = 0;  // the step that closes the header file
};

Expected ExpectedAt(const CleanRun& run, size_t fail, Scenario scenario) {
  const std::vector<Step>& s = run.steps;
  auto is = [&](size_t i, Call c, File f) { return s[i].call == c && s[i].file == f; };
  Expected e;
  size_t list_open = 0, headers_close = 0, headers_sync = s.size(), new_log_synced = s.size();
  size_t scan_end = 0;  // the undo record's close, the scan's last step
  std::vector<size_t> header_writes, header_fresh_reads;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is(i, Call::kOpen, File::kList)) list_open = i;
    if (is(i, Call::kClose, File::kHeaders)) headers_close = i;
    if (is(i, Call::kClose, File::kUndo)) scan_end = i;
    if (is(i, Call::kSync, File::kHeaders)) headers_sync = i;
    if (is(i, Call::kSync, File::kNewLog)) new_log_synced = i;
    if (is(i, Call::kWriteAt, File::kHeaders)) header_writes.push_back(i);
    if (is(i, Call::kReadAt, File::kHeaders)) header_fresh_reads.push_back(i);
    if (is(i, Call::kTruncate, File::kLog) && i < fail) e.log_cut = true;
  }
  // A new log is in the log's place once its start entry was synced.
  e.log_created = scenario == Scenario::kCreate && fail > new_log_synced;
  EXPECT_EQ(header_writes.size(), kHitRecords.size());
  EXPECT_EQ(header_fresh_reads.size(), kHitRecords.size());
  // After each mark the size says whether the file still holds the header.
  std::vector<size_t> header_checked;
  for (size_t w : header_writes) {
    size_t i = w + 1;
    while (i < s.size() && !is(i, Call::kSize, File::kHeaders)) ++i;
    header_checked.push_back(i);
  }
  for (size_t w : header_writes)
    if (w < fail) ++e.headers_marked;
  // The start entry is handed to the log at every end; each hit's line is
  // held until the header file's sync, and handed over at any end after
  // its header was marked and found whole, unless that sync (or the close
  // it comes with) failed; the trailer after the header file is closed.
  const std::string& text = run.log_text;
  std::vector<size_t> piece_ends;  // where in `text` each handed piece ends
  size_t start_entry = text.find(" Msg: ");
  piece_ends.push_back(start_entry);
  size_t at = start_entry;
  for (size_t h = 0; h < header_writes.size(); ++h) {
    at = text.find("\r\n", at) + 2;
    piece_ends.push_back(at);
  }
  piece_ends.push_back(text.size());
  if (fail >= list_open) e.log_handed = piece_ends[0];
  if (scenario == Scenario::kCreate && e.log_created) e.log_handed = piece_ends[0];
  const bool marks_sync_failed = fail == headers_sync || fail == headers_close;
  for (size_t h = 0; h < header_writes.size(); ++h)
    if (fail > header_checked[h] && !marks_sync_failed) e.log_handed = piece_ends[h + 1];
  // After the header file's close the held lines are handed over, then
  // the undo record closed, the scan's last step; then the trailer.
  if (fail > headers_close) e.log_handed = piece_ends[header_writes.size()];
  if (fail > scan_end) e.log_handed = text.size();
  e.headers_close = scan_end;
  // A failed log write loses the buffer it was handing over, and nothing
  // comes after it.
  if (is(fail, Call::kWrite, File::kLog)) {
    e.log_handed = scenario == Scenario::kCreate ? piece_ends[0] : 0;
    for (size_t i = 0; i < fail; ++i)
      if (is(i, Call::kWrite, File::kLog)) e.log_handed += 128;
  }
  return e;
}

class FaultMatrixTest : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrixTest, FailureEndsTheRunWithNothingLost) {
  const Case& c = GetParam();
  const CleanRun& clean = Clean(c.site.scenario);
  // Where the failing operation is in the clean trace, and which
  // occurrence of its kind on its file it is.
  std::vector<size_t> matching;
  for (size_t i = 0; i < clean.steps.size(); ++i)
    if (clean.steps[i].call == c.site.call && clean.steps[i].file == c.site.file)
      matching.push_back(i);
  ASSERT_FALSE(matching.empty()) << "the clean run makes no such operation";
  if (c.site.occurrence == Occurrence::kLast) {
    ASSERT_GE(matching.size(), 2u) << "it happens only once";
  }
  // Counted among the calls the failure is aimed by (the undo record's
  // close is its only call under its placed name).
  if (c.site.file == File::kUndo && c.site.call == Call::kClose) matching = {matching.back()};
  const size_t occurrence = c.site.occurrence == Occurrence::kFirst ? 1 : matching.size();
  const size_t fail = matching[occurrence - 1];

  TestBoard t;
  SetUpBoard(t, c.site.scenario);
  FaultyFileSystem& files = t.host->files;
  const std::string file = FailPart(c.site.file, c.site.call);
  int reads_seen = 0;
  switch (c.error.kind) {
    case Kind::kErrno:
      files.FailAt(c.site.call, static_cast<int>(occurrence), c.error.err, file);
      break;
    case Kind::kShortRead:
      files.ShortReadAt(static_cast<int>(occurrence), msghdr::kSize - 1, file);
      break;
    case Kind::kNoMemory:
      files.on_call = [&reads_seen, &file, occurrence](Call call, const std::string& path) {
        if (call == Call::kRead && path.find(file) != std::string::npos &&
            static_cast<size_t>(++reads_seen) == occurrence)
          throw std::bad_alloc();
      };
      break;
  }
  RunResult r = RunTwitswat(t.host->host());
  if (c.error.kind != Kind::kNoMemory) {
    EXPECT_TRUE(files.fired());
  }

  const bool create = c.site.file == File::kNewLog || c.site.file == File::kUndo;
  const std::string report =
      c.error.kind == Kind::kNoMemory
          ? Report(203, static_cast<unsigned>(Unit::kProgram), static_cast<unsigned>(Op::kAllocate))
          : Report(c.error.number, static_cast<unsigned>(UnitOf(c.site.file)),
                   static_cast<unsigned>(OpOf(c.site.call, create)));
  EXPECT_EQ(t.host->standard_output.text, report);
  EXPECT_EQ(r.status, c.error.number);

  const Expected e = ExpectedAt(clean, fail, c.site.scenario);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), HeadersMarked(e.headers_marked))
      << "expected the first " << e.headers_marked << " hits marked and nothing else";
  if (c.site.scenario == Scenario::kAppend) {
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"),
              (e.log_cut ? kOldLogKept : kOldLog) + clean.log_text.substr(0, e.log_handed));
  } else {
    EXPECT_EQ(t.ExistsBoard("TWITSWAT.LOG"), e.log_created);
    if (e.log_created) {
      EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), clean.log_text.substr(0, e.log_handed));
    }
  }
  // The summary is written only after a whole scan, and never after a
  // failure in it.
  bool summary = false;
  for (int row = 1; row <= ScreenModel::kRows; ++row)
    summary = summary || r.screen.Row(row).find("Total of") != std::string::npos;
  EXPECT_EQ(summary, fail > e.headers_close);
}

INSTANTIATE_TEST_SUITE_P(EveryCheckedOperation, FaultMatrixTest, ::testing::ValuesIn(AllCases()),
                         CaseName);

// The table names every kind of checked operation that a clean run makes,
// on every file, and nothing that it does not make.
TEST(FaultMatrixCoverage, TableCoversTheRun) {
  for (Scenario scenario : {Scenario::kAppend, Scenario::kCreate}) {
    std::set<std::pair<Call, File>> made, listed;
    for (const Step& s : Clean(scenario).steps) {
      // Both scenarios share the list and header operations; the table
      // gives them once.
      if (scenario == Scenario::kCreate && s.file != File::kLog && s.file != File::kNewLog)
        continue;
      made.insert({s.call, s.file});
    }
    for (const Site& s : kSites)
      if (s.scenario == scenario) listed.insert({s.call, s.file});
    EXPECT_EQ(made, listed);
  }
  const CleanRun& run = Clean(Scenario::kAppend);
  size_t log_writes = 0;
  for (const Step& s : run.steps) log_writes += s.call == Call::kWrite && s.file == File::kLog;
  EXPECT_GE(log_writes, 2u) << "the log's text must take more than one buffer";
  // None of them between the first mark and the header file's sync.
  bool marking = false;
  for (const Step& s : run.steps) {
    if (s.call == Call::kWriteAt && s.file == File::kHeaders) marking = true;
    if (s.call == Call::kSync && s.file == File::kHeaders) marking = false;
    EXPECT_FALSE(marking && s.call == Call::kWrite && s.file == File::kLog)
        << "a hit's line reached the log before its mark's sync";
  }
}

}  // namespace
}  // namespace twitswat
