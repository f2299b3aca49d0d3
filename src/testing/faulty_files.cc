/*
 * Stands between a caller and another file system, records calls by operation and path, and can
 * make a chosen one fail. An operation first goes through Enter, which appends to the trace, runs
 * the hook and answers an errno or 0; on 0 the call is passed to the inner file system. Opened
 * files come back wrapped in FaultyFile, which uses the same Enter, so calls on paths and on open
 * files share one trace, one armed fault and one count. The wrappers register themselves with the
 * file system, which lets Rename give them their new name.
 */
#include "testing/faulty_files.h"

#include <vector>

namespace twitswat {

// The switch has no default label, so a compiler that checks switches over enums can point out an
// enumerator left without a name here.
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
    case Call::kReadAhead: return "readahead";
    case Call::kMemoryOnly: return "memoryonly";
    case Call::kSyncDirectory: return "syncdir";
    case Call::kRealPath: return "realpath";
    case Call::kId: return "id";
    case Call::kIdOf: return "idof";
    case Call::kCurrentDirectory: return "cwd";
    case Call::kFacts: return "facts";
    case Call::kWriteAccess: return "access";
    case Call::kLockOf: return "lockof";
    case Call::kOwnerAndMode: return "ownermode";
    case Call::kLockRecord: return "lockrecord";
    case Call::kProbeLock: return "probelock";
    case Call::kPrepareStore: return "preparestore";
  }
  // Reached just for a value that is none of the enumerators, such as a cast integer.
  return "?";
}

int FaultyFileSystem::Enter(Call call, const std::string& path) {
  // The line is added before the hook and the fault test, so a failed call is in the trace too, as
  // is one whose hook throws.
  trace_.push_back(std::string(CallName(call)) + " " + path);
  // Runs before the fault is looked at, so a hook that calls FailAt or Disarm changes what happens
  // to this very call.
  if (on_call) on_call(call, path);
  if (!armed_ || fault_.call != call) return 0;
  if (!fault_.path_part.empty() && path.find(fault_.path_part) == std::string::npos) return 0;
  // Counts just the calls that passed both tests above, and fires once. With FailAt(Call::kRead,
  // 3, EIO), two matching reads make seen 1 and 2 and pass, the third returns EIO, and the fourth
  // makes seen 4 and passes again.
  if (++fault_.seen != fault_.occurrence) return 0;
  fired_ = true;
  return fault_.err;
}

int FaultyFileSystem::Stat(const std::string& path, Kind* kind) {
  // A nonzero errno returns here, so the inner file system is not asked and *kind stays as the
  // caller left it.
  if (int err = Enter(Call::kStat, path)) return err;
  return inner_.Stat(path, kind);
}

int FaultyFileSystem::IdOf(const std::string& path, FileId* id) {
  if (int err = Enter(Call::kIdOf, path)) return err;
  return inner_.IdOf(path, id);
}

int FaultyFileSystem::ListDir(const std::string& dir, std::vector<std::string>* names) {
  if (int err = Enter(Call::kListDir, dir)) return err;
  return inner_.ListDir(dir, names);
}

// An open file of the inner file system, with every call traced and
// failed by the path it was opened by.
class FaultyFileSystem::FaultyFile : public File {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<File> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {
    // Registers the wrapper for Rename; the destructor must take it out again, or Rename would
    // follow a dangling pointer.
    owner_.open_files_.push_back(this);
  }
  // The inner file closes itself, unchecked, as it goes; the close is
  // traced (and may be failed, to no effect) like a checked one.
  ~FaultyFile() override {
    // Close clears open_, so a file closed by hand is not traced as closed a second time here.
    if (open_) owner_.Enter(Call::kClose, path_);
    std::erase(owner_.open_files_, this);
  }
  // The file got another name: its calls are traced and failed by it.
  void Renamed(const std::string& from, const std::string& to) {
    // Compares whole strings: a file opened by another spelling of the same path keeps its old
    // name in the trace.
    if (path_ == from) path_ = to;
  }

  int Read(uint8_t* buf, size_t n, size_t* got) override {
    if (int err = owner_.Enter(Call::kRead, path_)) {
      *got = 0;
      return err;
    }
    // A reference, because the count of reads seen must stay with the owner and run on across its
    // files.
    ShortRead& s = owner_.short_read_;
    // The order of the tests matters: ++s.seen comes last, so reads are counted just while armed
    // and on a matching path. A read that Enter failed above is not counted here.
    if (owner_.short_armed_ &&
        (s.path_part.empty() || path_.find(s.path_part) != std::string::npos) &&
        ++s.seen == s.occurrence) {
      owner_.fired_ = true;
      // Lowers the request and never raises it, so a keep larger than n leaves the read whole.
      if (s.keep < n) n = s.keep;
      if (s.err != 0) {
        // The inner read still runs, so its bytes arrive and *got tells how many. With n 4096,
        // keep 100 and err EIO, the caller gets at most 100 bytes together with EIO; an error of
        // the inner read itself comes first.
        int err = inner_->Read(buf, n, got);
        return err != 0 ? err : s.err;
      }
    }
    return inner_->Read(buf, n, got);
  }
  int ReadAt(int64_t offset, uint8_t* buf, size_t n, size_t* got) override {
    // ShortReadAt has no effect on this call: just Read looks at it.
    if (int err = owner_.Enter(Call::kReadAt, path_)) {
      *got = 0;
      return err;
    }
    return inner_->ReadAt(offset, buf, n, got);
  }
  int WriteAt(int64_t offset, const uint8_t* buf, size_t n, size_t* wrote) override {
    if (int err = owner_.Enter(Call::kWriteAt, path_)) {
      *wrote = 0;
      return err;
    }
    return inner_->WriteAt(offset, buf, n, wrote);
  }
  int Write(const uint8_t* buf, size_t n, size_t* wrote) override {
    if (int err = owner_.Enter(Call::kWrite, path_)) {
      *wrote = 0;
      return err;
    }
    return inner_->Write(buf, n, wrote);
  }
  int Seek(int64_t offset) override {
    if (int err = owner_.Enter(Call::kSeek, path_)) return err;
    return inner_->Seek(offset);
  }
  int Size(int64_t* size) override {
    if (int err = owner_.Enter(Call::kSize, path_)) return err;
    const int err = inner_->Size(size);
    // Laid over whatever the inner file answered; its error, if any, is still returned.
    AnswerSize(size);
    return err;
  }
  // Traced and failed as a size: it is the size taken with the links.
  int SizeAndLinks(int64_t* size, uint64_t* links) override {
    if (int err = owner_.Enter(Call::kSize, path_)) return err;
    const int err = inner_->SizeAndLinks(size, links);
    AnswerSize(size);
    return err;
  }
  int LockRecord(int64_t offset, int64_t length, RecordLock lock) override {
    if (int err = owner_.Enter(Call::kLockRecord, path_)) return err;
    return inner_->LockRecord(offset, length, lock);
  }
  int ProbeRecordLock(int64_t offset, int64_t length, RecordLockHolder* holder) override {
    if (int err = owner_.Enter(Call::kProbeLock, path_)) return err;
    return inner_->ProbeRecordLock(offset, length, holder);
  }
  int PrepareStore(uint8_t* at, size_t n) override {
    if (int err = owner_.Enter(Call::kPrepareStore, path_)) return err;
    return inner_->PrepareStore(at, n);
  }
  int Truncate(int64_t size) override {
    if (int err = owner_.Enter(Call::kTruncate, path_)) return err;
    return inner_->Truncate(size);
  }
  int Sync() override {
    if (int err = owner_.Enter(Call::kSync, path_)) return err;
    return inner_->Sync();
  }
  int Lock() override {
    if (int err = owner_.Enter(Call::kLock, path_)) return err;
    return inner_->Lock();
  }
  int TakeOwnerAndMode(uint32_t owner, uint32_t group, uint32_t mode, uint32_t* owner_now,
                       uint32_t* group_now) override {
    if (int err = owner_.Enter(Call::kOwnerAndMode, path_)) return err;
    return inner_->TakeOwnerAndMode(owner, group, mode, owner_now, group_now);
  }
  // Once closed, the file has no path: later calls are traced without one.
  int Close() override {
    // The path is moved to a local because Enter still needs it while the member has to end up
    // empty; the clear makes that certain, as a moved-from string may hold anything.
    const std::string path = std::move(path_);
    path_.clear();
    // Set before Enter, so if the hook throws, the destructor does not trace another close.
    open_ = false;
    if (int err = owner_.Enter(Call::kClose, path)) {
      inner_->Close();  // the descriptor is gone either way, as with close(2)
      return err;
    }
    return inner_->Close();
  }
  int Id(FileId* id) override {
    if (int err = owner_.Enter(Call::kId, path_)) return err;
    return inner_->Id(id);
  }
  int Map(int64_t offset, size_t n, bool writable, uint8_t** view) override {
    if (int err = owner_.Enter(Call::kMap, path_)) return err;
    // Tested after Enter, so a refused map is still traced and counted, and an armed errno wins
    // over ENODEV.
    if (owner_.refuse_maps) return ENODEV;
    return inner_->Map(offset, n, writable, view);
  }
  int Unmap(uint8_t* view, size_t n) override {
    if (int err = owner_.Enter(Call::kUnmap, path_)) {
      inner_->Unmap(view, n);  // gone either way, as with munmap(2)
      return err;
    }
    return inner_->Unmap(view, n);
  }
  int ReadAhead(int64_t offset, size_t n) override {
    if (int err = owner_.Enter(Call::kReadAhead, path_)) return err;
    return inner_->ReadAhead(offset, n);
  }
  int MemoryOnly(bool* answer) override {
    if (int err = owner_.Enter(Call::kMemoryOnly, path_)) return err;
    // Any negative value leaves the answer to the inner file.
    if (owner_.memory_only >= 0) {
      *answer = owner_.memory_only != 0;
      return 0;
    }
    return inner_->MemoryOnly(answer);
  }
  // A block read through the views is traced and failed as a read; EFAULT
  // failed on command acts as a fault under the work, which never runs.
  int ReadMapped(GuardedWork& work) override {
    // Shares Call::kRead with Read, so one occurrence count runs over both; a short read is not
    // applied here.
    if (int err = owner_.Enter(Call::kRead, path_)) return err;
    return inner_->ReadMapped(work);
  }
  int StoreMapped(GuardedWork& work) override {
    if (int err = owner_.Enter(Call::kStore, path_)) return err;
    return inner_->StoreMapped(work);
  }

 private:
  void AnswerSize(int64_t* size) const {
    // An empty size_path_part is found in any path, so size_answer then holds for all files.
    if (owner_.size_answer >= 0 && path_.find(owner_.size_path_part) != std::string::npos)
      *size = owner_.size_answer;
  }

  FaultyFileSystem& owner_;
  std::unique_ptr<File> inner_;
  std::string path_;
  bool open_ = true;
};

int FaultyFileSystem::Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) {
  if (int err = Enter(Call::kOpen, path)) return err;
  std::unique_ptr<File> inner;
  int err = inner_.Open(path, mode, &inner);
  // Wrapped by the path just as the caller gave it, and *file is set just on success.
  if (err == 0) *file = std::make_unique<FaultyFile>(*this, std::move(inner), path);
  return err;
}

int FaultyFileSystem::OpenStandardInput(std::unique_ptr<File>* file) {
  if (int err = Enter(Call::kOpen, "-")) return err;
  std::unique_ptr<File> inner;
  int err = inner_.OpenStandardInput(&inner);
  if (err == 0) *file = std::make_unique<FaultyFile>(*this, std::move(inner), "-");
  return err;
}

int FaultyFileSystem::SyncDirectory(const std::string& dir) {
  if (int err = Enter(Call::kSyncDirectory, dir)) return err;
  return inner_.SyncDirectory(dir);
}

int FaultyFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  // Matched by the old name alone; a fault aimed at the new name does not fire here.
  if (int err = Enter(Call::kRename, from)) return err;
  const int err = inner_.Rename(from, to, replace);
  // After a failed rename the open files keep their names. A file already open under the target
  // name keeps it too, so both are then traced alike.
  if (err == 0)
    for (FaultyFile* file : open_files_) file->Renamed(from, to);
  return err;
}

int FaultyFileSystem::Remove(const std::string& path) {
  if (int err = Enter(Call::kRemove, path)) return err;
  return inner_.Remove(path);
}

int FaultyFileSystem::RealPath(const std::string& path, std::string* real) {
  if (int err = Enter(Call::kRealPath, path)) return err;
  return inner_.RealPath(path, real);
}

int FaultyFileSystem::CurrentDirectory(std::string* dir) {
  // With no path to give, the trace line is "cwd " and a fault with a nonempty path_part does not
  // match.
  if (int err = Enter(Call::kCurrentDirectory, "")) return err;
  return inner_.CurrentDirectory(dir);
}

int FaultyFileSystem::FactsOf(const std::string& path, Facts* facts) {
  if (int err = Enter(Call::kFacts, path)) return err;
  return inner_.FactsOf(path, facts);
}

int FaultyFileSystem::WriteAccess(const std::string& path) {
  if (int err = Enter(Call::kWriteAccess, path)) return err;
  return inner_.WriteAccess(path);
}

int FaultyFileSystem::WriteAccessAs(const std::string& path, const Account& who) {
  // Counted together with WriteAccess: one call of each makes two occurrences.
  if (int err = Enter(Call::kWriteAccess, path)) return err;
  return inner_.WriteAccessAs(path, who);
}

FileSystem::LockState FaultyFileSystem::LockOf(const std::string& path, int64_t start,
                                               int64_t length) {
  // The result is a state, not an errno, so the chosen errno is dropped.
  if (Enter(Call::kLockOf, path) != 0) return LockState::kUnknown;
  return inner_.LockOf(path, start, length);
}

}  // namespace twitswat
