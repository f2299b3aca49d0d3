// The host's files on Linux: POSIX calls, every one that may block retried
// after a signal as posix_signals.h says, and the header file's mark stored
// through a shared mapping (guarded_store.h).
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_FILES_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_FILES_H_

#include <string>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

class PosixFileSystem : public FileSystem {
 public:
  // Relative paths are taken from `base_dir`, or from the process's current
  // directory when it is empty.
  explicit PosixFileSystem(std::string base_dir = "") : base_(std::move(base_dir)) {}

  int Stat(const std::string& path, Kind* kind) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  int Open(const std::string& path, Mode mode, int* handle) override;
  int Read(int handle, uint8_t* buf, size_t n, size_t* got) override;
  int Write(int handle, const uint8_t* buf, size_t n) override;
  int ReadAt(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) override;
  int WriteAt(int handle, int64_t offset, const uint8_t* buf, size_t n) override;
  int Seek(int handle, int64_t offset) override;
  int Size(int handle, int64_t* size) override;
  int Truncate(int handle, int64_t size) override;
  int Sync(int handle) override;
  int SyncDirectory(const std::string& dir) override;
  int Lock(int handle) override;
  int Close(int handle) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int Remove(const std::string& path) override;
  int WriteFinishing(int handle, const uint8_t* buf, size_t n) override;
  int WriteAtFinishing(int handle, int64_t offset, const uint8_t* buf, size_t n) override;
  // mmap MAP_SHARED, read and write; a store is GuardedStore.
  int Map(int handle, int64_t offset, size_t n, uint8_t** view) override;
  int Unmap(uint8_t* view, size_t n) override;
  int Store(uint8_t* at, uint8_t value) override;
  int RealPath(const std::string& path, std::string* real) override;

 private:
  // `path` taken from the base directory when it is relative.
  std::string FromBase(const std::string& path) const;
  std::string base_;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_FILES_H_
