// What the process itself brings on Linux: its environment, its standard
// output and error, and its standard descriptors held open.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_PROCESS_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

class PosixEnvironment : public Environment {
 public:
  std::vector<std::string> Entries() const override;
};

class PosixOutput : public Output {
 public:
  explicit PosixOutput(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override;
  int LastError() override { return last_error_; }
  Kind KindOf() override;
  bool IsTerminal() override;

 private:
  int fd_;
  int last_error_ = 0;
  int kind_ = -1;  // Kind, once found
};

// Whether JOURNAL_STREAM's value ("device:inode", decimal) names the file
// of descriptor `fd`.
bool JournalStreamNames(std::string_view value, int fd);

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where one is
// closed (on the root directory, read only, where /dev/null cannot be
// opened: nothing can be written to it), so that no file the program opens
// later can become its standard input, output or error: a report or stop
// line written to a closed standard output or error is lost, never written
// into a board file.
void OpenStandardDescriptors();

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_PROCESS_H_
