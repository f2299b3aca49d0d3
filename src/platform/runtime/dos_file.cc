#include "platform/runtime/dos_file.h"

#include <cerrno>
#include <string>
#include <utility>

namespace twitswat {

using Before = HostCalls::Before;
using OnBreak = HostCalls::OnBreak;

void DosFile::Fail(int err, Op op) { services_.FileFailed(err, unit_, op); }

void DosFile::Open(std::string_view dos_path, FileSystem::Mode mode) {
  OpenResolved(services_.paths().Resolve(dos_path), mode);
}

void DosFile::OpenResolved(std::string path, FileSystem::Mode mode) {
  services_.NotePath(unit_, path);
  const int err = OpenAs(path, mode);
  if (err != 0) FailOpen(err, path, mode);
  path_ = std::move(path);  // no allocation: the heap may be used up by now
  Check(file_->Id(&id_), Op::kOpen);
}

void DosFile::CreateOrContinue(std::string path) {
  services_.NotePath(unit_, path);
  using Mode = FileSystem::Mode;
  // O_EXCL never follows a link, so nothing is made at a link's target.
  int err = OpenAs(path, Mode::kCreateNew);
  if (err == EEXIST) {
    err = OpenAs(path, Mode::kReadWrite);
    if (err == ENOENT) {
      // Gone since the create found it, or a link to nothing: one more try
      // tells them apart.
      err = OpenAs(path, Mode::kCreateNew);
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

bool DosFile::CreateNew(std::string path, const std::string& shown) {
  services_.NotePath(unit_, shown);
  const int err = OpenAs(path, FileSystem::Mode::kCreateNew);
  if (err == EEXIST) return false;
  if (err != 0) FailOpen(err, shown, FileSystem::Mode::kCreateNew);
  path_ = std::move(path);
  Check(file_->Id(&id_), Op::kCreate);
  return true;
}

bool DosFile::MoveInPlaceOrOpen(std::string path) {
  const auto rename = [&] {
    return services_.calls().Make(Before::kLongWait, [&] {
      return services_.files().Rename(path_, path, /*replace=*/false);
    });
  };
  int err = rename();
  if (err == 0) {
    services_.NotePath(unit_, path);
    path_ = std::move(path);
    return true;
  }
  if (err != EEXIST) Fail(err, Op::kCreate);
  // Another run made the file first: it is continued, never replaced.
  std::unique_ptr<File> found;
  err = services_.calls().Make(Before::kLongWait, [&] {
    return services_.files().Open(path, FileSystem::Mode::kReadWrite, &found);
  });
  if (err == ENOENT) {
    // Gone since the rename found it (rotated away), or a link to nothing:
    // one more try tells them apart.
    err = rename();
    if (err == 0) {
      services_.NotePath(unit_, path);
      path_ = std::move(path);
      return true;
    }
    if (err == EEXIST) {
      RemoveUnchecked();
      services_.RunError(dos_error::kAccessDenied, unit_, Op::kCreate,
                         plain_reason::kLinkToMissingFile);
    }
    Fail(err, Op::kCreate);
  }
  if (err != 0) {
    RemoveUnchecked();
    services_.NotePath(unit_, path);
    FailOpen(err, path, FileSystem::Mode::kReadWrite);
  }
  RemoveUnchecked();
  file_ = std::move(found);
  services_.NotePath(unit_, path);
  path_ = std::move(path);
  Check(file_->Id(&id_), Op::kOpen);
  return false;
}

void DosFile::RemoveUnchecked() {
  if (file_ == nullptr) return;
  services_.files().Remove(path_);
  file_.reset();
}

int DosFile::OpenAs(const std::string& path, FileSystem::Mode mode) {
  return services_.calls().Make(Before::kLongWait,
                                [&] { return services_.files().Open(path, mode, &file_); });
}

void DosFile::FailOpen(int err, const std::string& path, FileSystem::Mode mode) {
  using Mode = FileSystem::Mode;
  const Op op = mode == Mode::kRead || mode == Mode::kReadWrite || mode == Mode::kReadBounded ||
                        mode == Mode::kReadRegular || mode == Mode::kReadWriteRegular
                    ? Op::kOpen
                    : Op::kCreate;
  // A FIFO, a device or a directory where a regular file must be: access
  // denied, as DOS said of a device opened as a file, in plain words.
  if (err == kNotRegularFile)
    services_.RunError(dos_error::kAccessDenied, unit_, op, plain_reason::kNotRegularFile);
  if (err == ENOENT) {
    // A missing directory is "path not found", a missing file in an
    // existing directory "file not found".
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0) {
      FileSystem::Kind kind;
      const std::string dir = path.substr(0, slash);
      const int checked = services_.calls().Make(
          Before::kLongWait, [&] { return services_.files().Stat(dir, &kind); });
      if (checked == 0 && kind != FileSystem::Kind::kDirectory)
        services_.RunError(dos_error::kPathNotFound, unit_, op,
                           "no such directory " + path.substr(0, slash));
    }
  }
  Fail(err, op);
}

int DosFile::ReadFrom(int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  return services_.calls().Make(offset < 0 ? Before::kBlockRead : Before::kDueFrame, [&] {
    size_t came = 0;
    const int err = offset < 0 ? file_->Read(buf + *got, n - *got, &came)
                               : file_->ReadAt(offset + static_cast<int64_t>(*got), buf + *got,
                                               n - *got, &came);
    *got += came;
    return err;
  });
}

int DosFile::WriteFrom(int64_t offset, const uint8_t* buf, size_t n, HostCalls::OnBreak on_break) {
  size_t done = 0;
  return services_.calls().Make(Before::kDueFrame, on_break, [&] {
    size_t went = 0;
    const int err = offset < 0 ? file_->Write(buf + done, n - done, &went)
                               : file_->WriteAt(offset + static_cast<int64_t>(done), buf + done,
                                                n - done, &went);
    done += went;
    return err;
  });
}

size_t DosFile::Read(uint8_t* buf, size_t n) {
  size_t got = 0;
  Check(ReadFrom(kAtPosition, buf, n, &got), Op::kRead);
  return got;
}

size_t DosFile::ReadUpTo(uint8_t* buf, size_t n, int* failed) {
  size_t got = 0;
  *failed = ReadFrom(kAtPosition, buf, n, &got);
  if (*failed != 0 && got == 0) Fail(*failed, Op::kRead);
  return got;
}

size_t DosFile::ReadAt(int64_t offset, uint8_t* buf, size_t n) {
  if (offset < 0) Fail(EINVAL, Op::kRead);
  size_t got = 0;
  Check(ReadFrom(offset, buf, n, &got), Op::kRead);
  return got;
}

void DosFile::Write(const uint8_t* buf, size_t n) {
  Check(WriteFrom(kAtPosition, buf, n, OnBreak::kGiveUp), Op::kWrite);
}

void DosFile::WriteAt(int64_t offset, const uint8_t* buf, size_t n) {
  if (offset < 0) Fail(EINVAL, Op::kWrite);
  Check(WriteFrom(offset, buf, n, OnBreak::kGiveUp), Op::kWrite);
}

void DosFile::WriteFinishing(const uint8_t* buf, size_t n) {
  Check(WriteFrom(kAtPosition, buf, n, OnBreak::kFinish), Op::kWrite);
}

int DosFile::Map(int64_t offset, size_t n, bool writable, uint8_t** view) {
  return file_->Map(offset, n, writable, view);
}

void DosFile::Unmap(uint8_t* view, size_t n) { file_->Unmap(view, n); }

int DosFile::ReadMapped(GuardedWork& work) {
  // A block read like any other: the console's turn first. Nothing here
  // blocks on a signal, so nothing is made again.
  services_.calls().Prepare(Before::kBlockRead);
  const int err = file_->ReadMapped(work);
  if (err != 0 && err != EFAULT) Fail(err, Op::kRead);
  return err;
}

int DosFile::CopyMapped(GuardedWork& work) {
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
  // Asked once a block, as often as a block is read: the block read's rule
  // for a frame held back, so that the scan's hits are drawn one frame per
  // interval rather than one frame per block.
  const int err = services_.calls().Make(Before::kBlockRead,
                                         [&] { return services_.files().IdOf(path_, &now); });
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

void DosFile::Seek(int64_t offset) {
  Check(services_.calls().Make(Before::kDueFrame, [&] { return file_->Seek(offset); }), Op::kSeek);
}

namespace {
// A call made while the base's lock is held: made again when a signal cut
// it short, with no frame drawn and no break taken meanwhile.
// An interruption by the break is returned (EINTR) when `breaks` is given,
// for the caller to stop at.
template <typename Call>
int MakeHeld(Call call, BreakSignal* breaks = nullptr) {
  int err;
  while ((err = call()) == EINTR) {
    if (breaks != nullptr && breaks->Raised()) break;
  }
  return err;
}
}  // namespace

int DosFile::ReadAtHeld(int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  return MakeHeld([&] {
    size_t came = 0;
    const int err = file_->ReadAt(offset + static_cast<int64_t>(*got), buf + *got, n - *got, &came);
    *got += came;
    return err;
  });
}

int DosFile::WriteAtHeld(int64_t offset, const uint8_t* buf, size_t n) {
  size_t done = 0;
  return MakeHeld(
      [&] {
        size_t went = 0;
        const int err =
            file_->WriteAt(offset + static_cast<int64_t>(done), buf + done, n - done, &went);
        done += went;
        return err;
      },
      services_.host().break_signal);
}

int DosFile::SizeAndLinksHeld(int64_t* size, uint64_t* links) {
  return MakeHeld([&] { return file_->SizeAndLinks(size, links); });
}

int DosFile::PrepareStore(uint8_t* at, size_t n) {
  return MakeHeld([&] { return file_->PrepareStore(at, n); });
}

int64_t DosFile::Size() {
  int64_t size = 0;
  Check(services_.calls().Make(Before::kDueFrame, [&] { return file_->Size(&size); }), Op::kSize);
  return size;
}

void DosFile::Truncate(int64_t size) {
  Check(services_.calls().Make(Before::kLongWait, [&] { return file_->Truncate(size); }),
        Op::kTruncate);
}

void DosFile::Sync() {
  // What was written but cannot be made durable failed to be written,
  // whatever the host's reason: a disk write error.
  if (int err = services_.calls().Make(Before::kLongWait, [&] { return file_->Sync(); }))
    services_.FileFailed(err, unit_, Op::kSync, dos_error::kDiskWrite);
}

int DosFile::SyncUnchecked() {
  // Made once, with no retry policy: an end already under way is never
  // turned into another.
  if (file_ == nullptr) return 0;
  return file_->Sync();
}

void DosFile::SyncDirectory() {
  const std::string dir = DirectoryOf(path_);
  const int err = services_.calls().Make(Before::kLongWait,
                                         [&] { return services_.files().SyncDirectory(dir); });
  if (err != 0 && !SyncDirectoryPassedOver(err))
    services_.FileFailed(err, unit_, Op::kSync, dos_error::kDiskWrite);
}

bool DosFile::WriteUnchecked(const uint8_t* buf, size_t n) {
  size_t wrote = 0;
  return file_->Write(buf, n, &wrote) == 0;
}

void DosFile::Close() {
  // Closed whatever the close says: a failure ends the run with the file
  // already gone.
  const std::unique_ptr<File> file = std::move(file_);
  services_.calls().Prepare(Before::kLongWait);
  int err = file->Close();
  if (err == EINTR) {
    // Closed all the same: an interruption is no failure of the file,
    // unless it was the break, which ends the run here.
    services_.calls().Resume(OnBreak::kGiveUp);
    err = 0;
  }
  Check(err, Op::kClose);
}

}  // namespace twitswat
