#include "platform/console/console.h"

#include <algorithm>
#include <climits>
#include <new>

#include "platform/console/renderer.h"
#include "platform/values/exit_status.h"
#include "platform/values/stop.h"

namespace twitswat {
namespace {
// The terminal gets a frame at most this often while text pours in.
constexpr int64_t kFrameIntervalMs = 15;

// Counters that may run all night headless stop at their top.
void CountUp(int& counter) {
  if (counter < INT_MAX) ++counter;
}
}  // namespace

Console::Console(Clock& clock, BreakSignal& break_signal, Renderer* renderer)
    : clock_(clock), break_(break_signal), renderer_(renderer) {}

Console::~Console() = default;

void Console::SetUp() {
  left_ = 1;
  top_ = 1;
  right_ = ScreenModel::kCols;
  bottom_ = ScreenModel::kRows;
  break_.Install();
  break_.Lower();
  if (renderer_ != nullptr) {
    renderer_->Begin();
    drawing_ = true;
  }
  last_frame_ms_ = clock_.MonotonicMs();
}

void Console::ClrScr() {
  for (int row = top_; row <= bottom_; ++row)
    for (int col = left_; col <= right_; ++col) screen_.At(col, row) = ' ';
  screen_.cursor_col = left_;
  screen_.cursor_row = top_;
}

void Console::GotoXY(int col, int row) {
  if (col < 1 || row < 1 || col > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  screen_.cursor_col = left_ + col - 1;
  screen_.cursor_row = top_ + row - 1;
}

void Console::Window(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > ScreenModel::kCols) return;
  if (top < 1 || top > bottom || bottom > ScreenModel::kRows) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  screen_.cursor_col = left;
  screen_.cursor_row = top;
}

void Console::LineFeed() {
  if (screen_.cursor_row < bottom_) {
    ++screen_.cursor_row;
    return;
  }
  // Scroll the window's rows up by one; nothing outside the window moves.
  const size_t width = static_cast<size_t>(right_ - left_ + 1);
  for (int row = top_; row < bottom_; ++row)
    std::copy_n(&screen_.At(left_, row + 1), width, &screen_.At(left_, row));
  std::fill_n(&screen_.At(left_, bottom_), width, static_cast<uint8_t>(' '));
}

void Console::Put(uint8_t byte) {
  switch (byte) {
    case 7:
      CountUp(screen_.pending_bells);
      CountUp(bells_);
      return;
    case 8:
      if (screen_.cursor_col > left_) --screen_.cursor_col;
      return;
    case 13: screen_.cursor_col = left_; return;
    case 10: LineFeed(); return;
    default: PutGlyph(byte);
  }
}

void Console::PutGlyph(uint8_t byte) {
  screen_.At(screen_.cursor_col, screen_.cursor_row) = byte;
  if (screen_.cursor_col < right_) {
    ++screen_.cursor_col;
  } else {
    screen_.cursor_col = left_;
    LineFeed();
  }
}

void Console::Emit(std::string_view text, bool verbatim, bool line_end, bool through_break) {
  for (char c : text) verbatim ? PutGlyph(static_cast<uint8_t>(c)) : Put(static_cast<uint8_t>(c));
  if (line_end) {
    Put(13);
    Put(10);
  }
  if (!through_break) BreakCheck();
  MaybeFlush();
}

void Console::Write(std::string_view text) { Emit(text, false, false); }
void Console::WriteLn(std::string_view text) { Emit(text, false, true); }
void Console::WriteVerbatim(std::string_view text) { Emit(text, true, false); }
void Console::WriteLnVerbatim(std::string_view text) { Emit(text, true, true); }
void Console::WriteVerbatimThroughBreak(std::string_view text) { Emit(text, true, false, true); }
void Console::WriteLnVerbatimThroughBreak(std::string_view text) { Emit(text, true, true, true); }

void Console::PutReport(std::string_view text) {
  const int left = left_, top = top_, right = right_, bottom = bottom_;
  const int col = screen_.cursor_col, row = screen_.cursor_row;
  Window(1, 1, ScreenModel::kCols, ScreenModel::kRows);
  screen_.cursor_col = col;
  screen_.cursor_row = row;
  for (char c : text) Put(static_cast<uint8_t>(c));
  const int after_col = screen_.cursor_col, after_row = screen_.cursor_row;
  Window(left, top, right, bottom);
  screen_.cursor_col = after_col;
  screen_.cursor_row = after_row;
  held_ = true;
  // Written to standard output, the report may have moved the terminal's
  // cursor behind the renderer's back.
  if (renderer_ != nullptr) renderer_->ForgetCursor();
}

void Console::Delay(int milliseconds) {
  // A pause is for someone watching: without a terminal there is none.
  if (renderer_ == nullptr) return;
  Flush();
  // A wake-up cuts the sleep short: what it made due is drawn and the rest
  // slept. A break ends it: the next write takes the break.
  for (int left = clock_.SleepMs(milliseconds); left > 0; left = clock_.SleepMs(left)) {
    if (break_.Raised()) return;
    if (clock_.TakeWakeUp()) WhileWaiting();
  }
}

void Console::MaybeFlush() {
  if (renderer_ == nullptr) return;
  int64_t now = clock_.MonotonicMs();
  if (now - last_frame_ms_ < kFrameIntervalMs) {
    // Held back: the wake-up draws it if no later write does first.
    if (!held_) clock_.WakeAfterMs(static_cast<int>(kFrameIntervalMs - (now - last_frame_ms_)));
    held_ = true;
    return;
  }
  DrawFrame(now);
}

void Console::Flush() {
  if (renderer_ == nullptr) return;
  DrawFrame(clock_.MonotonicMs());
}

void Console::DrawFrame(int64_t now) {
  renderer_->Draw(screen_);
  screen_.pending_bells = 0;
  last_frame_ms_ = now;
  held_ = false;
}

void Console::WhileWaiting() {
  if (!drawing_) return;
  // A frame held back goes out no sooner than the interval after the last:
  // a wake-up that comes early (a write drew a frame since it was asked
  // for) asks for another when the frame falls due.
  if (held_ && renderer_ != nullptr) {
    const int64_t since = clock_.MonotonicMs() - last_frame_ms_;
    if (since < kFrameIntervalMs) {
      clock_.WakeAfterMs(static_cast<int>(kFrameIntervalMs - since));
      return;
    }
  }
  // Also without a held frame: a resize or a continue redraws.
  FlushNow();
}

void Console::FlushNow() {
  try {
    Flush();
  } catch (const std::bad_alloc&) {
    // Out of memory: the terminal keeps its picture until the next frame.
  }
}

bool Console::TakeBreak() {
  if (!break_.Raised()) return false;
  break_.Lower();
  if (renderer_ != nullptr) renderer_->DiscardInput();
  for (char c : std::string_view("^C\r\n")) Put(static_cast<uint8_t>(c));
  return true;
}

void Console::BreakCheck() {
  if (TakeBreak()) throw Stop{kStatusBreak, false};
}

void Console::TakeFoundBreak() {
  break_.Lower();
  if (renderer_ != nullptr) renderer_->DiscardInput();
  for (char c : std::string_view("^C\r\n")) Put(static_cast<uint8_t>(c));
  throw Stop{255, false};
}

bool Console::FinalBreakCheck() { return TakeBreak(); }

void Console::BeforeWaiting() {
  if (!drawing_) return;
  read_since_waiting_ = false;
  if (held_) FlushNow();
}

void Console::BeforeReading() {
  // The first read after an open is once per file, like the open: a held
  // frame goes out. After it, only a frame held for the whole interval:
  // however often the scan reads a block, frames stay one per interval.
  // One held for less is drawn by the wake-up when it falls due, also
  // while the read is stalled.
  if (!drawing_) return;
  const bool first = !read_since_waiting_;
  read_since_waiting_ = true;
  if (held_ && (first || clock_.MonotonicMs() - last_frame_ms_ >= kFrameIntervalMs)) FlushNow();
}

void Console::Release() {
  if (renderer_ == nullptr) return;
  drawing_ = false;
  FlushNow();
  renderer_->End();
}

}  // namespace twitswat
