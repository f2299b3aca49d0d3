#include "platform/host/posix_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/host/posix_signals.h"
#include "testing/asan.h"
#include "testing/pty.h"

namespace twitswat {
namespace {

// How the child reports a step that went wrong before its way out.
enum ChildFailure : int {
  kNoControllingTerminal = 101,
  kEchoNotOn = 102,
  kTerminalRefused = 103,
  kEchoNotTakenOff = 104,
  kNoPage = 105,
  kStoreNotRefused = 106,
  kEchoGivenBackByTheStore = 107,
  kWayOutReturned = 108,
  kSuspendCaught = 109,
  kSuspendTookTheTerminal = 110,
  kNotGivenBackAtSuspend = 111,
  kNoOtherGroup = 112,
  kTakenInTheBackground = 113,
  kPictureNotHeld = 114,
  kNotRetakenInTheForeground = 115,
  kSignalLeftBlocked = 116,
  kForgedFaultTaken = 117,
  kGuardMaskLost = 118,
};

std::string Describe(int code) {
  switch (code) {
    case kNoControllingTerminal: return "the pty could not become the child's terminal";
    case kEchoNotOn: return "the echo could not be turned on first";
    case kTerminalRefused: return "QuietTerminal refused the terminal";
    case kEchoNotTakenOff: return "QuietTerminal left the echo on";
    case kNoPage: return "no page to store into";
    case kStoreNotRefused: return "a guarded store into a cut page did not report EFAULT";
    case kSignalLeftBlocked: return "a signal stayed blocked after a guarded store's fault";
    case kForgedFaultTaken:
      return "a SIGBUS sent with sigqueue, naming a guarded byte, was taken as a cut page";
    case kGuardMaskLost:
      return "after a fault the mask of an earlier guard was put back, not the faulting one's";
    case kEchoGivenBackByTheStore: return "the guarded store's escape gave the terminal back";
    case kWayOutReturned: return "the way out returned";
    case kSuspendCaught: return "SIGTSTP, ignored by the caller, was caught";
    case kSuspendTookTheTerminal: return "an ignored SIGTSTP gave the terminal back";
    case kNotGivenBackAtSuspend: return "the suspension left the echo off";
    case kNoOtherGroup: return "no other process group could take the foreground";
    case kTakenInTheBackground:
      return "continued in the background, the terminal's modes were changed";
    case kPictureNotHeld: return "continued in the background, the picture was not held";
    case kNotRetakenInTheForeground:
      return "in the foreground again, the picture was not lost or the echo not off";
    default: return "exit status " + std::to_string(code);
  }
}

[[gnu::noinline]] void Throw() { throw std::runtime_error("nobody catches this"); }
[[gnu::noinline]] void ThrowOutOfNoexcept() noexcept { Throw(); }

// A page of a shared file mapping whose file was cut to nothing after it
// was mapped: a store into it raises SIGBUS.
volatile uint8_t* CutPage() {
  const long page = ::sysconf(_SC_PAGESIZE);
  const int fd = ::memfd_create("twitswat-cut", 0);
  if (fd < 0) ::_exit(kNoPage);
  void* at = ::ftruncate(fd, page) == 0 ? ::mmap(nullptr, static_cast<size_t>(page),
                                                 PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                        : MAP_FAILED;
  if (at == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(kNoPage);
  ::close(fd);
  return static_cast<volatile uint8_t*>(at);
}

// The ways out, each run in the child once its terminal is quiet on `tty`.
void CallTerminate(int) { std::terminate(); }
void ThrowFromNoexcept(int) { ThrowOutOfNoexcept(); }
void ThrowFromAThreadsBody(int) {
  std::thread body(Throw);  // the outermost code of its thread: no handler anywhere
  body.join();
}
void StoreIntoProtNonePage(int) {
  void* at = ::mmap(nullptr, static_cast<size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) ::_exit(kNoPage);
  *static_cast<volatile uint8_t*>(at) = 1;
}
void StoreIntoCutPage(int) { *CutPage() = 1; }
// A store into `at` under the fault guard.
class StoreWork final : public GuardedWork {
 public:
  explicit StoreWork(volatile uint8_t* at) : at_(at) {}
  void Run() override { *at_ = 1; }

 private:
  volatile uint8_t* const at_;
};

int GuardedStoreInto(volatile uint8_t* at) {
  StoreWork work(at);
  const posix_signals::GuardedRange range{const_cast<const uint8_t*>(at), 1};
  return posix_signals::RunGuarded(&range, 1, work);
}

bool AnySignalBlocked() {
  sigset_t now;
  sigemptyset(&now);
  if (::sigprocmask(SIG_BLOCK, nullptr, &now) != 0) return true;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&now, sig) == 1) return true;
  return false;
}

// Not a way out: guarded stores come back from cut pages with EFAULT, the
// second as the first (the handler's mask is not left behind to make the
// second fault kill the process), no signal stays blocked (a break would
// no longer end the run), the terminal is still quiet, and the run ends as
// usual.
void GuardedStoresIntoCutPages(int tty) {
  for (int i = 0; i < 2; ++i) {
    if (GuardedStoreInto(CutPage()) != EFAULT) ::_exit(kStoreNotRefused);
    if (AnySignalBlocked()) ::_exit(kSignalLeftBlocked);
  }
  if (TerminalEchoes(tty)) ::_exit(kEchoGivenBackByTheStore);
  posix_signals::ReleaseTerminal(tty);
  ::_exit(0);
}

// A guarded work that sends the process a SIGBUS as sigqueue would from
// another process (si_code SI_QUEUE), naming a guarded byte as its address:
// no cut page, so the signal is fatal as any other SIGBUS is.
class ForgedFaultWork final : public GuardedWork {
 public:
  explicit ForgedFaultWork(uint8_t* at) : at_(at) {}
  void Run() override {
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = SI_QUEUE;
    info.si_addr = at_;
    ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info);
  }

 private:
  uint8_t* const at_;
};
void ForgedFaultInsideAGuard(int) {
  static uint8_t guarded[64];
  ForgedFaultWork work(guarded);
  const posix_signals::GuardedRange range{guarded, sizeof guarded};
  posix_signals::RunGuarded(&range, 1, work);
  ::_exit(kForgedFaultTaken);
}

// A fault in a guard that began with SIGUSR1 blocked, after one that began
// with nothing blocked: the mask put back is the second guard's.
void GuardedStoreWithASignalBlocked(int tty) {
  if (GuardedStoreInto(CutPage()) != EFAULT) ::_exit(kStoreNotRefused);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
  if (GuardedStoreInto(CutPage()) != EFAULT) ::_exit(kStoreNotRefused);
  sigset_t now;
  sigemptyset(&now);
  ::sigprocmask(SIG_UNBLOCK, &usr1, &now);
  if (sigismember(&now, SIGUSR1) != 1) ::_exit(kGuardMaskLost);
  if (AnySignalBlocked()) ::_exit(kSignalLeftBlocked);
  posix_signals::ReleaseTerminal(tty);
  ::_exit(0);
}

// Ctrl-Z where the caller ignored SIGTSTP (a shell without job control):
// the program leaves it ignored, so nothing stops a run nothing could
// continue, and the terminal stays the program's.
void IgnoreSuspend() { ::signal(SIGTSTP, SIG_IGN); }
// A caller that leaves SIGBUS ignored: the kernel delivers a fault whatever
// the disposition, so the guard must still catch it.
void IgnoreBus() { ::signal(SIGBUS, SIG_IGN); }
void SuspendIgnoredByTheCaller(int tty) {
  struct sigaction now {};
  ::sigaction(SIGTSTP, nullptr, &now);
  if (now.sa_handler != SIG_IGN) ::_exit(kSuspendCaught);
  ::raise(SIGTSTP);
  if (TerminalEchoes(tty)) ::_exit(kSuspendTookTheTerminal);
  posix_signals::ReleaseTerminal(tty);
  ::_exit(0);
}

// What the child writes on its terminal once it was suspended: the
// autowrap sequences before it are the suspension's.
constexpr char kSuspendedMark[] = "<suspended>";

// The child's group is orphaned (its parent is in another session), so
// the kernel drops the stop that SIGTSTP's handler raises: the handler
// gives the terminal back and returns, as after a continue.
void Suspend(int tty) {
  ::raise(SIGTSTP);
  if (!TerminalEchoes(tty)) ::_exit(kNotGivenBackAtSuspend);
  (void)!::write(tty, kSuspendedMark, sizeof kSuspendedMark - 1);
}

// Suspended and continued in the foreground: the continue takes the modes
// again at once, and the picture is lost. Autowrap was given back at the
// suspension, and only the repaint turns it off again.
void SuspendedAndContinuedInTheForeground(int tty) {
  Suspend(tty);
  ::raise(SIGCONT);
  if (TerminalEchoes(tty) || !posix_signals::TakePictureLost()) ::_exit(kNotRetakenInTheForeground);
  posix_signals::ReleaseTerminal(tty);
  ::_exit(0);
}

// Suspended, continued while another group of its session has the
// terminal (`bg`), then brought to the foreground again without a
// continue: in the background the modes stay as the suspension gave them
// back and the picture is held; in the foreground it is lost, and the
// modes are taken again.
void SuspendedAndContinuedInTheBackground(int tty) {
  Suspend(tty);
  const pid_t other = ::fork();
  if (other < 0) ::_exit(kNoOtherGroup);
  if (other == 0) {
    ::setpgid(0, 0);
    for (;;) ::pause();
  }
  ::setpgid(other, other);
  const auto end = [other](int code) {
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::_exit(code);
  };
  if (::tcsetpgrp(tty, other) != 0) end(kNoOtherGroup);
  ::raise(SIGCONT);
  if (!TerminalEchoes(tty)) end(kTakenInTheBackground);
  if (!posix_signals::PictureHeld() || posix_signals::TakePictureLost()) end(kPictureNotHeld);
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  const int back = ::tcsetpgrp(tty, ::getpgrp());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (back != 0) end(kNoOtherGroup);
  if (posix_signals::PictureHeld() || !posix_signals::TakePictureLost() || TerminalEchoes(tty))
    end(kNotRetakenInTheForeground);
  posix_signals::ReleaseTerminal(tty);
  end(0);
}

struct WayOut {
  const char* name;
  void (*end)(int tty);
  int signal;  // the signal the child ends by; 0: it exits with status 0
  // The signal goes on to the action found at the start (a fault the
  // kernel raises again, or a SIGBUS that is no cut page).
  bool to_found_action;
  void (*before)() = nullptr;  // as the caller leaves the signals, before any handler
};

// What gtest shows of a row: its name.
void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

const WayOut kWaysOut[] = {
    {"Terminate", CallTerminate, SIGABRT, false},
    {"ThrowOutOfNoexcept", ThrowFromNoexcept, SIGABRT, false},
    {"UncaughtInAThreadsBody", ThrowFromAThreadsBody, SIGABRT, false},
    {"StoreIntoProtNonePage", StoreIntoProtNonePage, SIGSEGV, true},
    {"StoreIntoCutPage", StoreIntoCutPage, SIGBUS, true},
    {"GuardedStoresIntoCutPages", GuardedStoresIntoCutPages, 0, false},
    {"GuardedStoresWithSigbusIgnoredByTheCaller", GuardedStoresIntoCutPages, 0, false, IgnoreBus},
    {"ForgedFaultInsideAGuard", ForgedFaultInsideAGuard, SIGBUS, true},
    {"GuardedStoreWithASignalBlocked", GuardedStoreWithASignalBlocked, 0, false},
    {"SuspendIgnoredByTheCaller", SuspendIgnoredByTheCaller, 0, false, IgnoreSuspend},
    {"SuspendedAndContinuedInTheForeground", SuspendedAndContinuedInTheForeground, 0, false},
    {"SuspendedAndContinuedInTheBackground", SuspendedAndContinuedInTheBackground, 0, false},
};

// The child: `tty` its controlling terminal, in the foreground, with the
// echo on; then the program's handlers, the terminal quiet and autowrap
// off, as while it draws; then the way out.
[[noreturn]] void RunChild(int tty, const WayOut& way) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::setsid() < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(kNoControllingTerminal);
  termios modes{};
  if (::tcgetattr(tty, &modes) != 0) ::_exit(kEchoNotOn);
  modes.c_lflag |= ECHO;
  if (::tcsetattr(tty, TCSANOW, &modes) != 0 || !TerminalEchoes(tty)) ::_exit(kEchoNotOn);
  if (way.before != nullptr) way.before();
  posix_signals::Install(posix_signals::Handlers::kRun);
  // The terminate handler alone: abort's SIGABRT, whose handler would give
  // the terminal back too, ends the child at once.
  if (way.signal == SIGABRT) ::signal(SIGABRT, SIG_DFL);
  if (!posix_signals::QuietTerminal(tty)) ::_exit(kTerminalRefused);
  if (TerminalEchoes(tty)) ::_exit(kEchoNotTakenOff);
  static constexpr char kAutowrapOff[] = "\x1b[?7l";
  (void)!::write(tty, kAutowrapOff, sizeof kAutowrapOff - 1);
  posix_signals::NoteAutowrap(tty, true);
  way.end(tty);
  ::_exit(kWayOutReturned);
}

// The last autowrap sequence in `shown`: 'h' (on), 'l' (off), or 0.
char LastAutowrap(const std::string& shown) {
  const size_t at = shown.rfind("\x1b[?7");
  return at == std::string::npos || at + 4 >= shown.size() ? '\0' : shown[at + 4];
}

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

// Every way out gives the terminal back, in a child of its own (the tests
// go on), killed after 10 seconds: the echo is on again and autowrap was
// turned on again last, and the child ends as the way out ends a process
// without the program's handlers. The guarded store's SIGBUS is no way out.
// A suspension gives it back for a while, and a continue takes it again
// only in the foreground.
TEST_P(WayOutTest, GivesTheTerminalBack) {
  const WayOut& way = GetParam();
#ifdef TWITSWAT_UNDER_ASAN
  if (way.to_found_action)
    GTEST_SKIP() << "the action found for the fault is AddressSanitizer's handler, which takes "
                    "the signal and ends the child by its own report, not by the "
                    "signal; its handle_segv/handle_sigbus cannot change once the tests run";
#endif
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) RunChild(pty.slave(), way);
  int status = 0;
  pid_t done = 0;
  std::string shown;
  for (int tries = 0; tries < 1000 && done == 0; ++tries) {
    shown += pty.Drain();  // a full terminal must not hold the child up
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) ::usleep(10 * 1000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  shown += pty.Drain();
  ASSERT_NE(done, 0) << "still running after 10 seconds";
  if (way.signal == 0) {
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << ::strsignal(WTERMSIG(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Describe(WEXITSTATUS(status));
  } else {
    ASSERT_FALSE(WIFEXITED(status)) << Describe(WEXITSTATUS(status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), way.signal) << ::strsignal(WTERMSIG(status));
    EXPECT_FALSE(WCOREDUMP(status));
  }
  EXPECT_TRUE(pty.Echoes()) << "echo not given back";
  EXPECT_EQ(LastAutowrap(shown), 'h') << "autowrap not given back";
  if (const size_t mark = shown.find(kSuspendedMark); mark != std::string::npos) {
    EXPECT_EQ(LastAutowrap(shown.substr(0, mark)), 'h')
        << "autowrap not given back at the suspension";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, WayOutTest, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace twitswat
