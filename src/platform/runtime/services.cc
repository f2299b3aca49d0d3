#include "platform/runtime/services.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/values/shown_text.h"
#include "platform/values/stop.h"

namespace twitswat {

Services::Services(Host& host, Console& console)
    : host_(host), console_(console), calls_(*host.clock, console), paths_(host, calls_) {}

FileSystem::Kind Services::CheckedKindOf(std::string_view dos_path, FailureReport::Unit unit,
                                         std::string* host_path) {
  FileSystem::Kind kind;
  int err;
  std::string path = paths_.ResolveWithKind(dos_path, &kind, &err);
  if (host_path != nullptr) *host_path = std::move(path);
  if (err != 0) FileFailed(err, unit, FailureReport::Op::kOpen);
  return kind;
}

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
  EndIfBroken(err);
  RunError(number != 0 ? number : DosErrorFromErrno(err), unit, op,
           reason.empty() ? PlainReasonOfErrno(err) : reason);
}

void Services::BreakCheck() { console_.BreakCheck(); }

namespace {

size_t PathIndex(FailureReport::Unit unit) {
  switch (unit) {
    case FailureReport::Unit::kList: return 1;
    case FailureReport::Unit::kHeaders: return 2;
    case FailureReport::Unit::kLog: return 3;
    case FailureReport::Unit::kUndo: return 4;
    case FailureReport::Unit::kProgram: break;
  }
  return 0;
}

// A line put together on the stack, cut at its end when too long. What
// it is given may hold a caller's bytes (a path from RA, a name): control
// bytes are shown as \xHH, never handed to a terminal.
class PlainLine {
 public:
  void Add(std::string_view part) {
    ShownBytes shown;
    const auto put = [this](std::string_view piece) {
      const size_t room = sizeof text_ - 1 - size_;
      const size_t n = piece.size() < room ? piece.size() : room;
      std::memcpy(text_ + size_, piece.data(), n);
      size_ += n;
    };
    for (char c : part) shown.Feed(static_cast<uint8_t>(c), put);
    shown.Finish(put);
  }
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

void Services::Notice(std::string_view words) noexcept {
  try {
    if (!notice_.empty()) notice_.push_back('\n');
    notice_.append(words);
  } catch (const std::bad_alloc&) {
    // No memory for the notice: it is not shown.
  }
}

void Services::ShowNotice() {
  if (notice_.empty() || !host_.standard_error->IsTerminal()) return;
  // One line each, in the order they were given.
  std::string_view rest = notice_;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    PlainLine line;
    line.Add("twitswat: ");
    line.Add(rest.substr(0, end));
    host_.standard_error->Write(line.Ended());
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

void Services::PlainFailure(FailureReport::Unit unit, FailureReport::Op op,
                            std::string_view reason) {
  if (host_.terminal != nullptr && host_.terminal->IsStandardError()) return;
  PlainLine line;
  line.Add("twitswat: ");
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
