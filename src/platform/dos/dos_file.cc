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
  services_.NotePath(unit_, path);
  const int err = services_.files().Open(path, mode, &file_);
  if (err != 0) FailOpen(err, path, mode);
  path_ = std::move(path);  // no allocation: the heap may be used up by now
  Check(file_->Id(&id_), Op::kOpen);
}

void DosFile::CreateOrContinue(std::string path) {
  services_.NotePath(unit_, path);
  FileSystem& files = services_.files();
  using Mode = FileSystem::Mode;
  // O_EXCL never follows a link, so nothing is made at a link's target.
  int err = files.Open(path, Mode::kCreateNew, &file_);
  if (err == EEXIST) {
    err = files.Open(path, Mode::kReadWrite, &file_);
    if (err == ENOENT) {
      // Gone since the create found it, or a link to nothing: one more try
      // tells them apart.
      err = files.Open(path, Mode::kCreateNew, &file_);
      if (err == EEXIST)
        services_.RunError(dos_error::kAccessDenied, unit_, Op::kCreate,
                           plain_reason::kLinkToMissingFile);
      if (err != 0) FailOpen(err, path, Mode::kCreateNew);
    } else if (err != 0) {
      FailOpen(err, path, Mode::kReadWrite);
    }
  } else if (err != 0) {
    FailOpen(err, path, Mode::kCreateNew);
  }
  path_ = std::move(path);
}

void DosFile::FailOpen(int err, const std::string& path, FileSystem::Mode mode) {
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
        services_.RunError(dos_error::kPathNotFound, unit_, op,
                           "no such directory " + path.substr(0, slash));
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

int DosFile::Map(int64_t offset, size_t n, bool writable, uint8_t** view) {
  return file_->Map(offset, n, writable, view);
}

void DosFile::Unmap(uint8_t* view, size_t n) { file_->Unmap(view, n); }

int DosFile::ReadMapped(GuardedWork& work) {
  const int err = file_->ReadMapped(work);
  if (err != 0 && err != EFAULT) Fail(err, Op::kRead);
  return err;
}

int DosFile::StoreMapped(GuardedWork& work) {
  const int err = file_->StoreMapped(work);
  if (err != 0 && err != EFAULT) Fail(err, Op::kWrite);
  return err;
}

bool DosFile::StillAtItsPath() {
  FileId now;
  const int err = services_.files().IdOf(path_, &now);
  if (err == ENOENT || err == ENOTDIR) return false;
  Check(err, Op::kSize);
  return now == id_;
}

void DosFile::Lock() {
  // Another run's lock is said as such: error 5 has other causes too.
  if (const int err = file_->Lock())
    services_.FileFailed(err, unit_, Op::kOpen, 0,
                         err == EWOULDBLOCK ? plain_reason::kHeldByAnotherRun : std::string_view());
}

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
