#include "platform/dos/dos_file.h"

#include <cerrno>
#include <string>
#include <utility>

namespace twitswat {

DosFile::~DosFile() {
  if (handle_ >= 0) services_.files().Close(handle_);
}

void DosFile::Fail(int err, Op op) { services_.FileFailed(err, unit_, op); }

void DosFile::Open(std::string_view dos_path, FileSystem::Mode mode) {
  std::string path = services_.Resolve(dos_path);
  int err = services_.files().Open(path, mode, &handle_);
  if (err == 0) {
    path_ = std::move(path);  // no allocation: the heap may be used up by now
    return;
  }
  handle_ = -1;
  Op op = mode == FileSystem::Mode::kRead || mode == FileSystem::Mode::kReadWrite ? Op::kOpen
                                                                                  : Op::kCreate;
  if (err == ENOENT) {
    // A missing directory is "path not found", a missing file in an
    // existing directory "file not found".
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0) {
      FileSystem::Kind kind;
      const int checked = services_.files().Stat(path.substr(0, slash), &kind);
      services_.EndIfBroken(checked);
      if (checked == 0 && kind != FileSystem::Kind::kDirectory)
        services_.RunError(dos_error::kPathNotFound, unit_, op);
    }
  }
  Fail(err, op);
}

size_t DosFile::Read(uint8_t* buf, size_t n) {
  size_t got = 0;
  Check(services_.files().Read(handle_, buf, n, &got), Op::kRead);
  return got;
}

size_t DosFile::ReadUpTo(uint8_t* buf, size_t n, int* failed) {
  size_t got = 0;
  *failed = services_.files().Read(handle_, buf, n, &got);
  if (*failed != 0 && got == 0) Fail(*failed, Op::kRead);
  return got;
}

size_t DosFile::ReadAt(int64_t offset, uint8_t* buf, size_t n) {
  size_t got = 0;
  Check(services_.files().ReadAt(handle_, offset, buf, n, &got), Op::kRead);
  return got;
}

void DosFile::Write(const uint8_t* buf, size_t n) {
  Check(services_.files().Write(handle_, buf, n), Op::kWrite);
}

void DosFile::WriteAt(int64_t offset, const uint8_t* buf, size_t n) {
  Check(services_.files().WriteAt(handle_, offset, buf, n), Op::kWrite);
}

void DosFile::WriteFinishing(const uint8_t* buf, size_t n) {
  Check(services_.files().WriteFinishing(handle_, buf, n), Op::kWrite);
}

void DosFile::WriteAtFinishing(int64_t offset, const uint8_t* buf, size_t n) {
  Check(services_.files().WriteAtFinishing(handle_, offset, buf, n), Op::kWrite);
}

uint8_t* DosFile::Map(int64_t offset, size_t n) {
  uint8_t* view = nullptr;
  return services_.files().Map(handle_, offset, n, &view) == 0 ? view : nullptr;
}

void DosFile::Unmap(uint8_t* view, size_t n) { services_.files().Unmap(view, n); }

bool DosFile::Store(uint8_t* at, uint8_t value) {
  return services_.files().Store(at, value) == 0;
}

void DosFile::Lock() { Check(services_.files().Lock(handle_), Op::kOpen); }

void DosFile::Seek(int64_t offset) { Check(services_.files().Seek(handle_, offset), Op::kSeek); }

int64_t DosFile::Size() {
  int64_t size = 0;
  Check(services_.files().Size(handle_, &size), Op::kSize);
  return size;
}

void DosFile::Truncate(int64_t size) {
  Check(services_.files().Truncate(handle_, size), Op::kTruncate);
}

void DosFile::Sync() {
  // What was written but cannot be made durable failed to be written,
  // whatever the host's reason: a disk write error.
  if (int err = services_.files().Sync(handle_))
    services_.FileFailed(err, unit_, Op::kSync, dos_error::kDiskWrite);
}

bool SyncDirectoryPassedOver(int err) { return err == EACCES || err == EINVAL || err == EROFS; }

void DosFile::SyncDirectory() {
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  const int err = services_.files().SyncDirectory(dir);
  if (err != 0 && !SyncDirectoryPassedOver(err))
    services_.FileFailed(err, unit_, Op::kSync, dos_error::kDiskWrite);
}

void DosFile::Close() {
  int handle = handle_;
  handle_ = -1;
  Check(services_.files().Close(handle), Op::kClose);
}

}  // namespace twitswat
