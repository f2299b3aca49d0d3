// PosixFileSystem::RealPath: the file a path names, symbolic links followed.
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/host/posix_host.h"

namespace twitswat {

int PosixFileSystem::RealPath(const std::string& path, std::string* real) {
  const std::string full = base_.empty() || path.empty() || path[0] == '/' ? path : base_ + "/" + path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(full.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return errno;
  *real = resolved.get();
  return 0;
}

}  // namespace twitswat
