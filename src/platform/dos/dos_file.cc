#include "platform/dos/dos_file.h"

#include <cerrno>
#include <string>
#include <utility>

namespace twitswat {

void DosFile::Fail(int err, Op op) { services_.FileFailed(err, unit_, op); }

void DosFile::Open(std::string_view dos_path, FileSystem::Mode mode) {
  OpenResolved(services_.Resolve(dos_path), mode);
}

void DosFile::OpenResolved(std::string path, FileSystem::Mode mode) {
  int err = services_.files().Open(path, mode, &file_);
  if (err == 0) {
    path_ = std::move(path);  // no allocation: the heap may be used up by now
    return;
  }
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
  Check(file_->Read(buf, n, &got), Op::kRead);
  return got;
}

size_t DosFile::ReadUpTo(uint8_t* buf, size_t n, int* failed) {
  size_t got = 0;
  *failed = file_->Read(buf, n, &got);
  if (*failed != 0 && got == 0) Fail(*failed, Op::kRead);
  return got;
}

size_t DosFile::ReadAt(int64_t offset, uint8_t* buf, size_t n) {
  size_t got = 0;
  Check(file_->ReadAt(offset, buf, n, &got), Op::kRead);
  return got;
}

void DosFile::Write(const uint8_t* buf, size_t n) {
  Check(file_->Write(buf, n), Op::kWrite);
}

void DosFile::WriteAt(int64_t offset, const uint8_t* buf, size_t n) {
  Check(file_->WriteAt(offset, buf, n), Op::kWrite);
}

void DosFile::WriteFinishing(const uint8_t* buf, size_t n) {
  Check(file_->WriteFinishing(buf, n), Op::kWrite);
}

void DosFile::WriteAtFinishing(int64_t offset, const uint8_t* buf, size_t n) {
  Check(file_->WriteAtFinishing(offset, buf, n), Op::kWrite);
}

uint8_t* DosFile::Map(int64_t offset, size_t n) {
  uint8_t* view = nullptr;
  return file_->Map(offset, n, &view) == 0 ? view : nullptr;
}

void DosFile::Unmap(uint8_t* view, size_t n) { file_->Unmap(view, n); }

bool DosFile::Store(uint8_t* at, uint8_t value) {
  return file_->Store(at, value) == 0;
}

void DosFile::Lock() { Check(file_->Lock(), Op::kOpen); }

void DosFile::Seek(int64_t offset) { Check(file_->Seek(offset), Op::kSeek); }

int64_t DosFile::Size() {
  int64_t size = 0;
  Check(file_->Size(&size), Op::kSize);
  return size;
}

void DosFile::Truncate(int64_t size) {
  Check(file_->Truncate(size), Op::kTruncate);
}

void DosFile::Sync() {
  // What was written but cannot be made durable failed to be written,
  // whatever the host's reason: a disk write error.
  if (int err = file_->Sync())
    services_.FileFailed(err, unit_, Op::kSync, dos_error::kDiskWrite);
}

bool SyncDirectoryPassedOver(int err) { return err == EACCES || err == EINVAL || err == EROFS; }

void DosFile::SyncDirectory() {
  const int err = services_.files().SyncDirectory(DirectoryOf(path_));
  if (err != 0 && !SyncDirectoryPassedOver(err))
    services_.FileFailed(err, unit_, Op::kSync, dos_error::kDiskWrite);
}

void DosFile::WriteUnchecked(const uint8_t* buf, size_t n) { file_->Write(buf, n); }

void DosFile::Close() {
  // Closed whatever the close says: a failure ends the run with the file
  // already gone.
  const std::unique_ptr<File> file = std::move(file_);
  Check(file->Close(), Op::kClose);
}

}  // namespace twitswat
