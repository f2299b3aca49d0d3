#include "platform/dos/services.h"

#include <cerrno>
#include <new>

#include "platform/console/cp437.h"
#include "platform/values/stop.h"

namespace twitswat {

std::string HostPathOf(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z')))
    dos_path.remove_prefix(2);
  std::string path(dos_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

Services::Services(Host& host, Console& console) : host_(host), console_(console) {}

std::string Services::GetEnv(std::string_view name) {
  std::string wanted(name);
  for (char& c : wanted) c = UpperAscii(c);
  for (const std::string& entry : host_.environment->Entries()) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(entry).substr(0, eq) == wanted)
      return entry.substr(eq + 1);
  }
  return std::string();
}

std::string Services::Resolve(std::string_view dos_path) {
  FileSystem::Kind kind;
  int err;
  return ResolveWithKind(dos_path, &kind, &err);
}

std::string Services::ResolveWithKind(std::string_view dos_path, FileSystem::Kind* kind,
                                      int* err) {
  std::string path = HostPathOf(dos_path);
  *kind = FileSystem::Kind::kMissing;
  if ((*err = host_.files->Stat(path, kind)) != 0) {
    EndIfBroken(*err);
    *kind = FileSystem::Kind::kMissing;  // a failed check: absent
    return path;
  }
  if (*kind != FileSystem::Kind::kMissing) return path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  std::vector<std::string> entries;
  if (const int listed = host_.files->ListDir(dir, &entries); listed != 0) {
    EndIfBroken(listed);
    return path;
  }
  // Several spellings of one name: take the first in byte order, so the
  // choice does not depend on the directory's order.
  const std::string* best = nullptr;
  for (const std::string& entry : entries)
    if (SameIgnoringCase(entry, name) && (best == nullptr || entry < *best)) best = &entry;
  if (best == nullptr) return path;
  std::string found = path.substr(0, path.size() - name.size()) + *best;
  if ((*err = host_.files->Stat(found, kind)) != 0) {
    EndIfBroken(*err);
    *kind = FileSystem::Kind::kMissing;
  }
  return found;
}

FileSystem::Kind Services::KindOf(std::string_view dos_path) {
  FileSystem::Kind kind;
  int err;
  ResolveWithKind(dos_path, &kind, &err);
  return kind;
}

FileSystem::Kind Services::CheckedKindOf(std::string_view dos_path, FailureReport::Unit unit,
                                         std::string* host_path) {
  FileSystem::Kind kind;
  int err;
  std::string path = ResolveWithKind(dos_path, &kind, &err);
  if (host_path != nullptr) *host_path = std::move(path);
  if (err != 0) FileFailed(err, unit, FailureReport::Op::kOpen);
  return kind;
}

std::string Services::FSearch(std::string_view file_name, std::string_view dir_list) {
  auto is_file = [this](const std::string& candidate) { return CountsAsFile(KindOf(candidate)); };
  std::string candidate(file_name);
  if (is_file(candidate)) return candidate;
  size_t start = 0;
  while (start < dir_list.size()) {
    size_t end = dir_list.find(';', start);
    if (end == std::string_view::npos) end = dir_list.size();
    std::string_view entry = dir_list.substr(start, end - start);
    candidate.assign(entry);
    if (entry.empty() || (entry.back() != ':' && entry.back() != '\\')) candidate += '\\';
    candidate += file_name;
    if (is_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

void Services::Halt(int status) { throw Stop{status & 0xFF, false}; }

void Services::RunError(int number, FailureReport::Unit unit, FailureReport::Op op) {
  try {
    console_.Flush();
  } catch (const std::bad_alloc&) {
    // Out of memory: the screen stays as the terminal last showed it.
  }
  FailureReport report(number, unit, op);
  host_.standard_output->Write(report.text());
  console_.PutReport(report.text());
  throw Stop{number & 0xFF, true};
}

void Services::EndIfBroken(int err) {
  if (err == EINTR) console_.BreakCheck();
}

void Services::FileFailed(int err, FailureReport::Unit unit, FailureReport::Op op,
                          int number) {
  EndIfBroken(err);
  RunError(number != 0 ? number : DosErrorFromErrno(err), unit, op);
}

void Services::BreakCheck() { console_.BreakCheck(); }

bool Services::FitsInHostPath(std::string_view dos_path) {
  constexpr size_t kHostPathMax = 4095;  // PATH_MAX less its terminating NUL
  return HostPathOf(dos_path).size() <= kHostPathMax;
}

namespace {
// A stop line as standard error gets it: every byte as its glyph, in UTF-8.
void StopLineToError(Output& standard_error, std::string_view line) {
  std::string text;
  for (char c : line) text += Cp437ToUtf8(static_cast<uint8_t>(c));
  text += '\n';
  standard_error.Write(text);
}
}  // namespace

void Services::StopLine(std::string_view line) {
  if (host_.terminal == nullptr) StopLineToError(*host_.standard_error, line);
  console_.WriteLn(line);
}

void Services::StopLine(std::string_view before, std::string_view text, std::string_view after) {
  const std::string line = std::string(before).append(text).append(after);
  if (host_.terminal == nullptr) StopLineToError(*host_.standard_error, line);
  // The program's own text holds no control byte, so the whole line can go
  // as glyphs: one write, with one break check after its line end.
  console_.WriteLnVerbatim(line);
}

}  // namespace twitswat
