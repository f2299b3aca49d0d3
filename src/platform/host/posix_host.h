// The host services on Linux: files through POSIX calls, the console's
// terminal on /dev/tty, the break on SIGINT, SIGTERM and SIGHUP. What is
// done with signals is in posix_signals.h.
//
// Signals: the break signals, the pacing timer (SIGALRM), SIGWINCH and
// SIGCONT interrupt a blocked system call (no SA_RESTART). Every retry loop
// here gives up with EINTR while a break is pending (but those of the
// writes that must finish, WriteFinishing and WriteAtFinishing); otherwise
// it runs the clock's waiting work (the console draws a due frame) and
// tries again, so a signal that is not a break never makes a file
// operation fail. The terminal's and standard output's writes, and the
// clock's sleep, give up on a break too: after one, nothing waits for a
// terminal or pipe that is not read.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_

#include <memory>

#include "platform/host/host.h"
#include "platform/host/posix_clock.h"
#include "platform/host/posix_files.h"
#include "platform/host/posix_process.h"
#include "platform/host/posix_signals.h"
#include "platform/host/posix_terminal.h"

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
  PosixFileSystem files_;
  std::unique_ptr<PosixTerminal> terminal_;
  PosixEnvironment environment_;
  PosixClock clock_;
  PosixBreakSignal break_;
  PosixOutput output_{1};
  PosixOutput error_{2};
  Host host_;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_
