// The run-time services every stage relies on, by job: how the run ends
// (its own stops, the failure report, the break, the line in plain words)
// here; DOS paths, the environment and the search in dos_paths.h; the
// calls to the host and what follows an interrupted one in host_calls.h;
// the checked file in dos_file.h, the error numbers and the report's text
// in failure_report.h. Services holds one of each for the run.
#ifndef TWITSWAT_PLATFORM_RUNTIME_SERVICES_H_
#define TWITSWAT_PLATFORM_RUNTIME_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/runtime/dos_paths.h"
#include "platform/runtime/failure_report.h"
#include "platform/runtime/host_calls.h"
#include "platform/runtime/words.h"
#include "platform/host/host.h"
#include "platform/values/short_string.h"

namespace twitswat {

class Services {
 public:
  Services(Host& host, Console& console);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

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
  // standard error: "twitswat: " and `words`, UTF-8, one line end, through
  // words(): on the terminal the screen is drawn on it comes once the
  // screen was given back, below the report. Written without the heap,
  // which may be used up.
  void PlainWords(std::string_view words);
  // A notice of how the run goes (a root run working as the board's
  // owner, a base marked without its lock): said through words() as a
  // notice, which goes to a terminal or the journal and never into an
  // unattended good run's mail.
  void Notice(std::string_view words) noexcept;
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
  // What a DOS path names (DosPaths::KindOf), for a file about to be
  // opened or created: a check that fails ends the run with the failure
  // report, so an existing file is never taken for a missing one and
  // created afresh.
  // `*host_path`, when given, gets the path Resolve gave, for an open
  // that follows (DosFile::OpenResolved) without looking again.
  FileSystem::Kind CheckedKindOf(std::string_view dos_path, FailureReport::Unit unit,
                                 std::string* host_path = nullptr);

  FileSystem& files() { return *host_.files; }
  Host& host() { return host_; }
  // Every host file call of the run-time goes through these.
  HostCalls& calls() { return calls_; }
  // DOS paths, the environment and the search (dos_paths.h).
  DosPaths& paths() { return paths_; }
  // The console the run's stops and failures are shown on.
  Console& console() { return console_; }
  // Where the run's words go (words.h): every line in plain words, the
  // notices of any stage included, is said through this.
  Words& words() { return words_; }

 private:
  Host& host_;
  Console& console_;
  HostCalls calls_;
  DosPaths paths_;
  Words words_;
  std::string unit_paths_[5];  // by PathIndex
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_RUNTIME_SERVICES_H_
