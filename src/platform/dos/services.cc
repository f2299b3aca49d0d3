#include "platform/dos/services.h"

#include <cerrno>
#include <cstring>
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

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace

Services::Services(Host& host, Console& console)
    : host_(host), console_(console), calls_(*host.clock, console) {}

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
  using Before = HostCalls::Before;
  if ((*err = calls_.Make(Before::kLongWait, [&] { return host_.files->Stat(path, kind); })) != 0) {
    *kind = FileSystem::Kind::kMissing;  // a failed check: absent
    return path;
  }
  if (*kind != FileSystem::Kind::kMissing) return path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  std::vector<std::string> entries;
  if (calls_.Make(Before::kLongWait, [&] { return host_.files->ListDir(dir, &entries); }) != 0)
    return path;
  // Several spellings of one name: take the first in byte order, so the
  // choice does not depend on the directory's order.
  const std::string* best = nullptr;
  for (const std::string& entry : entries)
    if (SameIgnoringCase(entry, name) && (best == nullptr || entry < *best)) best = &entry;
  if (best == nullptr) return path;
  std::string found = path.substr(0, path.size() - name.size()) + *best;
  if ((*err = calls_.Make(Before::kLongWait, [&] { return host_.files->Stat(found, kind); })) !=
      0) {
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

std::vector<std::string> SearchCandidates(std::string_view file_name, std::string_view dir_list) {
  std::vector<std::string> candidates{std::string(file_name)};
  size_t start = 0;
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

std::string Services::FSearch(std::string_view file_name, std::string_view dir_list) {
  for (std::string& candidate : SearchCandidates(file_name, dir_list))
    if (CountsAsFile(KindOf(candidate))) return std::move(candidate);
  return std::string();
}

// Only the low byte is kept: 259 ends the run with status 3.
void Services::Halt(int status) { throw Stop{status & 0xFF, false}; }

void Services::RunError(int number, FailureReport::Unit unit, FailureReport::Op op,
                        std::string_view reason) {
  try {
    console_.Flush();
  } catch (const std::bad_alloc&) {
    // Out of memory: the screen stays as the terminal last showed it.
  }
  FailureReport report(number, unit, op);
  host_.standard_output->Write(report.text());
  console_.PutReport(report.text());
  PlainFailure(unit, op, reason.empty() ? PlainReasonOfNumber(number) : reason);
  throw Stop{number & 0xFF, true};
}

void Services::EndIfBroken(int err) {
  if (err == EINTR) console_.BreakCheck();
}

void Services::FileFailed(int err, FailureReport::Unit unit, FailureReport::Op op, int number,
                          std::string_view reason) {
  // Must come first: EINTR has no case of its own in DosErrorFromErrno, so a break would otherwise
  // be reported as a failure of the file.
  EndIfBroken(err);
  RunError(number != 0 ? number : DosErrorFromErrno(err), unit, op,
           reason.empty() ? PlainReasonOfErrno(err) : reason);
}

void Services::BreakCheck() { console_.BreakCheck(); }

bool Services::FitsInHostPath(std::string_view dos_path) {
  constexpr size_t kHostPathMax = 4095;  // PATH_MAX less its terminating NUL
  return HostPathOf(dos_path).size() <= kHostPathMax;
}

namespace {

// The slot in unit_paths_, 0 to 3; the program itself has no file and falls to slot 0.
size_t PathIndex(FailureReport::Unit unit) {
  switch (unit) {
    case FailureReport::Unit::kList: return 1;
    case FailureReport::Unit::kHeaders: return 2;
    case FailureReport::Unit::kLog: return 3;
    case FailureReport::Unit::kProgram: break;
  }
  return 0;
}

// A line put together on the stack, cut at its end when too long.
class PlainLine {
 public:
  void Add(std::string_view part) {
    // One byte stays back for the line end: of the 4608 bytes 4607 can hold text, and once they
    // are full a further part adds nothing.
    const size_t room = sizeof text_ - 1 - size_;
    const size_t n = part.size() < room ? part.size() : room;
    std::memcpy(text_ + size_, part.data(), n);
    size_ += n;
  }
  // To be called once, after the last Add: the line end may take the reserved byte, and the view
  // points into this object.
  std::string_view Ended() {
    text_[size_++] = '\n';
    return std::string_view(text_, size_);
  }

 private:
  char text_[4096 + 512];
  size_t size_ = 0;
};

}  // namespace

void Services::PlainWords(std::string_view words) {
  if (host_.terminal != nullptr && host_.terminal->IsStandardError()) return;
  PlainLine line;
  line.Add("twitswat: ");
  line.Add(words);
  host_.standard_error->Write(line.Ended());
}

void Services::PlainFailure(FailureReport::Unit unit, FailureReport::Op op,
                            std::string_view reason) {
  if (host_.terminal != nullptr && host_.terminal->IsStandardError()) return;
  PlainLine line;
  line.Add("twitswat: ");
  // A reference, so that naming the path needs no heap.
  const std::string& path = PathOf(unit);
  if (unit != FailureReport::Unit::kProgram) {
    line.Add(PlainOperation(op));
    line.Add(" ");
    line.Add(PlainUnit(unit));
    line.Add(path.empty() ? std::string_view("(no path)") : std::string_view(path));
    line.Add(": ");
  }
  line.Add(reason);
  host_.standard_error->Write(line.Ended());
}

void Services::NotePath(FailureReport::Unit unit, std::string_view host_path) noexcept {
  try {
    unit_paths_[PathIndex(unit)].assign(host_path);
  } catch (const std::bad_alloc&) {
    // The path noted before stays: a report with the path it had.
  }
}

const std::string& Services::PathOf(FailureReport::Unit unit) const {
  return unit_paths_[PathIndex(unit)];
}

void Services::StopLine(std::string_view line) { console_.WriteLn(line); }

void Services::StopLine(std::string_view before, std::string_view text, std::string_view after) {
  const std::string line = std::string(before).append(text).append(after);
  // The program's own text holds no control byte, so the whole line can go
  // as glyphs: one write, with one break check after its line end.
  console_.WriteLnVerbatim(line);
}

}  // namespace twitswat
