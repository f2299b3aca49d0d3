// For tests and benchmarks: runs a built program (or any command) as a real
// process, detached from any controlling terminal (its own session), with a
// given environment, current directory and standard input, optionally as an
// unprivileged user or with its address space limited, and collects its
// standard output (with standard error, if asked), exit status and peak
// memory.
//
// As root, an unprivileged run goes as nobody, who may not be able to reach
// the program where it was built (a checkout in a 0700 home directory, or
// under `mktemp -d`): that run starts a copy of the program kept in a
// scratch directory everyone may enter, removed when the run has ended.
// When the switch to nobody fails (a user namespace without a mapping for
// it), or the address-space limit cannot be set, the child ends with status
// 125 before the program starts.
//
// The program starts with SIGINT, SIGTERM and SIGHUP at their defaults and
// not blocked, whatever the tests themselves were started with (`nohup`, a
// background job), unless a test asks for one ignored.
#ifndef TWITSWAT_TESTING_PROCESS_H_
#define TWITSWAT_TESTING_PROCESS_H_

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace twitswat {

struct ProcessOptions {
  std::vector<std::string> env;  // "NAME=value" entries, nothing else
  std::string cwd = "/";
  std::string stdin_path = "/dev/null";
  int stdin_fd = -1;          // >= 0: this descriptor (a pipe's end) is standard input instead
  std::string stdout_path;    // "": standard output is collected; else it goes there
  bool unprivileged = false;  // as root: run as nobody (uid/gid 65534)
  std::vector<std::string> prefix;   // a wrapper command and its arguments (strace ...)
  std::vector<std::string> args;     // the program's own arguments, after its name
  bool closed_standard = false;      // started with descriptors 0 and 1 closed (`<&- >&-`)
  std::vector<int> closed;           // further descriptors (of 0, 1, 2) started closed
  std::vector<int> ignored_signals;  // break signals started ignored (`nohup`: SIGHUP)
  int terminal = -1;                 // >= 0: a terminal (a pty's other end) that becomes the
                                     // program's controlling terminal
  bool no_core_dumps = false;        // a signal that dumps core leaves no core file
  bool error_to_output = false;      // standard error goes with standard output
  bool error_to_terminal = false;    // standard error is the terminal (with `terminal`)
  rlim_t address_space = 0;          // > 0: the most address space it may have, in bytes
  // With `terminal`: started as `program &` from a shell with job control,
  // in a process group of its own that is not the terminal's foreground
  // group. A stand-in shell (the started pid; the program is its child,
  // ChildOf) brings it forward as `fg` does (tcsetpgrp, then SIGCONT) when
  // a byte comes on `forward_fd`, and ends with the program's status.
  bool background = false;
  int forward_fd = -1;
  // >= 0: standard error (and with `output_to_error_fd` standard output
  // too) is this descriptor, as a socket to the journal is under systemd.
  int error_fd = -1;
  bool output_to_error_fd = false;
};

struct ProcessResult {
  int status = -1;     // exit status, or 128 + signal number
  std::string output;  // standard output
  pid_t pid = -1;
  long max_rss_kb = 0;  // the most memory it held
};

namespace test_process_detail {

// The scratch directory of each started copy, by the pid of its run.
inline std::map<pid_t, std::string>& ScratchCopies() {
  static std::map<pid_t, std::string> copies;
  return copies;
}

// Copies `program` into a new directory under /tmp that every user may
// enter and returns the copy's path, with its directory in `*dir`; on
// failure returns `program` itself and leaves `*dir` empty.
inline std::string CopyForEveryone(const std::string& program, std::string* dir) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/twitswat-program-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return program;
  std::error_code ec;
  const fs::path copy = fs::path(tmpl) / fs::path(program).filename();
  fs::copy_file(program, copy, ec);
  if (!ec && (::chmod(tmpl, 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0))
    ec = std::error_code(errno, std::generic_category());
  if (ec) {
    fs::remove_all(tmpl, ec);
    return program;
  }
  *dir = tmpl;
  return copy.string();
}

// The stand-in shell of ProcessOptions::background: returns in the
// program's process (a group of its own), ends in the shell's.
inline void StandInShell(const ProcessOptions& options) {
  const pid_t program = ::fork();
  if (program == 0) {
    ::setpgid(0, 0);
    return;
  }
  if (program < 0) ::_exit(125);
  ::setpgid(program, program);
  ::signal(SIGTTOU, SIG_IGN);
  for (;;) {
    int wstatus = 0;
    if (::waitpid(program, &wstatus, WNOHANG) == program)
      ::_exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
    pollfd go{options.forward_fd, POLLIN, 0};
    if (options.forward_fd >= 0 && ::poll(&go, 1, 10) == 1) {
      char byte;
      if (::read(options.forward_fd, &byte, 1) == 1) {
        ::tcsetpgrp(options.terminal, program);
        ::kill(program, SIGCONT);
      }
    } else if (options.forward_fd < 0) {
      ::usleep(10000);
    }
  }
}

}  // namespace test_process_detail

// Starts the program and returns at once; `out_fd` gets the read end of its
// standard output. For tests that signal the process while it runs.
inline pid_t StartProgram(const std::string& program, const ProcessOptions& options, int* out_fd) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  std::string path = program, copy_dir;
  if (options.unprivileged && ::geteuid() == 0)
    path = test_process_detail::CopyForEveryone(program, &copy_dir);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the console runs without a display
    if (options.terminal >= 0 && ::ioctl(options.terminal, TIOCSCTTY, 0) != 0) ::_exit(125);
    if (options.background) test_process_detail::StandInShell(options);
    sigset_t breaks;
    sigemptyset(&breaks);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      sigaddset(&breaks, sig);
      bool ignored = false;
      for (int i : options.ignored_signals) ignored = ignored || i == sig;
      ::signal(sig, ignored ? SIG_IGN : SIG_DFL);
    }
    ::sigprocmask(SIG_UNBLOCK, &breaks, nullptr);
    if (options.no_core_dumps) {
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
    }
    int in =
        options.stdin_fd >= 0 ? options.stdin_fd : ::open(options.stdin_path.c_str(), O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(pipefd[1], 1);
    if (options.error_to_output) ::dup2(pipefd[1], 2);
    if (options.error_to_terminal && options.terminal >= 0) ::dup2(options.terminal, 2);
    if (options.error_fd >= 0) {
      ::dup2(options.error_fd, 2);
      if (options.output_to_error_fd) ::dup2(options.error_fd, 1);
    }
    if (!options.stdout_path.empty()) {
      int out = ::open(options.stdout_path.c_str(), O_WRONLY);
      if (out < 0) ::_exit(126);
      ::dup2(out, 1);
      if (out != 1) ::close(out);
    }
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (options.terminal > 2) ::close(options.terminal);
    if (options.closed_standard) {
      ::close(0);
      ::close(1);
    }
    for (int fd : options.closed) ::close(fd);
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.address_space > 0) {
      const rlimit limit{options.address_space, options.address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(125);
    }
    std::vector<std::string> args = options.prefix;
    args.push_back(path);
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options.env;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  if (!copy_dir.empty()) {
    std::error_code ec;
    if (pid < 0)
      std::filesystem::remove_all(copy_dir, ec);
    else
      test_process_detail::ScratchCopies()[pid] = copy_dir;
  }
  *out_fd = pipefd[0];
  return pid;
}

// Collects the output and waits for the end of a started program.
inline ProcessResult FinishProgram(pid_t pid, int out_fd) {
  ProcessResult result;
  result.pid = pid;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_fd, buf, sizeof buf)) > 0)
    result.output.append(buf, static_cast<size_t>(n));
  ::close(out_fd);
  int wstatus = 0;
  rusage usage{};
  ::wait4(pid, &wstatus, 0, &usage);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.max_rss_kb = usage.ru_maxrss;
  auto copy = test_process_detail::ScratchCopies().find(pid);
  if (copy != test_process_detail::ScratchCopies().end()) {
    std::error_code ec;
    std::filesystem::remove_all(copy->second, ec);
    test_process_detail::ScratchCopies().erase(copy);
  }
  return result;
}

inline ProcessResult RunProgram(const std::string& program, const ProcessOptions& options) {
  int out_fd = -1;
  pid_t pid = StartProgram(program, options, &out_fd);
  if (pid < 0) return ProcessResult{};
  return FinishProgram(pid, out_fd);
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_PROCESS_H_
