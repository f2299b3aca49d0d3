#include "testing/faulty_files.h"

namespace twitswat {

const char* FaultyFileSystem::CallName(Call call) {
  switch (call) {
    case Call::kStat: return "stat";
    case Call::kListDir: return "listdir";
    case Call::kOpen: return "open";
    case Call::kRead: return "read";
    case Call::kWrite: return "write";
    case Call::kReadAt: return "readat";
    case Call::kWriteAt: return "writeat";
    case Call::kSeek: return "seek";
    case Call::kSize: return "size";
    case Call::kTruncate: return "truncate";
    case Call::kSync: return "sync";
    case Call::kLock: return "lock";
    case Call::kClose: return "close";
    case Call::kRename: return "rename";
    case Call::kRemove: return "remove";
    case Call::kMap: return "map";
    case Call::kUnmap: return "unmap";
    case Call::kStore: return "store";
    case Call::kSyncDirectory: return "syncdir";
    case Call::kRealPath: return "realpath";
  }
  return "?";
}

std::string FaultyFileSystem::PathOf(int handle) const {
  auto it = open_paths_.find(handle);
  return it == open_paths_.end() ? std::string() : it->second;
}

int FaultyFileSystem::Enter(Call call, const std::string& path) {
  trace_.push_back(std::string(CallName(call)) + " " + path);
  if (on_call) on_call(call, path);
  if (!armed_ || fault_.call != call) return 0;
  if (!fault_.path_part.empty() && path.find(fault_.path_part) == std::string::npos) return 0;
  if (++fault_.seen != fault_.occurrence) return 0;
  fired_ = true;
  return fault_.err;
}

int FaultyFileSystem::Stat(const std::string& path, Kind* kind) {
  if (int err = Enter(Call::kStat, path)) return err;
  return inner_.Stat(path, kind);
}

int FaultyFileSystem::ListDir(const std::string& dir, std::vector<std::string>* names) {
  if (int err = Enter(Call::kListDir, dir)) return err;
  return inner_.ListDir(dir, names);
}

int FaultyFileSystem::Open(const std::string& path, Mode mode, int* handle) {
  if (int err = Enter(Call::kOpen, path)) return err;
  int err = inner_.Open(path, mode, handle);
  if (err == 0) open_paths_[*handle] = path;
  return err;
}

int FaultyFileSystem::Read(int handle, uint8_t* buf, size_t n, size_t* got) {
  const std::string path = PathOf(handle);
  if (int err = Enter(Call::kRead, path)) {
    *got = 0;
    return err;
  }
  if (short_armed_ &&
      (short_read_.path_part.empty() || path.find(short_read_.path_part) != std::string::npos) &&
      ++short_read_.seen == short_read_.occurrence) {
    fired_ = true;
    if (short_read_.keep < n) n = short_read_.keep;
    if (short_read_.err != 0) {
      int err = inner_.Read(handle, buf, n, got);
      return err != 0 ? err : short_read_.err;
    }
  }
  return inner_.Read(handle, buf, n, got);
}

int FaultyFileSystem::ReadAt(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  if (int err = Enter(Call::kReadAt, PathOf(handle))) {
    *got = 0;
    return err;
  }
  return inner_.ReadAt(handle, offset, buf, n, got);
}

int FaultyFileSystem::WriteAt(int handle, int64_t offset, const uint8_t* buf, size_t n) {
  if (int err = Enter(Call::kWriteAt, PathOf(handle))) return err;
  return inner_.WriteAt(handle, offset, buf, n);
}

int FaultyFileSystem::Write(int handle, const uint8_t* buf, size_t n) {
  if (int err = Enter(Call::kWrite, PathOf(handle))) return err;
  return inner_.Write(handle, buf, n);
}

int FaultyFileSystem::Seek(int handle, int64_t offset) {
  if (int err = Enter(Call::kSeek, PathOf(handle))) return err;
  return inner_.Seek(handle, offset);
}

int FaultyFileSystem::Size(int handle, int64_t* size) {
  if (int err = Enter(Call::kSize, PathOf(handle))) return err;
  return inner_.Size(handle, size);
}

int FaultyFileSystem::Truncate(int handle, int64_t size) {
  if (int err = Enter(Call::kTruncate, PathOf(handle))) return err;
  return inner_.Truncate(handle, size);
}

int FaultyFileSystem::Sync(int handle) {
  if (int err = Enter(Call::kSync, PathOf(handle))) return err;
  return inner_.Sync(handle);
}

int FaultyFileSystem::SyncDirectory(const std::string& dir) {
  if (int err = Enter(Call::kSyncDirectory, dir)) return err;
  return inner_.SyncDirectory(dir);
}

int FaultyFileSystem::Lock(int handle) {
  if (int err = Enter(Call::kLock, PathOf(handle))) return err;
  return inner_.Lock(handle);
}

int FaultyFileSystem::Close(int handle) {
  std::string path = PathOf(handle);
  open_paths_.erase(handle);
  if (int err = Enter(Call::kClose, path)) {
    inner_.Close(handle);  // the descriptor is gone either way, as with close(2)
    return err;
  }
  return inner_.Close(handle);
}

}  // namespace twitswat

namespace twitswat {

int FaultyFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  if (int err = Enter(Call::kRename, from)) return err;
  return inner_.Rename(from, to, replace);
}

int FaultyFileSystem::Remove(const std::string& path) {
  if (int err = Enter(Call::kRemove, path)) return err;
  return inner_.Remove(path);
}

int FaultyFileSystem::RealPath(const std::string& path, std::string* real) {
  if (int err = Enter(Call::kRealPath, path)) return err;
  return inner_.RealPath(path, real);
}

}  // namespace twitswat

namespace twitswat {

int FaultyFileSystem::WriteFinishing(int handle, const uint8_t* buf, size_t n) {
  if (int err = Enter(Call::kWrite, PathOf(handle))) return err;
  return inner_.WriteFinishing(handle, buf, n);
}

int FaultyFileSystem::WriteAtFinishing(int handle, int64_t offset, const uint8_t* buf, size_t n) {
  if (int err = Enter(Call::kWriteAt, PathOf(handle))) return err;
  return inner_.WriteAtFinishing(handle, offset, buf, n);
}

int FaultyFileSystem::Map(int handle, int64_t offset, size_t n, uint8_t** view) {
  const std::string path = PathOf(handle);
  if (int err = Enter(Call::kMap, path)) return err;
  if (refuse_maps) return ENODEV;
  int err = inner_.Map(handle, offset, n, view);
  if (err == 0) views_[*view] = View{path, offset, n};
  return err;
}

int FaultyFileSystem::Unmap(uint8_t* view, size_t n) {
  auto it = views_.find(view);
  const std::string path = it == views_.end() ? std::string() : it->second.path;
  if (it != views_.end()) views_.erase(it);
  if (int err = Enter(Call::kUnmap, path)) {
    inner_.Unmap(view, n);  // gone either way, as with munmap(2)
    return err;
  }
  return inner_.Unmap(view, n);
}

int FaultyFileSystem::Store(uint8_t* at, uint8_t value) {
  std::string path;
  int64_t offset = -1;
  auto it = views_.upper_bound(at);
  if (it != views_.begin()) {
    --it;
    if (at < it->first + it->second.n) {
      path = it->second.path;
      offset = it->second.offset + (at - it->first);
    }
  }
  if (int err = Enter(Call::kStore, path)) return err;
  int err = inner_.Store(at, value);
  if (err == 0) stores_.push_back(Stored{path, offset, value});
  return err;
}

}  // namespace twitswat
