// The host's files on Linux: POSIX calls, each made once and reported as it
// came back (an interrupted one with EINTR, host.h), and work in a file's
// shared mappings run under the fault guard (posix_signals.h).
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_FILES_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_FILES_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

class PosixFileSystem : public FileSystem {
 public:
  // Relative paths are taken from `base_dir`, or from the process's current
  // directory when it is empty. Views are mapped from pages of
  // `page_size` bytes, the kernel's when 0 (a test gives a larger one, as
  // a kernel of 16 or 64 KiB pages has).
  explicit PosixFileSystem(std::string base_dir = "", size_t page_size = 0);
  // How long a FIFO opened kReadBounded is waited on (kMostFifoWaitMs
  // unless a test asks for less).
  void set_fifo_wait_ms(int ms) { fifo_wait_ms_ = ms; }

  int IdOf(const std::string& path, FileId* id) override;
  int Stat(const std::string& path, Kind* kind) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  // The file holds the descriptor; its views are mmap MAP_SHARED, and work
  // in them runs under the fault guard (posix_signals.h).
  int Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) override;
  // A duplicate of descriptor 0 (F_DUPFD_CLOEXEC), closed with the file.
  int OpenStandardInput(std::unique_ptr<File>* file) override;
  int SyncDirectory(const std::string& dir) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int Remove(const std::string& path) override;
  int RealPath(const std::string& path, std::string* real) override;
  // The base directory when there is one, else getcwd.
  int CurrentDirectory(std::string* dir) override;
  // stat (posix_inspect.cc).
  int FactsOf(const std::string& path, Facts* facts) override;
  // faccessat with AT_EACCESS, W_OK.
  int WriteAccess(const std::string& path) override;
  int AccountNamed(const std::string& name, Account* account) override;
  int AccountOf(uint32_t uid, Account* account) override;
  uint32_t EffectiveUser() override;
  int WriteAccessAs(const std::string& path, const Account& who) override;
  // F_OFD_GETLK on a descriptor of its own (posix_inspect.cc).
  LockState LockOf(const std::string& path, int64_t start, int64_t length) override;

 private:
  // `path` taken from the base directory when it is relative.
  std::string FromBase(const std::string& path) const;
  std::string base_;
  size_t page_size_;
  int fifo_wait_ms_ = kMostFifoWaitMs;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_FILES_H_
