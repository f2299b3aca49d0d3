// For tests: a file system that hands every call to another one, for a
// test double to derive from and change only the calls it is about.
#ifndef TWITSWAT_TESTING_FORWARDING_FILES_H_
#define TWITSWAT_TESTING_FORWARDING_FILES_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace twitswat {

// Passes the calls it overrides straight to the file system given at construction, with the same
// arguments and result, so that a derived class overrides just what it changes.
class ForwardingFileSystem : public FileSystem {
 public:
  // Keeps a reference, not a copy, so the inner file system must outlive this object.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  int IdOf(const std::string& path, FileId* id) override { return inner_.IdOf(path, id); }
  int Stat(const std::string& path, Kind* kind) override { return inner_.Stat(path, kind); }
  int ListDir(const std::string& dir, std::vector<std::string>* names) override {
    return inner_.ListDir(dir, names);
  }
  // The file comes back unwrapped: its reads and writes do not pass through this object. A double
  // that changes them has to override this method, and OpenStandardInput if need be, and wrap the
  // file itself.
  int Open(const std::string& path, Mode mode, std::unique_ptr<File>* file) override {
    return inner_.Open(path, mode, file);
  }
  int OpenStandardInput(std::unique_ptr<File>* file) override {
    return inner_.OpenStandardInput(file);
  }
  int SyncDirectory(const std::string& dir) override { return inner_.SyncDirectory(dir); }
  int Rename(const std::string& from, const std::string& to, bool replace) override {
    return inner_.Rename(from, to, replace);
  }
  int Remove(const std::string& path) override { return inner_.Remove(path); }
  int RealPath(const std::string& path, std::string* real) override {
    return inner_.RealPath(path, real);
  }
  int CurrentDirectory(std::string* dir) override { return inner_.CurrentDirectory(dir); }
  int FactsOf(const std::string& path, Facts* facts) override {
    return inner_.FactsOf(path, facts);
  }
  int WriteAccess(const std::string& path) override { return inner_.WriteAccess(path); }
  int AccountNamed(const std::string& name, Account* account) override {
    return inner_.AccountNamed(name, account);
  }
  int AccountOf(uint32_t uid, Account* account) override { return inner_.AccountOf(uid, account); }
  uint32_t EffectiveUser() override { return inner_.EffectiveUser(); }
  // Goes directly to the inner method, so overriding WriteAccess alone leaves this call unchanged.
  int WriteAccessAs(const std::string& path, const Account& who) override {
    return inner_.WriteAccessAs(path, who);
  }
  LockState LockOf(const std::string& path, int64_t start, int64_t length) override {
    return inner_.LockOf(path, start, length);
  }

 protected:
  // Protected, so that an override can still hand its call on.
  FileSystem& inner_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_FORWARDING_FILES_H_
