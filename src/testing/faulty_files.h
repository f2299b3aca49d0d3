// A file system that passes every call to another one, counts the calls by
// operation, and fails the one it is told to with a chosen errno. The files
// it opens wrap the other one's, so every call on an open file is counted
// and can be failed too. It drives every failure path of the program in
// tests.
#ifndef TWITSWAT_TESTING_FAULTY_FILES_H_
#define TWITSWAT_TESTING_FAULTY_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

class FaultyFileSystem : public FileSystem {
 public:
  enum class Call {
    kStat,
    kListDir,
    kOpen,
    kRead,
    kWrite,
    kReadAt,
    kWriteAt,
    kSeek,
    kSize,
    kTruncate,
    kSync,
    kLock,
    kClose,
    kRename,
    kRemove,
    kMap,
    kUnmap,
    kStore,
    kReadAhead,
    kMemoryOnly,
    kSyncDirectory,
    kRealPath,
    kId,
    kIdOf,
    kCurrentDirectory,
    kFacts,
    kWriteAccess,
    kLockOf,
    kOwnerAndMode,
    kLockRecord,
    kProbeLock,
    kPrepareStore
  };

  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // Fails the `occurrence`-th call (1-based) of `call` on a path, or on a
  // file opened by a path, that contains `path_part` ("" = any file).
  void FailAt(Call call, int occurrence, int err, std::string path_part = "") {
    fault_ = Fault{call, occurrence, err, std::move(path_part), 0};
    armed_ = true;
  }
  // Makes the `occurrence`-th read (1-based) of a file whose host path
  // contains `path_part` return at most `keep` bytes and no error, as when
  // the file was cut short after its size was taken; with `err`, the read
  // fails with it after those bytes came, as a bad sector part-way does.
  void ShortReadAt(int occurrence, size_t keep, std::string path_part = "", int err = 0) {
    short_read_ = ShortRead{occurrence, keep, std::move(path_part), 0, err};
    short_armed_ = true;
  }
  void Disarm() {
    armed_ = false;
    short_armed_ = false;
  }
  bool fired() const { return fired_; }
  // Every Map fails with ENODEV, as on a file system that refuses a shared
  // writable mapping.
  bool refuse_maps = false;
  // When set, every file answers MemoryOnly with it, whatever file system
  // holds it: 1 as on tmpfs, 0 as on a disk.
  int memory_only = -1;
  // When >= 0, every size of a file whose host path contains
  // `size_path_part` answers it (a sparse file of any size the kernel can
  // report), the file's bytes staying what they are.
  int64_t size_answer = -1;
  std::string size_path_part;
  // Every call made so far, as "open MSGHDR.BBS" style lines.
  const std::vector<std::string>& trace() const { return trace_; }

  // Called at the start of every call, before it is failed or passed on,
  // with the operation and the host path it works on. It may raise a break,
  // or throw to end the run from inside the call.
  std::function<void(Call call, const std::string& path)> on_call;

  int IdOf(const std::string& path, FileId* id) override;
  int Stat(const std::string& path, Kind* kind) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  // The file it gives wraps the inner one: its calls are traced and failed
  // by the path it was opened by; a call failed on command moved no byte
  // (EINTR too: the caller decides whether to make it again). A block
  // read through its views is traced as a read, a mark through them as a
  // store, and either failed with EFAULT runs nothing, as when the page is
  // gone. Its close, checked or by the
  // destructor, is traced as close. It must not outlive this file system.
  // Once Rename gives it another name, it is traced by that name.
  int Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) override;
  // Counted and failed as an open of the path "-".
  int OpenStandardInput(std::unique_ptr<File>* file) override;
  // Traced and failed by the directory's host path.
  int SyncDirectory(const std::string& dir) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int Remove(const std::string& path) override;
  int RealPath(const std::string& path, std::string* real) override;
  int CurrentDirectory(std::string* dir) override;
  int FactsOf(const std::string& path, Facts* facts) override;
  int WriteAccess(const std::string& path) override;
  int AccountNamed(const std::string& name, Account* account) override {
    return inner_.AccountNamed(name, account);
  }
  int AccountOf(uint32_t uid, Account* account) override { return inner_.AccountOf(uid, account); }
  uint32_t EffectiveUser() override { return inner_.EffectiveUser(); }
  // Fails as WriteAccess does (Call::kWriteAccess).
  int WriteAccessAs(const std::string& path, const Account& who) override;
  // Traced by the path; a failed lock check (any errno) answers kUnknown.
  LockState LockOf(const std::string& path, int64_t start, int64_t length) override;

  static const char* CallName(Call call);

 private:
  class FaultyFile;

  struct Fault {
    Call call;
    int occurrence;
    int err;
    std::string path_part;
    int seen;
  };
  struct ShortRead {
    int occurrence;
    size_t keep;
    std::string path_part;
    int seen;
    int err;
  };
  // Records the call; returns the errno to fail it with, or 0.
  int Enter(Call call, const std::string& path);

  FileSystem& inner_;
  Fault fault_{};
  bool armed_ = false;
  bool fired_ = false;
  ShortRead short_read_{};
  bool short_armed_ = false;
  std::vector<std::string> trace_;
  std::vector<FaultyFile*> open_files_;  // for Rename, which names them anew
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_FAULTY_FILES_H_
