// The host services on Linux: files through POSIX calls, the console's
// terminal on /dev/tty, the break on SIGINT, SIGTERM and SIGHUP. The signal
// policy is told in posix_signals.h, the run-time's retry policy in
// platform/runtime/host_calls.h.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_

#include <memory>

#include "platform/host/host.h"
#include "platform/host/posix_clock.h"
#include "platform/host/posix_files.h"
#include "platform/host/posix_process.h"
#include "platform/host/posix_signals.h"
#include "platform/host/posix_terminal.h"
#include "platform/host/posix_users.h"

namespace twitswat {

// Everything the program needs from Linux, owned in one place for main.
class PosixHost {
 public:
  PosixHost();
  // host_ points into the members: the host stays where it was made.
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;
  Host& host() { return host_; }

 private:
  // Constructed first: the standard descriptors are open before the
  // terminal or any file is.
  struct StandardDescriptors {
    StandardDescriptors() { OpenStandardDescriptors(); }
  } standard_descriptors_;
  // A run's signal handlers, from before the terminal is opened until
  // after everything else has gone; what they replaced is put back then.
  posix_signals::Installed signals_{posix_signals::Handlers::kRun};
  PosixFileSystem files_;
  std::unique_ptr<PosixTerminal> terminal_;
  PosixEnvironment environment_;
  PosixClock clock_;
  PosixBreakSignal break_;
  PosixOutput output_{1};
  PosixOutput error_{2};
  PosixUsers users_;
  Host host_;
  // Gone first, before the handlers: from then on a break signal waits
  // for the process's exit (posix_signals::HoldBreakSignalsToTheEnd), so
  // main's status stands. The host is the last thing main has.
  struct HeldToTheEnd {
    ~HeldToTheEnd() { posix_signals::HoldBreakSignalsToTheEnd(); }
  } held_to_the_end_;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_
