#include "platform/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/host/posix_locks.h"
#include "platform/host/posix_signals.h"

namespace twitswat {

// Every offset and size goes through off_t (lseek, pread, ftruncate, mmap,
// fstat): on a 32-bit host without large-file support a base, a log or a
// list of 2 GiB or more would fail with EOVERFLOW or count as absent. The
// build asks for _FILE_OFFSET_BITS=64 (on a 64-bit host too, so that a
// build that lost it fails here, not only on a 32-bit one); these hold it
// to that.
#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "build with _FILE_OFFSET_BITS=64"
#endif
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");

PosixFileSystem::PosixFileSystem(std::string base_dir, size_t page_size)
    : base_(std::move(base_dir)),
      page_size_(page_size != 0 ? page_size : static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {}

std::string PosixFileSystem::FromBase(const std::string& path) const {
  // An empty path names nothing, as it does for the process itself; it
  // must not turn into the base directory.
  if (base_.empty() || path.empty() || path[0] == '/') return path;
  return base_ + "/" + path;
}

int PosixFileSystem::Stat(const std::string& path, Kind* kind) {
  struct stat st;
  if (::stat(FromBase(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *kind = Kind::kMissing;
      return 0;
    }
    return errno;
  }
  *kind = S_ISREG(st.st_mode) ? Kind::kFile : S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
  return 0;
}

int PosixFileSystem::IdOf(const std::string& path, FileId* id) {
  struct stat st;
  if (::stat(FromBase(path).c_str(), &st) != 0) return errno;
  *id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int PosixFileSystem::ListDir(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(FromBase(dir).c_str());
  if (d == nullptr) return errno;
  names->clear();
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(d);
  return 0;
}

namespace {
// The one read loop and the one write loop of the host: at the file's
// position when `offset` is kAtPosition, else at byte `offset` of the file.
constexpr int64_t kAtPosition = -1;

// Calls `step(done)`, which moves the bytes from `done` on, until all `n`
// have moved; a call that moves nothing ends the loop with
// `when_none_moved`, one that fails (EINTR too) with its errno, `*done`
// saying how far it came.
template <typename Step>
int MoveAll(size_t n, size_t* done, int when_none_moved, Step step) {
  while (*done < n) {
    const ssize_t moved = step(*done);
    if (moved < 0) return errno;
    if (moved == 0) return when_none_moved;
    *done += static_cast<size_t>(moved);
  }
  return 0;
}

int ReadAll(int fd, int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  return MoveAll(n, got, 0, [&](size_t done) {  // nothing read: the end of the file
    return offset == kAtPosition
               ? ::read(fd, buf + done, n - done)
               : ::pread(fd, buf + done, n - done, offset + static_cast<int64_t>(done));
  });
}

int WriteAll(int fd, int64_t offset, const uint8_t* buf, size_t n, size_t* wrote) {
  *wrote = 0;
  return MoveAll(n, wrote, ENOSPC, [&](size_t done) {  // nothing written: no room
    return offset == kAtPosition
               ? ::write(fd, buf + done, n - done)
               : ::pwrite(fd, buf + done, n - done, offset + static_cast<int64_t>(done));
  });
}

int64_t MonotonicNowMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the FIFO `fd` has bytes to read or its writer has gone, but
// not past `deadline_ms` (monotonic): 0, ETIMEDOUT, or the errno of the
// wait (EINTR when a signal came).
int WaitForBytes(int fd, int64_t deadline_ms) {
  const int64_t left = deadline_ms - MonotonicNowMs();
  if (left <= 0) return ETIMEDOUT;
  struct pollfd wanted = {fd, POLLIN, 0};
  // ppoll on every architecture (poll is not a system call on all): the
  // one call a run waits in for its list.
  const struct timespec wait = {static_cast<time_t>(left / 1000),
                                static_cast<long>(left % 1000) * 1000000};
  const int ready = ::ppoll(&wanted, 1, &wait, nullptr);
  if (ready < 0) return errno;
  return ready == 0 ? ETIMEDOUT : 0;
}

// An open descriptor. Closed by Close, or unchecked by the destructor.
class PosixFile : public File {
 public:
  explicit PosixFile(size_t page_size) : page_size_(page_size) {}
  ~PosixFile() override {
    if (fd_ >= 0) Close();
  }
  // `fifo_deadline_ms` >= 0: the file is a FIFO opened without waiting,
  // whose reads wait for its writer until then (monotonic).
  void Adopt(int fd, int64_t fifo_deadline_ms = -1) {
    fd_ = fd;
    fifo_deadline_ms_ = fifo_deadline_ms;
  }

  int Read(uint8_t* buf, size_t n, size_t* got) override;
  int Write(const uint8_t* buf, size_t n, size_t* wrote) override;
  int ReadAt(int64_t offset, uint8_t* buf, size_t n, size_t* got) override;
  int WriteAt(int64_t offset, const uint8_t* buf, size_t n, size_t* wrote) override;
  int Seek(int64_t offset) override;
  int Size(int64_t* size) override;
  int SizeAndLinks(int64_t* size, uint64_t* links) override;
  int Truncate(int64_t size) override;
  int Sync() override;
  int Lock() override;
  int LockRecord(int64_t offset, int64_t length, RecordLock lock) override {
    return posix_locks::SetRecordLock(fd_, offset, length, lock);
  }
  int ProbeRecordLock(int64_t offset, int64_t length, RecordLockHolder* holder) override {
    return posix_locks::ProbeRecordLock(fd_, offset, length, holder);
  }
  int TakeOwnerAndMode(uint32_t owner, uint32_t group, uint32_t mode, uint32_t* owner_now,
                       uint32_t* group_now) override;
  int Close() override;
  int Id(FileId* id) override;
  int Map(int64_t offset, size_t n, bool writable, uint8_t** view) override;
  int Unmap(uint8_t* view, size_t n) override;
  int ReadAhead(int64_t offset, size_t n) override {
    return ::readahead(fd_, offset, n) != 0 ? errno : 0;
  }
  int MemoryOnly(bool* memory_only) override {
    struct statfs fs;
    if (::fstatfs(fd_, &fs) != 0) return errno;
    *memory_only = fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
    return 0;
  }
  int PrepareStore(uint8_t* at, size_t n) override;
  int ReadMapped(GuardedWork& work) override;
  int StoreMapped(GuardedWork& work) override {
    return posix_signals::RunGuarded(views_, view_count_, work);
  }

 private:
  static constexpr size_t kMostViews = 2;
  const size_t page_size_;
  int fd_ = -1;
  int64_t fifo_deadline_ms_ = -1;
  // The views Map made and Unmap has not given back, each from its page:
  // the ranges a guard catches faults in.
  posix_signals::GuardedRange views_[kMostViews];
  size_t view_count_ = 0;
};
}  // namespace

int PosixFileSystem::Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) {
  // No file the program opens may become its controlling terminal (a
  // list or device opened by a session leader that has none).
  int flags = O_CLOEXEC | O_NOCTTY;
  mode_t made = 0640;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kCreateNew:
      // O_EXCL alone already refuses a link; O_NOFOLLOW says so twice. No
      // one but the user may open it until its group and mode are set.
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      made = 0600;
      break;
    case Mode::kOpenOrCreate: flags |= O_RDWR | O_CREAT; break;
    case Mode::kReadBounded:
    case Mode::kReadRegular: flags |= O_RDONLY | O_NONBLOCK; break;
    case Mode::kReadWriteRegular: flags |= O_RDWR | O_NONBLOCK; break;
  }
  // Made before the descriptor, so that running out of memory leaves none
  // open behind it.
  auto opened = std::make_unique<PosixFile>(page_size_);
  const std::string at = FromBase(path);
  const int fd = ::open(at.c_str(), flags, made);
  if (fd < 0) return errno;
  const auto give_up = [fd](int err) {
    ::close(fd);
    return err;
  };
  // A directory is never a file to read, whatever the mode (Linux lets a
  // directory be opened read-only).
  struct stat st;
  if (::fstat(fd, &st) != 0) return give_up(errno);
  if (mode == Mode::kReadWriteRegular && !S_ISREG(st.st_mode)) return give_up(kNotRegularFile);
  if (S_ISDIR(st.st_mode)) return give_up(EISDIR);
  if (mode == Mode::kReadRegular && !S_ISREG(st.st_mode)) return give_up(EINVAL);
  if (mode == Mode::kCreateNew) {
    // The group of the directory, where the user may give it (a member of
    // it, or root), so that the board's group may read what a run made.
    struct stat dir;
    if (::stat(DirectoryOf(at).c_str(), &dir) == 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), dir.st_gid) != 0 && errno != EPERM)
      return give_up(errno);
    if (::fchmod(fd, 0640) != 0) return give_up(errno);
  }
  int64_t fifo_deadline = -1;
  if (mode == Mode::kReadBounded && !S_ISREG(st.st_mode)) {
    // Anything that may have nothing to read yet (a FIFO, a terminal) is
    // read without waiting, and waited on only until the deadline. A FIFO
    // was opened without waiting for a writer: that wait is here, and it
    // ends.
    fifo_deadline = MonotonicNowMs() + fifo_wait_ms_;
    if (S_ISFIFO(st.st_mode)) {
      if (const int err = WaitForBytes(fd, fifo_deadline)) return give_up(err);
    }
  }
  opened->Adopt(fd, fifo_deadline);
  *file = std::move(opened);
  return 0;
}

int PosixFileSystem::OpenStandardInput(std::unique_ptr<File>* file) {
  auto opened = std::make_unique<PosixFile>(page_size_);
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return errno;
  opened->Adopt(fd);
  *file = std::move(opened);
  return 0;
}

int PosixFile::Read(uint8_t* buf, size_t n, size_t* got) {
  if (fifo_deadline_ms_ < 0) return ReadAll(fd_, kAtPosition, buf, n, got);
  // A FIFO read without waiting: nothing there yet is waited for, until
  // the deadline the open set.
  *got = 0;
  while (*got < n) {
    const ssize_t moved = ::read(fd_, buf + *got, n - *got);
    if (moved > 0) {
      *got += static_cast<size_t>(moved);
    } else if (moved == 0) {
      return 0;
    } else if (errno != EAGAIN) {
      return errno;
    } else if (const int err = WaitForBytes(fd_, fifo_deadline_ms_)) {
      return err;
    }
  }
  return 0;
}

int PosixFile::Write(const uint8_t* buf, size_t n, size_t* wrote) {
  return WriteAll(fd_, kAtPosition, buf, n, wrote);
}

int PosixFile::ReadAt(int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  if (offset < 0) return EINVAL;
  return ReadAll(fd_, offset, buf, n, got);
}

int PosixFile::WriteAt(int64_t offset, const uint8_t* buf, size_t n, size_t* wrote) {
  *wrote = 0;
  if (offset < 0) return EINVAL;
  return WriteAll(fd_, offset, buf, n, wrote);
}

int PosixFile::Id(FileId* id) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

// The view starts on the page that holds `offset`; what it gives back is
// the byte at `offset` itself. Unmap finds the view it was given among
// those noted here, with the start and length the mapping was made with:
// where the view starts inside a page, the page size cannot be told from
// the address alone.
int PosixFile::Map(int64_t offset, size_t n, bool writable, uint8_t** view) {
  if (offset < 0 || n == 0) return EINVAL;
  if (view_count_ == kMostViews) return ENOMEM;
  const size_t lead = static_cast<size_t>(offset) % page_size_;
  const int access = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* base =
      ::mmap(nullptr, n + lead, access, MAP_SHARED, fd_, offset - static_cast<int64_t>(lead));
  if (base == MAP_FAILED) return errno;
  views_[view_count_++] = posix_signals::GuardedRange{static_cast<uint8_t*>(base), n + lead};
  *view = static_cast<uint8_t*>(base) + lead;
  return 0;
}

int PosixFile::Unmap(uint8_t* view, size_t n) {
  for (size_t i = 0; i < view_count_; ++i) {
    const posix_signals::GuardedRange mapped = views_[i];
    if (view < mapped.start || view >= mapped.start + mapped.bytes ||
        static_cast<size_t>(mapped.start + mapped.bytes - view) != n)
      continue;
    views_[i] = views_[--view_count_];
    return ::munmap(const_cast<uint8_t*>(mapped.start), mapped.bytes) != 0 ? errno : 0;
  }
  return EINVAL;  // no view this file made
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older headers lack it
#endif

int PosixFile::PrepareStore(uint8_t* at, size_t n) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(at) / page_size_ * page_size_;
  const uintptr_t end = reinterpret_cast<uintptr_t>(at) + n;
  // A kernel that does not know the advice says EINVAL, as for a view
  // that is not writable: either way the store goes without it.
  if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0) return 0;
  return errno;
}

int PosixFile::ReadMapped(GuardedWork& work) {
  return posix_signals::RunGuarded(views_, view_count_, work);
}

int PosixFile::Seek(int64_t offset) { return ::lseek(fd_, offset, SEEK_SET) < 0 ? errno : 0; }

int PosixFile::Size(int64_t* size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *size = st.st_size;
  return 0;
}

int PosixFile::SizeAndLinks(int64_t* size, uint64_t* links) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *size = st.st_size;
  *links = static_cast<uint64_t>(st.st_nlink);
  return 0;
}

int PosixFile::Truncate(int64_t size) { return ::ftruncate(fd_, size) != 0 ? errno : 0; }

int PosixFile::Sync() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  return ::fdatasync(fd_) != 0 ? errno : 0;
}

int PosixFileSystem::SyncDirectory(const std::string& dir) {
  const std::string path = FromBase(dir.empty() ? std::string(".") : dir);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return err;
}

int PosixFile::Lock() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  return posix_locks::LockWholeFile(fd_);
}

int PosixFile::TakeOwnerAndMode(uint32_t owner, uint32_t group, uint32_t mode, uint32_t* owner_now,
                                uint32_t* group_now) {
  // Only root may give a file away; anyone else keeps the new file as
  // theirs, which is no failure. The mode comes after, as a change of
  // owner clears the set-id bits.
  if (::fchown(fd_, owner, group) != 0 && errno != EPERM) return errno;
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return errno;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  *owner_now = st.st_uid;
  *group_now = st.st_gid;
  return 0;
}

int PosixFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) == 0) return 0;
  // The descriptor is gone whatever close says, EINTR included (Linux):
  // never closed again.
  return errno;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  const std::string old_path = FromBase(from), new_path = FromBase(to);
  if (replace) return ::rename(old_path.c_str(), new_path.c_str()) != 0 ? errno : 0;
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a second link fails just
  // as surely when the name is taken, and the first then goes.
  if (::link(old_path.c_str(), new_path.c_str()) != 0) return errno;
  return ::unlink(old_path.c_str()) != 0 ? errno : 0;
}

int PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(FromBase(path).c_str()) != 0 ? errno : 0;
}

int PosixFileSystem::RealPath(const std::string& path, std::string* real) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(FromBase(path).c_str(), nullptr),
                                                       &std::free);
  if (resolved == nullptr) return errno;
  *real = resolved.get();
  return 0;
}

}  // namespace twitswat
