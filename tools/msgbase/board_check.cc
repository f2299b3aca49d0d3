/*
 * Works out, without changing anything, whether a filtering run started from here would succeed.
 * CheckBoard builds one Check and calls Run, which finds the board directory, then looks at the
 * list, the header file and the log, and last counts the headers the list would mark. Each step
 * prints what it finds and adds to problems_ whatever would stop a run; Verdict turns that list
 * into the exit status. Paths are resolved through Services, built over a Host whose clock, break
 * signal and output do nothing.
 */
#include "tools/msgbase/board_check.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_place.h"
#include "msgbase/msghdr_record.h"
#include "platform/console/console.h"
#include "platform/dos/services.h"
#include "tools/msgbase/base_text.h"
#include "tools/msgbase/base_tool.h"
#include "tools/msgbase/list_text_check.h"

namespace twitswat {
namespace {

// The host pieces the services need and a check never uses: no clock to
// pace, no break, nothing written.
class StillClock : public Clock {
 public:
  Date Today() override { return Date{1980, 1, 1}; }
  int64_t MonotonicMs() override { return 0; }
  int SleepMs(int) override { return 0; }
  void WakeAfterMs(int) override {}
  bool TakeWakeUp() override { return false; }
};
class NoBreak : public BreakSignal {
 public:
  void Install() override {}
  bool Raised() override { return false; }
  void Lower() override {}
  int LastSignal() override { return 0; }
};
class Nowhere : public Output {
 public:
  // The text is dropped but reported as written, so code printing through this host meets no
  // output error.
  bool Write(std::string_view) override { return true; }
  int LastError() override { return 0; }
  Kind KindOf() override { return Kind::kOther; }
};

// A list of exactly this size is still read; one byte more gives EFBIG, which CheckList reports as
// a failure.
constexpr size_t kMostListBytes = 16 * 1024 * 1024;

// The whole of a regular file, read only: 0 or the errno.
int ReadWhole(FileSystem& files, const std::string& path, size_t most, std::string* text) {
  std::unique_ptr<File> file;
  if (int e = files.Open(path, FileSystem::Mode::kRead, &file)) return e;
  std::vector<uint8_t> piece(64 * 1024);
  for (;;) {
    // A block that comes back short is taken as the end of the file, so Read has to fill the
    // buffer while data remains. The size test follows the append, so the text can pass the limit
    // by up to one block before the read is given up.
    size_t got = 0;
    if (int e = file->Read(piece.data(), piece.size(), &got)) return e;
    text->append(reinterpret_cast<const char*>(piece.data()), got);
    if (text->size() > most) return EFBIG;
    if (got < piece.size()) return 0;
  }
}

// Holds one check from start to end. The findings (problems_, loaded_, counted_) are never reset,
// so an object serves for a single Run.
class Check {
 public:
  Check(FileSystem& files, Environment& environment, std::ostream& out)
      : files_(files),
        host_{&files, nullptr, &environment, &clock_, &break_, &nowhere_, &nowhere_},
        console_(clock_, break_, nullptr),
        services_(host_, console_),
        out_(out) {}

  int Run() {
    std::string_view from;
    const std::string board = BoardDirectory(services_, &from);
    if (board.empty()) {
      Stops(std::string(NoBoardWords()) + "; a run stops at once");
      return Verdict();
    }
    const std::string board_dir = HostPathOf(board);
    Say("board directory: " + board + " (from " + std::string(from) + "), host path " + board_dir);
    FileSystem::Facts dir;
    // Neither failure here returns: the later steps still run, so the operator sees further
    // problems in the same report. FactsOf gives 0 for a missing path and says so in the kind,
    // hence the second test.
    if (int e = files_.FactsOf(board_dir, &dir)) {
      Fails("the board directory " + board_dir + ": " + std::strerror(e));
    } else if (dir.kind != FileSystem::Kind::kDirectory) {
      Fails("no directory " + board_dir + "; a run fails at the log with error 3");
    }
    // An empty path means no usable list, with the problem already recorded, and ends the check.
    // An empty header path still lets the log be checked; the count needs both the header file and
    // a loaded list.
    const std::string list = CheckList(board);
    if (list.empty()) return Verdict();
    const std::string headers = CheckHeaders(board);
    CheckLog(board, headers);
    if (!headers.empty() && loaded_) CountMarks(headers);
    return Verdict();
  }

 private:
  void Say(const std::string& line) { out_ << line << "\n"; }
  void Warn(const std::string& line) { Say("warning: " + line); }
  // Stops and Fails differ only in the word printed; both record a problem and so change the
  // verdict. Warn records nothing, so a check with warnings alone still returns kToolOk.
  void Stops(const std::string& why) {
    Say("stop: " + why);
    problems_.push_back(why);
  }
  void Fails(const std::string& why) {
    Say("fail: " + why);
    problems_.push_back(why);
  }

  // The list a run reads (its host path), "" when there is none.
  std::string CheckList(const std::string& board) {
    if (!ListPathFits(board)) {
      Fails("the board directory is too long for a path; a run fails with error 3");
      return "";
    }
    std::string found;
    size_t found_at = 0;
    const std::vector<std::string> candidates = ListCandidates(board);
    // Candidates are in the order a run tries them: the first that counts as a file wins. The loop
    // goes on after that only to warn of later ones that are hidden; a candidate resolving to the
    // same path is the same file and gets no warning.
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!DosPaths::CountsAsFile(services_.paths().KindOf(candidates[i]))) continue;
      const std::string path = Absolute(services_.paths().Resolve(candidates[i]));
      if (found.empty()) {
        found = path;
        found_at = i;
        Say("list a run reads: " + path);
      } else if (path != found) {
        Warn("the list " + found + " shadows " + path + ", which a run never reads");
      }
    }
    if (found.empty()) {
      Stops(NoListWords(services_, board));
      return "";
    }
    // With a single candidate, index 0 says nothing about the working directory, so the size is
    // tested too.
    if (found_at == 0 && candidates.size() > 1)
      Say("  (found in the working directory: it is read before the board's)");
    FileSystem::Facts facts;
    // Only a warning, and loaded_ stays false: the verdict can still be good, but without a count
    // of marks.
    if (int e = files_.FactsOf(found, &facts); e != 0 || facts.kind != FileSystem::Kind::kFile) {
      Warn("the list " + found + " is not a regular file; check does not read it");
      return found;
    }
    std::string bytes;
    if (int e = ReadWhole(files_, found, kMostListBytes, &bytes)) {
      Fails("reading the list " + found + ": " + std::strerror(e));
      return found;
    }
    base_text::ListTextCheck text;
    text.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const base_text::NameFindings names = base_text::NameFindingsOf(bytes);
    Say("list: " + std::to_string(names.names) + " name(s)");
    for (const std::string& w : text.Warnings()) Warn(w);
    if (names.empty_name)
      Warn(
          "line 1 of the list is empty: the empty name, which marks every header with an "
          "empty sender");
    for (const std::string& w : names.warnings) Warn(w);
    // Line numbers start at 1, so 0 means no name occurs twice. Returning here leaves the list
    // unloaded, and CountMarks is skipped.
    if (names.duplicate_first != 0) {
      Stops("the list holds \"" + base_text::VisibleText(names.duplicate_name) +
            "\" twice (lines " + std::to_string(names.duplicate_first) + " and " +
            std::to_string(names.duplicate_second) + "); a run stops before the scan");
      return found;
    }
    base_text::LoadList(bytes, &list_);
    // Marks are counted only against a list that loaded completely; after a duplicate or a lack of
    // memory the tree would give a wrong number.
    loaded_ = !list_.duplicate && !list_.no_memory;
    return found;
  }

  // The header file's host path, "" when a run could not read it.
  std::string CheckHeaders(const std::string& board) {
    const std::string path = Absolute(services_.paths().Resolve(board + "\\MSGHDR.BBS"));
    FileSystem::Facts facts;
    if (int e = files_.FactsOf(path, &facts)) {
      Fails(path + ": " + std::strerror(e));
      return "";
    }
    if (facts.kind == FileSystem::Kind::kMissing) {
      Fails(path + " is missing; a run fails with error 2");
      return "";
    }
    // Kept for CheckLog, which compares owners. It is filled only on the way to a non-empty
    // return, so an empty path means these facts must not be used.
    headers_facts_ = facts;
    // A size of 2 * kSize + 5 gives 2 whole records and a tail of 5 bytes.
    const int64_t records = facts.size / msghdr::kSize, tail = facts.size % msghdr::kSize;
    Say("header file: " + path + ": " + std::to_string(records) + " header(s)" +
        (tail == 0 ? ", whole records" : ""));
    if (tail != 0)
      Fails(path + " ends " + std::to_string(tail) + " bytes into a header; a run marks up to " +
            "there, then fails with error 100");
    if (int e = files_.WriteAccess(path))
      Fails("this user may not write " + path + " (" + std::strerror(e) +
            "); a run fails with "
            "error 5");
    else
      Say("  this user may write it");
    return path;
  }

  void CheckLog(const std::string& board, const std::string& headers) {
    const std::string path = Absolute(services_.paths().Resolve(board + "\\TWITSWAT.LOG"));
    FileSystem::Facts facts;
    if (int e = files_.FactsOf(path, &facts)) {
      Fails(path + ": " + std::strerror(e));
      return;
    }
    if (facts.kind == FileSystem::Kind::kMissing) {
      Say("log: " + path + ": none yet; a run creates it");
      // Creating a file needs write permission on its directory, so that is what is asked about
      // while the log does not exist.
      if (int e = files_.WriteAccess(DirectoryOf(path)))
        Fails("this user may not create " + path + " (" + std::strerror(e) +
              "); a run fails with error 5");
      return;
    }
    Say("log: " + path);
    if (int e = files_.WriteAccess(path))
      Fails("this user may not write the log " + path + " (" + std::strerror(e) +
            "); a run fails with error 5");
    else
      Say("  this user may write it");
    if (!headers.empty() && facts.owner != headers_facts_.owner)
      Warn("the log's owner (uid " + std::to_string(facts.owner) +
           ") is not the header file's (uid " + std::to_string(headers_facts_.owner) +
           "): a run as one of them may fail on the other");
    if (facts.kind != FileSystem::Kind::kFile) return;  // a device is never locked
    // The lock is only looked up, not taken, so the check cannot get in the way of a run. The
    // answer holds for this moment only.
    switch (files_.LockOf(facts)) {
      case FileSystem::LockState::kHeld:
        Stops("a run holds the log now; a run started now fails with error 5");
        break;
      case FileSystem::LockState::kFree: Say("  no run holds it now"); break;
      case FileSystem::LockState::kUnknown:
        Say("  whether a run holds it now cannot be told here (overlayfs, or no /proc/locks)");
        break;
    }
  }

  void CountMarks(const std::string& headers) {
    std::unique_ptr<File> file;
    if (int e = files_.Open(headers, FileSystem::Mode::kRead, &file)) {
      Fails("reading " + headers + ": " + std::strerror(e));
      return;
    }
    ListedSenders listed(list_.tree);
    uint64_t marked = 0;
    // The same matching a preview uses, WouldMark over the loaded names, is applied to each header
    // as it is read, so nothing but the count is kept.
    const base_text::HeaderScan scan = base_text::ForEachHeader(
        [&file](uint8_t* buf, size_t n, size_t* got) { return file->Read(buf, n, got); },
        [] { return true; },
        [&](uint64_t, const MSGHDRRECORD& h) {
          if (base_text::WouldMark(h, listed)) ++marked;
        });
    if (scan.read_error != 0) {
      Fails("reading " + headers + ": " + std::strerror(scan.read_error));
      return;
    }
    marked_ = marked;
    records_ = scan.records;
    // Set only after a scan without a read error, so Verdict never prints a partial count.
    counted_ = true;
  }

  int Verdict() {
    if (problems_.empty()) {
      // Without a finished count, for instance when the list is not a regular file, the sentence
      // ends after "would filter".
      Say("a run from here would filter" +
          (counted_ ? ": it would mark " + std::to_string(marked_) + " of " +
                          std::to_string(records_) + " header(s) now"
                    : std::string()));
      return kToolOk;
    }
    Say("a run from here would not filter (" + std::to_string(problems_.size()) +
        " reason(s) above)");
    return kToolRunWouldNotFilter;
  }

  // A path as the operator reads it: from the root.
  std::string Absolute(const std::string& path) {
    // With a working directory of /srv/bbs, "main/MSGHDR.BBS" becomes "/srv/bbs/main/MSGHDR.BBS".
    // The parts are only joined, with no links or dots resolved; if the working directory cannot
    // be told, the path stays relative.
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    if (files_.CurrentDirectory(&cwd) != 0) return path;
    return cwd + "/" + path;
  }

  FileSystem& files_;
  StillClock clock_;
  NoBreak break_;
  Nowhere nowhere_;
  Host host_;
  Console console_;
  Services services_;
  std::ostream& out_;
  std::vector<std::string> problems_;
  base_text::LoadedList list_;
  bool loaded_ = false;
  FileSystem::Facts headers_facts_;
  uint64_t marked_ = 0, records_ = 0;
  bool counted_ = false;
};

}  // namespace

int CheckBoard(FileSystem& files, Environment& environment, std::ostream& out, std::ostream&) {
  Check check(files, environment, out);
  return check.Run();
}

}  // namespace twitswat
