/*
 * Keeps a text screen in memory and shows it through a renderer if there is one. Written text
 * passes byte by byte through Put, which applies control codes and wraps or scrolls inside the
 * window. Each write then checks for a break, which may throw Stop, and draws a frame if one is
 * due. SetUp must come before output, because it resets the window, installs the break signal and
 * starts the renderer that Release ends.
 */
#include "platform/console.h"

#include <algorithm>

#include "platform/renderer.h"
#include "platform/stop.h"

namespace twitswat {
namespace {
// The terminal gets a frame at most this often while text pours in.
constexpr int64_t kFrameIntervalMs = 15;
}  // namespace

Console::Console(Clock& clock, BreakSignal& break_signal, Renderer* renderer)
    : clock_(clock), break_(break_signal), renderer_(renderer) {}

void Console::SetUp() {
  left_ = 1;
  top_ = 1;
  right_ = ScreenModel::kCols;
  bottom_ = ScreenModel::kRows;
  break_.Install();
  // Lowered after Install, so a break raised earlier does not end the run at its first write.
  break_.Lower();
  if (renderer_ != nullptr) renderer_->Begin();
  last_frame_ms_ = clock_.MonotonicMs();
}

void Console::ClrScr() {
  for (int row = top_; row <= bottom_; ++row)
    for (int col = left_; col <= right_; ++col) screen_.At(col, row) = ' ';
  screen_.cursor_col = left_;
  screen_.cursor_row = top_;
}

void Console::GotoXY(int col, int row) {
  // In a window from column 20 to 60, `col` may be 1 to 41, and 1 means screen column 20.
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
  // Rows are copied from the top down, so each is read before it is overwritten. A window of one
  // row skips the loop and is only blanked.
  for (int row = top_; row < bottom_; ++row)
    std::copy_n(&screen_.At(left_, row + 1), width, &screen_.At(left_, row));
  std::fill_n(&screen_.At(left_, bottom_), width, static_cast<uint8_t>(' '));
}

void Console::Put(uint8_t byte) {
  switch (byte) {
    case 7:
      ++screen_.pending_bells;
      ++bells_;
      return;
    case 8:
      if (screen_.cursor_col > left_) --screen_.cursor_col;
      return;
    case 13:
      screen_.cursor_col = left_;
      return;
    case 10:
      LineFeed();
      return;
    default:
      screen_.At(screen_.cursor_col, screen_.cursor_row) = byte;
      if (screen_.cursor_col < right_) {
        ++screen_.cursor_col;
      } else {
        // The wrap happens at once, so a glyph in the window's bottom right cell scrolls it
        // immediately.
        screen_.cursor_col = left_;
        LineFeed();
      }
  }
}

void Console::Write(std::string_view text) {
  for (char c : text) Put(static_cast<uint8_t>(c));
  BreakCheck();
  MaybeFlush();
}

void Console::WriteLn(std::string_view text) {
  for (char c : text) Put(static_cast<uint8_t>(c));
  Put(13);
  Put(10);
  BreakCheck();
  MaybeFlush();
}

void Console::Delay(int milliseconds) {
  Flush();
  clock_.SleepMs(milliseconds);
}

void Console::MaybeFlush() {
  if (renderer_ == nullptr) return;
  int64_t now = clock_.MonotonicMs();
  // After a frame at 100 ms, a write at 114 changes only the model; one at 115 draws both.
  if (now - last_frame_ms_ < kFrameIntervalMs) return;
  renderer_->Draw(screen_);
  screen_.pending_bells = 0;
  last_frame_ms_ = now;
}

void Console::Flush() {
  if (renderer_ == nullptr) return;
  renderer_->Draw(screen_);
  screen_.pending_bells = 0;
  last_frame_ms_ = clock_.MonotonicMs();
}

bool Console::TakeBreak() {
  if (!break_.Raised()) return false;
  break_.Lower();
  if (renderer_ != nullptr) renderer_->DiscardInput();
  for (char c : std::string_view("^C\r\n")) Put(static_cast<uint8_t>(c));
  return true;
}

void Console::BreakCheck() {
  if (TakeBreak()) throw Stop{255, false};
}

bool Console::FinalBreakCheck() { return TakeBreak(); }

void Console::Release(bool place_cursor) {
  if (renderer_ == nullptr) return;
  if (place_cursor) Flush();
  renderer_->End(place_cursor);
}

}  // namespace twitswat
