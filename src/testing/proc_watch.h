// For tests: watching a running program through /proc — the system call it
// sleeps in and what a descriptor names — and finding the program a tracer
// (strace) started.
#ifndef TWITSWAT_TESTING_PROC_WATCH_H_
#define TWITSWAT_TESTING_PROC_WATCH_H_

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace twitswat {

// Whether /proc shows a process's system call here.
inline bool ProcShowsSystemCalls() {
  std::ifstream in("/proc/self/syscall");
  long seen = -1;
  return static_cast<bool>(in >> seen);
}

// Whether the strace at `strace` can trace here and /proc lists a process's
// children (the way to find the traced program).
inline bool StraceWorks(const std::string& strace = "strace") {
  const std::string children =
      "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::getpid()) + "/children";
  return std::filesystem::exists(children) &&
         std::system(("'" + strace + "' -f -qq -o /dev/null true >/dev/null 2>&1").c_str()) == 0;
}

// Whether child `pid` has ended (it is left to be waited for).
inline bool Ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid == pid;
}

// Waits until `pid` sleeps in one of the system calls `numbers`; false when
// it has ended first or 30 s have passed (a fault of the program, never a
// reason to skip). `while_waiting`, when given, runs between looks (it may
// read the program's terminal, so that its drawing never fills it).
inline bool WaitBlockedIn(pid_t pid, std::initializer_list<long> numbers,
                          const std::function<void()>& while_waiting = {}) {
  for (int tries = 0; tries < 300000; ++tries) {
    if (while_waiting) while_waiting();
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long seen = -1;
    if (in >> seen)
      for (long number : numbers)
        if (seen == number) return true;
    if (Ended(pid)) return false;
    ::usleep(100);
  }
  return false;
}

// The first child of `parent` (the program a tracer started), or 0.
inline pid_t ChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t pid = 0;
  return children >> pid ? pid : 0;
}

// The child of tracer `tracer` that runs `program` (strace may start a
// child of its own first), once it does; 0 when the tracer ends first or
// 10 s have passed.
inline pid_t TracedProgram(pid_t tracer, const std::string& program) {
  for (int tries = 0; tries < 100000 && !Ended(tracer); ++tries) {
    const pid_t pid = ChildOf(tracer);
    std::error_code ec;
    if (pid != 0 &&
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program)
      return pid;
    ::usleep(100);
  }
  return 0;
}

// The descriptor argument of the system call `pid` is in, and the call's
// number; false when it runs or /proc cannot tell.
inline bool CallOf(pid_t pid, long* number, unsigned long long* fd) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  return static_cast<bool>(call >> *number >> std::hex >> *fd) && *number >= 0;
}

// Whether descriptor `fd` of `pid` names `path`. A terminal opened as
// /dev/tty is named so: it counts for any pty's path.
inline bool Names(pid_t pid, unsigned long long fd, const std::string& path) {
  std::error_code ec;
  const std::filesystem::path named = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return named == path || (path.rfind("/dev/pts/", 0) == 0 && named == "/dev/tty");
}

// Whether `pid` is in a write(2) to a descriptor that names `path` now.
inline bool InWriteTo(pid_t pid, const std::string& path) {
  long number = -1;
  unsigned long long fd = 0;
  return CallOf(pid, &number, &fd) && number == SYS_write && Names(pid, fd, path);
}

// Whether `pid` is in any system call on a descriptor that names `path`.
inline bool InCallOn(pid_t pid, const std::string& path) {
  long number = -1;
  unsigned long long fd = 0;
  return CallOf(pid, &number, &fd) && Names(pid, fd, path);
}

// Waits until the program `pid` (or, when `traced`, the program the tracer
// `pid` started) has been in a write to `path` for `held` on end: a write
// that blocks, not one that is merely slow. False when that does not come
// within 20 s, or the process ended.
inline bool WaitStalledWritingTo(pid_t pid, bool traced, const std::string& path,
                                 std::chrono::milliseconds held) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::seconds(20);
  auto since = Steady::time_point::max();
  while (Steady::now() < deadline && !Ended(pid)) {
    const pid_t program = traced ? ChildOf(pid) : pid;
    const auto now = Steady::now();
    if (program > 0 && InWriteTo(program, path)) {
      if (since == Steady::time_point::max()) since = now;
      if (now - since >= held) return true;
    } else {
      since = Steady::time_point::max();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_PROC_WATCH_H_
