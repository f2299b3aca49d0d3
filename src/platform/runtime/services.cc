#include "platform/runtime/services.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/values/stop.h"

namespace twitswat {

Services::Services(Host& host, Console& console)
    : host_(host),
      console_(console),
      calls_(*host.clock, console),
      paths_(host, calls_),
      words_(host) {}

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
  // The journal takes the report at priority err; it strips the prefix,
  // so the line it keeps is the report's bytes.
  if (host_.standard_output->KindOf() == Output::Kind::kJournal)
    host_.standard_output->Write("<3>");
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

}  // namespace

void Services::PlainWords(std::string_view words) { words_.Say(Words::Kind::kStop, words); }

void Services::Notice(std::string_view words) noexcept {
  if (!words.empty()) words_.Say(Words::Kind::kNotice, words);
}

void Services::PlainFailure(FailureReport::Unit unit, FailureReport::Op op,
                            std::string_view reason) {
  if (unit == FailureReport::Unit::kProgram) {
    words_.Say(Words::Kind::kStop, reason);
    return;
  }
  const std::string& path = PathOf(unit);
  words_.Say(Words::Kind::kStop,
             {PlainOperation(op), " ", PlainUnit(unit),
              path.empty() ? std::string_view("(no path)") : std::string_view(path), ": ", reason});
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
