// DOS paths mapped onto the host's file system, here and nowhere else:
// backslashes, drive letters, any letter case of a file name; the
// environment lookup and the file search that work on them.
#ifndef TWITSWAT_PLATFORM_RUNTIME_DOS_PATHS_H_
#define TWITSWAT_PLATFORM_RUNTIME_DOS_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/host_calls.h"
#include "platform/host/host.h"

namespace twitswat {

// A DOS path as a host path: backslashes become '/', a leading drive letter
// ("C:") is dropped, so "C:\RA" names "/RA". No case folding happens here.
std::string HostPathOf(std::string_view dos_path);

// The paths a file search tries for `file_name`, in order: the name alone
// (the current directory), then each entry of the ';'-separated `dir_list`
// followed by '\' (left out after ':' or '\') and the name. An empty entry
// is tried as '\' and the name; a ';' at the very end adds none.
std::vector<std::string> SearchCandidates(std::string_view file_name, std::string_view dir_list);

// The value of environment variable `name` in `environment` (upper-cased,
// letters a to z only, then matched exactly; first entry wins), whole
// however long: a board directory cut short would name another one. Empty
// when not set.
std::string EnvironmentValue(const Environment& environment, std::string_view name);

class DosPaths {
 public:
  DosPaths(Host& host, HostCalls& calls) : host_(host), calls_(calls) {}
  DosPaths(const DosPaths&) = delete;
  DosPaths& operator=(const DosPaths&) = delete;

  // Tries `file_name` alone, then each entry of the ';'-separated
  // `dir_list` followed by '\' (left out after ':' or '\') and the name;
  // returns the first candidate, exactly as tried, that names a file
  // (not a directory), or "" when none does.
  std::string FSearch(std::string_view file_name, std::string_view dir_list);

  // Whether the DOS path fits in a host path: Linux takes at most 4,095
  // bytes.
  static bool FitsInHostPath(std::string_view dos_path);

  // The host path for a DOS path; when no entry of the exact name exists,
  // an entry of the same name in another letter case is taken instead
  // (boards copied from DOS often hold lower-case names).
  std::string Resolve(std::string_view dos_path);
  // What a DOS path names, after Resolve; kMissing also when it cannot be
  // told (a search just goes on), unless a break interrupted the check.
  FileSystem::Kind KindOf(std::string_view dos_path);
  // Whether what a path names counts as a file for the program's searches
  // and opens: a regular file, and also a device or a FIFO, as DOS takes
  // its devices for files.
  static bool CountsAsFile(FileSystem::Kind kind) {
    return kind == FileSystem::Kind::kFile || kind == FileSystem::Kind::kOther;
  }

  // Resolve, also telling what the resolved path names (kMissing when it
  // cannot be told, with the host's error in `*err`).
  std::string ResolveWithKind(std::string_view dos_path, FileSystem::Kind* kind, int* err);

 private:
  Host& host_;
  HostCalls& calls_;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_RUNTIME_DOS_PATHS_H_
