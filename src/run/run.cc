#include "run/run.h"

#include <csignal>
#include <new>
#include <optional>
#include <string>

#include "log/activity_log.h"
#include "msgbase/remove_twits.h"
#include "platform/runtime/services.h"
#include "platform/console/renderer.h"
#include "platform/values/exit_status.h"
#include "platform/values/stop.h"
#include "platform/values/version.h"
#include "run/fetch_params.h"
#include "run/run_state.h"
#include "screen/frame.h"
#include "twits/twit_list.h"

namespace twitswat {
namespace {

// Exactly 80 printable characters: it fills row 2 and wraps by itself.
constexpr std::string_view kSubtitle =
    "        Marks as deleted every message sent by a caller listed in TWITSWAT.LST  ";
static_assert(kSubtitle.size() == 80);

// Everything after set-up, stage by stage; returns only after a normal end.
void Sequence(RunState& run) {
  Console& console = run.console;
  console.ClrScr();
  console.WriteLn(std::string(kTitle) + std::string(kVersion));
  console.WriteLn(kSubtitle);
  console.WriteLn();
  run.TWITTED = 0;
  run.RA_PATH = FETCH_PARAMS(run.services);
  OPEN_LOG(run.services, run.LOG, run.RA_PATH, run.YEAR, run.MONTH, run.DAY);
  DRAW_BACKGROUND(console);
  DRAW_BOX(console);
  OPEN_WINDOW(console);
  FETCH_TWIT_LIST(run.services, run.RA_PATH, run.NAMES, run.NO_OF_TWITS);
  REMOVE_TWITS(run.services, run.NAMES, run.LOG, run.TWITTED, run.RA_PATH);
  console.WriteLn();
  console.WriteLn(" \xFE Total of " + std::to_string(run.TWITTED) + " Message(s) deleted.");
  console.WriteLn();
  console.WriteLn(" \xFE Thank You for using this program!");
  console.WriteLn(" \xFE Published by Brambleworthy Software \xFA " + std::string(kDated));
  CLOSE_LOG(run.LOG);
  console.Window(1, 1, 80, 25);
  console.GotoXY(1, 25);
}

// The break's signal as its name says it.
std::string_view SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: break;
  }
  return "a break";
}

// The screen is 80 by 25; a smaller terminal shows only part of it, and
// the operator is told why.
void NoticeSmallTerminal(Host& host, Words& words) {
  int cols = 0, rows = 0;
  if (host.terminal == nullptr || !host.terminal->GetSize(&cols, &rows)) return;
  if (cols >= ScreenModel::kCols && rows >= ScreenModel::kRows) return;
  words.Say(Words::Kind::kNotice,
            {"the screen needs 80x25; this terminal is ", std::to_string(cols), "x",
             std::to_string(rows), ", so part of the screen is cut off"});
}

}  // namespace

RunResult RunTwitswat(Host& host) {
  std::optional<Renderer> renderer;
  if (host.terminal != nullptr) renderer.emplace(*host.terminal);
  Console console(*host.clock, *host.break_signal, renderer ? &*renderer : nullptr);
  Services services(host, console);
  RunState run(console, services);

  int status = kStatusOk;
  bool reported = false;  // the failure report, with its plain words, was written
  bool good = false;      // the run came to its normal end
  try {
    try {
      console.SetUp();
      NoticeSmallTerminal(host, services.words());
      Sequence(run);
      good = true;
    } catch (const std::bad_alloc&) {
      services.RunError(dos_error::kHeapOverflow, FailureReport::Unit::kProgram,
                        FailureReport::Op::kAllocate);
    }
  } catch (const Stop& stop) {
    status = stop.status;
    reported = stop.failure_report;
  }
  // Every end of the run: the last break check, the log's pending text
  // handed to the file, the last frame drawn and the terminal given back.
  if (console.FinalBreakCheck()) status = kStatusBreak;
  if (status == kStatusBreak && !reported) {
    services.PlainWords("interrupted by " +
                        std::string(SignalName(host.break_signal->LastSignal())));
  }
  run.LOG.Salvage();
  console.Release();
  // Below the screen, now that it is given back: the words held for it.
  services.words().Finish(good && status == 0, run.TWITTED);
  const Console::Bounds window = console.window();
  return RunResult{status & 0xFF, console.screen(), window.left,
                   window.top,    window.right,     window.bottom};
}

}  // namespace twitswat
