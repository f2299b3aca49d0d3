/*
 * Replaces a file so that its name leads to either the old content or the complete new one.
 * ReplacementTarget settles which path is to be replaced and whether that is allowed;
 * ReplaceBeside then fills a temporary file in the same directory and renames it over that path.
 * WriteWhole is the write loop that carries on after an interrupted call.
 */
#include "tools/msgbase/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/msgbase/base_tool.h"
#include "tools/msgbase/input_file.h"

namespace twitswat {
namespace {

// Opens a new file under a temporary name beside `target`: 0 or the errno.
int OpenBeside(FileSystem& files, const std::string& target, std::string* temp,
               std::unique_ptr<File>* file) {
  // Starting at EEXIST lets the loop begin. For target /b/X and process 4321 the names tried are
  // /b/X.msgbase-4321-0, then -1, up to -99; any other error ends the search at once.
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
  // If a signal interrupts after 300 of 1000 bytes, the next call gets buf + 300 and 700 bytes. A
  // return of 0 ends the loop, so Write must have taken everything by then.
  do {
    size_t wrote = 0;
    e = file.Write(buf + done, n - done, &wrote);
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
  // Applies unless both the link and its file belong to `acting`. Clearing the facts keeps the
  // other file's owner and mode from being passed on.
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
  if (facts->kind == FileSystem::Kind::kFile) {
    // For the user's own link this yields the file behind it, so the rename replaces that file and
    // the link survives. A missing path has nothing to resolve and is used as given.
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
    Complain(err, shown, std::string(std::strerror(e)) + " (making the new file; nothing changed)");
    return kToolIoError;
  }
  int status = kToolOk;
  int e = write(*file, &status);
  // `write` can fail by errno or by status; either one rules out the rename.
  const bool written = e == 0 && status == kToolOk;
  // On the descriptor: the temporary name may be someone else's file by now.
  bool kept = true;
  if (written && like != nullptr)
    e = file->TakeOwnerAndMode(like->owner, like->group, like->mode, &kept);
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (e == 0 && written) e = file->Sync();
  // Closed on every path; its error counts only when nothing failed earlier.
  const int closed = file->Close();
  if (e == 0) e = closed;
  if (e == 0 && written) e = files.Rename(temp, target, replace);
  if (e != 0 || !written) {
    files.Remove(temp);
    // A status set by `write` is passed on with no message added here.
    if (status != kToolOk) return status;
    if (e == EEXIST && !replace) {
      Complain(err, shown, "appeared meanwhile; not replaced (give --force to replace it)");
      return kToolBadInput;
    }
    Complain(err, shown,
             std::string(std::strerror(e)) + " (writing the new file; nothing changed)");
    return kToolIoError;
  }
  // Only TakeOwnerAndMode can clear `kept`, and it is called only with a non-null `like`, so the
  // dereferences below hold. The result is still success.
  if (!kept)
    Complain(err, shown,
             std::string("the new file is yours: the old one's owner and group (uid ") +
                 std::to_string(like->owner) + ", gid " + std::to_string(like->group) +
                 ") could not be kept" +
                 ((like->mode & 06000) != 0 ? "; its set-user-id and set-group-id bits are dropped"
                                            : ""));
  // The rename itself is durable only once the directory is synced. A failure here is reported as
  // an I/O error although the new file is already in place.
  const int synced = files.SyncDirectory(DirectoryOf(target));
  if (synced == 0 || SyncDirectoryPassedOver(synced)) return kToolOk;
  Complain(err, shown,
           std::string(std::strerror(synced)) +
               " (making its directory entry durable; the new file is in place)");
  return kToolIoError;
}

}  // namespace twitswat
