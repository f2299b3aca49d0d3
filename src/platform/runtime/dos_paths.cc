/*
 * Turns DOS spellings of paths into host paths and finds files through them. FSearch takes its
 * candidates from SearchCandidates and asks KindOf about each in turn; KindOf and Resolve are both
 * thin wrappers around ResolveWithKind, which does the stats and the directory listing. Those host
 * calls go through calls_, so a break that interrupts one ends the run in the middle of a lookup.
 * Nothing is cached between lookups.
 */
#include "platform/runtime/dos_paths.h"

#include <utility>

namespace twitswat {

std::string HostPathOf(std::string_view dos_path) {
  // "C:MSGHDR.BBS" becomes "MSGHDR.BBS", relative to the host's current directory, since no
  // directory is kept per drive.
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z')))
    dos_path.remove_prefix(2);
  std::string path(dos_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace

std::string EnvironmentValue(const Environment& environment, std::string_view name) {
  std::string wanted(name);
  // Only the wanted name is folded, so an entry stored as "Path=x" is not found under any
  // spelling.
  for (char& c : wanted) c = UpperAscii(c);
  for (const std::string& entry : environment.Entries()) {
    // The first '=' ends the name: "A=b=c" gives "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(entry).substr(0, eq) == wanted) return entry.substr(eq + 1);
  }
  return std::string();
}

std::string DosPaths::Resolve(std::string_view dos_path) {
  FileSystem::Kind kind;
  int err;
  return ResolveWithKind(dos_path, &kind, &err);
}

std::string DosPaths::ResolveWithKind(std::string_view dos_path, FileSystem::Kind* kind, int* err) {
  std::string path = HostPathOf(dos_path);
  *kind = FileSystem::Kind::kMissing;
  using Before = HostCalls::Before;
  if ((*err = calls_.Make(Before::kLongWait, [&] { return host_.files->Stat(path, kind); })) != 0) {
    *kind = FileSystem::Kind::kMissing;  // a failed check: absent
    return path;
  }
  if (*kind != FileSystem::Kind::kMissing) return path;
  size_t slash = path.rfind('/');
  // The directory keeps its slash, so that "/MSGHDR.BBS" lists "/" and not an empty name.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  std::vector<std::string> entries;
  // A listing that fails leaves *err at 0 from the stat, so the caller sees a plain missing file.
  if (calls_.Make(Before::kLongWait, [&] { return host_.files->ListDir(dir, &entries); }) != 0)
    return path;
  // Several spellings of one name: take the first in byte order, so the
  // choice does not depend on the directory's order.
  const std::string* best = nullptr;
  for (const std::string& entry : entries)
    if (SameIgnoringCase(entry, name) && (best == nullptr || entry < *best)) best = &entry;
  if (best == nullptr) return path;
  // Only the last component changes spelling; the directories before it must already match the
  // host's letter case.
  std::string found = path.substr(0, path.size() - name.size()) + *best;
  // The listing gave names only, so a second stat tells the kind.
  if ((*err = calls_.Make(Before::kLongWait, [&] { return host_.files->Stat(found, kind); })) !=
      0) {
    *kind = FileSystem::Kind::kMissing;
  }
  return found;
}

FileSystem::Kind DosPaths::KindOf(std::string_view dos_path) {
  FileSystem::Kind kind;
  int err;
  ResolveWithKind(dos_path, &kind, &err);
  return kind;
}

std::vector<std::string> SearchCandidates(std::string_view file_name, std::string_view dir_list) {
  std::vector<std::string> candidates{std::string(file_name)};
  size_t start = 0;
  // For "X.LOG" and "C:\RA;;D:" the candidates are "X.LOG", "C:\RA\X.LOG", "\X.LOG" and "D:X.LOG".
  while (start < dir_list.size()) {
    size_t end = dir_list.find(';', start);
    if (end == std::string_view::npos) end = dir_list.size();
    std::string_view entry = dir_list.substr(start, end - start);
    std::string candidate(entry);
    if (entry.empty() || (entry.back() != ':' && entry.back() != '\\')) candidate += '\\';
    candidate += file_name;
    candidates.push_back(std::move(candidate));
    start = end + 1;
  }
  return candidates;
}

std::string DosPaths::FSearch(std::string_view file_name, std::string_view dir_list) {
  for (std::string& candidate : SearchCandidates(file_name, dir_list))
    if (CountsAsFile(KindOf(candidate))) return std::move(candidate);
  return std::string();
}

bool DosPaths::FitsInHostPath(std::string_view dos_path) {
  constexpr size_t kHostPathMax = 4095;  // PATH_MAX less its terminating NUL
  // Measured after the drive prefix is dropped. A match in another letter case has the same
  // length, so Resolve cannot make the path longer.
  return HostPathOf(dos_path).size() <= kHostPathMax;
}

}  // namespace twitswat
