// The controlling terminal on Linux (/dev/tty), where the console's
// renderer draws; its modes are kept by posix_signals.h.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_TERMINAL_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_TERMINAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

// The controlling terminal. Open() gives null when there is none, and
// when the process is not in the terminal's foreground group at its start
// (a run started in the background draws nothing and keeps off the
// terminal's modes, even once brought forward).
// Its modes and autowrap are given back at every end, also by SIGQUIT, a
// crash signal or an uncaught exception (posix_signals.h). Once a break
// came, its writes no longer wait: what the terminal does not take within
// a quarter of a second is dropped, and the terminal counts as gone.
class PosixTerminal : public Terminal {
 public:
  static std::unique_ptr<PosixTerminal> Open();
  ~PosixTerminal() override;

  bool Write(std::string_view bytes) override;
  void DiscardInput() override;
  bool GetSize(int* cols, int* rows) override;
  // ECHO and ECHOCTL off on the terminal (only in the foreground: a
  // background run leaves the shell's terminal alone); undone by
  // RestoreEcho, around a suspension (SIGTSTP, SIGCONT) and at the latest
  // by the destructor. A run killed by SIGKILL leaves echo off.
  void EchoOff() override;
  void RestoreEcho() override;
  void NoteAutowrap(bool on) override;
  bool TakePictureLost() override;
  bool PictureHeld() override;
  // Standard error is this process's controlling terminal.
  bool IsStandardError() override;

 private:
  static constexpr int64_t kHurryMs = 250;
  explicit PosixTerminal(int fd) : fd_(fd) {}
  // A write after a break: without blocking, until kHurryMs after the
  // first such write.
  bool WriteWithoutWaiting(std::string_view bytes);
  int fd_;
  bool gone_ = false;
  int64_t hurry_until_ms_ = -1;
};

// Whether TERM names a terminal that cannot place the cursor ("dumb": an
// editor's shell buffer, some CI consoles): the run then draws no screen,
// as without a terminal. An unset or empty TERM is drawn on.
bool DumbTerminal(const std::vector<std::string>& environment);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_TERMINAL_H_
