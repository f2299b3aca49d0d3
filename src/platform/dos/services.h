// The run-time services every stage relies on: environment lookup, the file
// search, the date, the failure report and the orderly stop. DOS paths
// (backslashes, drive letters, any letter case of a file name) are mapped
// onto the host's file system here and nowhere else. The checked file is in
// dos_file.h, the error numbers and the report's text in failure_report.h.
#ifndef TWITSWAT_PLATFORM_DOS_SERVICES_H_
#define TWITSWAT_PLATFORM_DOS_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/failure_report.h"
#include "platform/dos/host_calls.h"
#include "platform/host/host.h"
#include "platform/values/short_string.h"

namespace twitswat {

// A DOS path as a host path: backslashes become '/', a leading drive letter
// ("C:") is dropped, so "C:\RA" names "/RA". No case folding happens here.
std::string HostPathOf(std::string_view dos_path);

// The paths a file search tries for `file_name`, in order: the name alone
// (the current directory), then each entry of the ';'-separated `dir_list`
// followed by '\' (left out after ':' or '\') and the name. An empty entry
// is tried as '\' and the name; a ';' at the very end adds none.
std::vector<std::string> SearchCandidates(std::string_view file_name, std::string_view dir_list);

class Services {
 public:
  Services(Host& host, Console& console);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The value of environment variable `name` (upper-cased, letters a to z
  // only, then matched exactly; first entry wins), whole however long: a
  // board directory cut short would name another one. Empty when not set.
  std::string GetEnv(std::string_view name);

  // Tries `file_name` alone, then each entry of the ';'-separated
  // `dir_list` followed by '\' (left out after ':' or '\') and the name;
  // returns the first candidate, exactly as tried, that names a file
  // (not a directory), or "" when none does.
  std::string FSearch(std::string_view file_name, std::string_view dir_list);

  Date Today() { return host_.clock->Today(); }

  // Ends the run at once with `status`, no report.
  [[noreturn]] void Halt(int status);
  // Writes the failure report to standard output (the screen shows it at
  // the cursor too), its plain words to standard error (PlainFailure, with
  // `reason` or the number's own words), and ends the run with the error
  // number as exit status.
  [[noreturn]] void RunError(int number, FailureReport::Unit unit, FailureReport::Op op,
                             std::string_view reason = {});
  // A host file operation failed with `err`: the failure report with the
  // error number `err` maps to (or `number` when given), the system's
  // words for `err` (or `reason` when given), or, when a break interrupted
  // the operation while it blocked (EINTR), the end by the break.
  [[noreturn]] void FileFailed(int err, FailureReport::Unit unit, FailureReport::Op op,
                               int number = 0, std::string_view reason = {});
  // A host call failed with `err`: when that is EINTR and a break is
  // pending (the break interrupted the call), the run ends as the break
  // does: "^C", status 255, nothing more. Also where a failure would only
  // count as "absent" (a search, the letter-case lookup), so a break is
  // never taken for a missing file. Otherwise returns.
  void EndIfBroken(int err);
  // One message line of the program's own stop, on the console.
  void StopLine(std::string_view line);
  // The same for a line that holds text from a file (a name of the list):
  // `text`'s bytes are shown as their glyphs, none moving the cursor,
  // between the program's own `before` and `after`, and the line ends.
  void StopLine(std::string_view before, std::string_view text, std::string_view after);

  // The one line in plain words that every stop and failure leaves on
  // standard error: "twitswat: " and `words`, UTF-8, one line end. Not
  // written while the screen is drawn on the terminal standard error is,
  // where it would land inside the screen, which says it already. Written
  // without the heap, which may be used up.
  void PlainWords(std::string_view words);
  // The plain words of a failed operation on `unit`'s file: "opening the
  // log /srv/bbs/TWITSWAT.LOG: " and `reason`; for the program itself (no
  // file), `reason` alone. A stop of a stage's own (a base replaced under
  // the run) gives its line through this too.
  void PlainFailure(FailureReport::Unit unit, FailureReport::Op op, std::string_view reason);
  // The host path of `unit`'s file, as its last open tried it: the plain
  // words of a later failure name it. Kept as it was when there is no
  // memory for a copy.
  void NotePath(FailureReport::Unit unit, std::string_view host_path) noexcept;
  const std::string& PathOf(FailureReport::Unit unit) const;

  // Ends the run with status 255 on a pending break, as a console write
  // does: for the reads that come with no console write between them.
  void BreakCheck();
  // Whether the DOS path fits in a host path: Linux takes at most 4,095
  // bytes.
  static bool FitsInHostPath(std::string_view dos_path);

  // The host path for a DOS path; when no entry of the exact name exists,
  // an entry of the same name in another letter case is taken instead
  // (boards copied from DOS often hold lower-case names).
  std::string Resolve(std::string_view dos_path);
  // What a DOS path names, after Resolve; kMissing also when it cannot be
  // told (a search just goes on), unless a break interrupted the check.
  FileSystem::Kind KindOf(std::string_view dos_path);
  // The same for a file about to be opened or created: a check that fails
  // ends the run with the failure report, so an existing file is never
  // taken for a missing one and created afresh.
  // `*host_path`, when given, gets the path Resolve gave, for an open
  // that follows (DosFile::OpenResolved) without looking again.
  FileSystem::Kind CheckedKindOf(std::string_view dos_path, FailureReport::Unit unit,
                                 std::string* host_path = nullptr);
  // Whether what a path names counts as a file for the program's searches
  // and opens: a regular file, and also a device or a FIFO, as DOS takes
  // its devices for files.
  static bool CountsAsFile(FileSystem::Kind kind) {
    return kind == FileSystem::Kind::kFile || kind == FileSystem::Kind::kOther;
  }

  FileSystem& files() { return *host_.files; }
  Host& host() { return host_; }
  // Every host file call of the run-time goes through these.
  HostCalls& calls() { return calls_; }

 private:
  // Resolve, also telling what the resolved path names (kMissing when it
  // cannot be told, with the host's error in `*err`).
  std::string ResolveWithKind(std::string_view dos_path, FileSystem::Kind* kind, int* err);

  Host& host_;
  Console& console_;
  HostCalls calls_;
  std::string unit_paths_[4];  // by PathIndex
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_DOS_SERVICES_H_
