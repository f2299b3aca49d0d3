#include "platform/renderer.h"

#include <algorithm>
#include <cstdio>

namespace twitswat {
namespace {
constexpr int kMaxBellsPerFrame = 8;

void MoveTo(std::string& out, int col, int row) {
  char seq[32];
  std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
  out += seq;
}
}  // namespace

Renderer::Renderer(Terminal& terminal) : terminal_(terminal) {}

void Renderer::Send(const std::string& bytes) {
  if (headless_ || bytes.empty()) return;
  if (!terminal_.Write(bytes)) {
    headless_ = true;  // the terminal went away; the run goes on without it
    return;
  }
  bytes_sent_ += bytes.size();
}

void Renderer::Begin() {
  int cols = ScreenModel::kCols, rows = ScreenModel::kRows;
  if (terminal_.GetSize(&cols, &rows)) {
    cols_ = std::min(cols, ScreenModel::kCols);
    rows_ = std::min(rows, ScreenModel::kRows);
  }
  known_ = false;
  cursor_col_ = cursor_row_ = 0;
  Send("\x1b[?7l");  // autowrap off: drawing never scrolls the terminal
}

void Renderer::Draw(const ScreenModel& model) {
  if (headless_) return;
  std::string out;
  if (!known_) {
    // What the terminal shows is unknown: blank it once, then only the
    // cells that are not blank need sending.
    out += "\x1b[H\x1b[2J";
    shown_.fill(' ');
    cursor_col_ = cursor_row_ = 0;
    known_ = true;
  }
  for (int row = 1; row <= rows_; ++row) {
    bool placed = false;  // each row's text is placed by absolute positioning
    for (int col = 1; col <= cols_; ++col) {
      size_t i = ScreenModel::Index(col, row);
      uint8_t cell = model.cells[i];
      if (shown_[i] == cell) continue;
      if (!placed || cursor_col_ != col || cursor_row_ != row) MoveTo(out, col, row);
      placed = true;
      out += Cp437ToUtf8(cell);
      shown_[i] = cell;
      cursor_row_ = row;
      cursor_col_ = col < cols_ ? col + 1 : 0;  // at the edge it stays put: unknown
    }
  }
  for (int b = 0; b < std::min(model.pending_bells, kMaxBellsPerFrame); ++b) out += '\a';
  int col = std::min(model.cursor_col, cols_), row = std::min(model.cursor_row, rows_);
  if (col != cursor_col_ || row != cursor_row_) {
    MoveTo(out, col, row);
    cursor_col_ = col;
    cursor_row_ = row;
  }
  Send(out);
}

void Renderer::End(bool /*place_cursor*/) {
  // The last frame has already put the cursor where the model has it;
  // after a failure report nothing moves it back.
  Send("\x1b[?7h");
}

}  // namespace twitswat
