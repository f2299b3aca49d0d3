// For tests: runs a built program as a real process, detached from any
// controlling terminal (its own session), with a given environment, current
// directory and standard input, optionally as an unprivileged user, and
// collects its standard output and exit status.
#ifndef TWITSWAT_RUN_TEST_PROCESS_H_
#define TWITSWAT_RUN_TEST_PROCESS_H_

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace twitswat {

struct ProcessOptions {
  std::vector<std::string> env;        // "NAME=value" entries, nothing else
  std::string cwd = "/";
  std::string stdin_path = "/dev/null";
  bool unprivileged = false;           // as root: run as nobody (uid/gid 65534)
  std::vector<std::string> prefix;     // a wrapper command and its arguments (strace ...)
  std::vector<std::string> args;       // the program's own arguments, after its name
  bool closed_standard = false;        // started with descriptors 0 and 1 closed (`<&- >&-`)
};

struct ProcessResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string output;    // standard output
  pid_t pid = -1;
};

// Starts the program and returns at once; `out_fd` gets the read end of its
// standard output. For tests that signal the process while it runs.
inline pid_t StartProgram(const std::string& program, const ProcessOptions& options,
                          int* out_fd) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the console runs without a display
    int in = ::open(options.stdin_path.c_str(), O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (options.closed_standard) {
      ::close(0);
      ::close(1);
    }
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(125);
    }
    std::vector<std::string> args = options.prefix;
    args.push_back(program);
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
  *out_fd = pipefd[0];
  return pid;
}

// Collects the output and waits for the end of a started program.
inline ProcessResult FinishProgram(pid_t pid, int out_fd) {
  ProcessResult result;
  result.pid = pid;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_fd, buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  ::close(out_fd);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

inline ProcessResult RunProgram(const std::string& program, const ProcessOptions& options) {
  int out_fd = -1;
  pid_t pid = StartProgram(program, options, &out_fd);
  if (pid < 0) return ProcessResult{};
  return FinishProgram(pid, out_fd);
}

}  // namespace twitswat

#endif  // TWITSWAT_RUN_TEST_PROCESS_H_
