/*
 * Builds new content under a temporary name next to the target, then renames it over the target,
 * so the target's name leads to either the old content or the complete new one. ReplacementTarget
 * first settles which path is to be replaced; ReplaceBeside takes such a path, lets the caller's
 * writer fill the temporary file, and finishes it. File system calls report errno values, which
 * are turned here into a message and a tool status.
 */
#include "tools/basetool/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/basetool/tool_status.h"
#include "tools/basetool/input_file.h"
#include "tools/basetool/kept_mode.h"

namespace twitswat {
namespace {

// Opens a new file under a temporary name beside `target`: 0 or the errno.
int OpenBeside(FileSystem& files, const std::string& target, std::string* temp,
               std::unique_ptr<File>* file) {
  // Starting at EEXIST gets the loop going; any other result, success included, ends it. After 100
  // taken names the caller gets EEXIST.
  int e = EEXIST;
  for (int attempt = 0; attempt < 100 && e == EEXIST; ++attempt) {
    *temp = target + ".msgbase-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    e = files.Open(*temp, FileSystem::Mode::kCreateNew, file);
  }
  return e;
}

}  // namespace

int WriteWhole(File& file, const uint8_t* buf, size_t n) {
  size_t done = 0;
  int e;
  do {
    size_t wrote = 0;
    e = file.Write(buf + done, n - done, &wrote);
    // Counted even when interrupted: if 4 of 10 bytes went out before EINTR, the next call writes
    // 6 from buf + 4.
    done += wrote;
  } while (e == EINTR);
  return e;
}

int ReplacementTarget(FileSystem& files, uint32_t acting, const std::string& path,
                      FileSystem::Facts* facts, std::string* target, std::ostream& err) {
  if (const int e = files.FactsOf(path, facts)) {
    Complain(err, path, std::strerror(e));
    return kToolIoError;
  }
  // Both owners must be `acting`; one mismatch is enough to replace the link itself. The facts are
  // then reset, so the other user's owner and mode are not passed on.
  if (facts->link && facts->kind == FileSystem::Kind::kFile &&
      (facts->link_owner != acting || facts->owner != acting)) {
    // Not followed: the link's own name gets the new file.
    Complain(err, path,
             "a link of another user's or to another user's file; the link itself is replaced, "
             "and the file it names is left as it was");
    *facts = FileSystem::Facts{};
    *target = path;
    return kToolOk;
  }
  if (facts->kind == FileSystem::Kind::kDirectory || facts->kind == FileSystem::Kind::kOther) {
    Complain(err, path, "not a regular file; msgbase replaces regular files only");
    return kToolBadInput;
  }
  *target = path;
  // A missing file has no real path to resolve, so `path` stands.
  if (facts->kind == FileSystem::Kind::kFile) {
    if (const int e = files.RealPath(path, target)) {
      Complain(err, path, std::strerror(e));
      return kToolIoError;
    }
  }
  return kToolOk;
}

int ReplaceBeside(FileSystem& files, const std::string& shown, const std::string& target,
                  bool replace, const FileSystem::Facts* like, const WriteContent& write,
                  std::ostream& err) {
  std::string temp;
  std::unique_ptr<File> file;
  if (const int e = OpenBeside(files, target, &temp, &file)) {
    // The new file goes beside the old one: when it is the directory that
    // refuses, the directory is what the operator must change.
    const std::string dir = DirectoryOf(target);
    if (files.WriteAccess(dir) != 0) {
      Complain(err, shown,
               std::string(std::strerror(e)) + ": the directory " + dir +
                   " takes no new file (the new one is made beside the old one, then "
                   "renamed over it); make the directory writable for this user; nothing changed");
    } else {
      Complain(err, shown,
               std::string(std::strerror(e)) + " (making the new file; nothing changed)");
    }
    return kToolIoError;
  }
  int status = kToolOk;
  int e = write(*file, &status);
  // Kept apart from `e`, because a writer can return 0 and still leave a failing status.
  const bool written = e == 0 && status == kToolOk;
  // On the descriptor: the temporary name may be someone else's file by now.
  if (written && like != nullptr) e = GiveOwnerAndMode(*file, *like, shown, err);
  if (e == 0 && written) e = file->Sync();
  // Closed on failure too; a close error counts only when no earlier one is held, so the first
  // cause is reported.
  const int closed = file->Close();
  if (e == 0) e = closed;
  if (e == 0 && written) e = files.Rename(temp, target, replace);
  if (e != 0 || !written) {
    files.Remove(temp);
    // The writer has already given its own message.
    if (status != kToolOk) return status;
    if (e == EEXIST && !replace) {
      Complain(err, shown, "appeared meanwhile; not replaced (give --force to replace it)");
      return kToolBadInput;
    }
    Complain(err, shown,
             std::string(std::strerror(e)) + " (writing the new file; nothing changed)");
    return kToolIoError;
  }
  // Past the rename there is no undoing: a failure here, such as EIO, changes the status but
  // leaves the new file.
  const int synced = files.SyncDirectory(DirectoryOf(target));
  if (synced == 0 || SyncDirectoryPassedOver(synced)) return kToolOk;
  Complain(err, shown,
           std::string(std::strerror(synced)) +
               " (making its directory entry durable; the new file is in place)");
  return kToolIoError;
}

}  // namespace twitswat
