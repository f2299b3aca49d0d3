#include "platform/console/renderer.h"

#include <algorithm>

#include "platform/console/cp437.h"

namespace twitswat {
namespace {
// More bells than this in one frame sound as this many.
constexpr int kMaxBellsPerFrame = 8;

// Cursor position (CUP), 1-based.
void AppendMoveTo(std::string& out, int col, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

size_t MoveToSize(int col, int row) {
  return 4 + std::to_string(row).size() + std::to_string(col).size();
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
  ++frames_sent_;
}

bool Renderer::SizeChanged() {
  int cols = 0, rows = 0;
  if (!terminal_.GetSize(&cols, &rows) || cols < 1 || rows < 1) return false;
  // Compared before the cut to 80 by 25: 132x50 to 80x25 is a change too.
  if (cols == real_cols_ && rows == real_rows_) return false;
  real_cols_ = cols;
  real_rows_ = rows;
  cols_ = std::min(cols, ScreenModel::kCols);
  rows_ = std::min(rows, ScreenModel::kRows);
  return true;
}

void Renderer::Begin() {
  SizeChanged();  // the size is kept; nothing is known of the picture yet anyway
  known_ = false;
  cursor_col_ = cursor_row_ = 0;
  terminal_.EchoOff();  // typed keys never land on the picture
  terminal_.NoteAutowrap(false);
  // Autowrap off: drawing never scrolls the terminal. Blink off, and no
  // other attribute: the terminal's colours stay as they are.
  Send("\x1b[?7l\x1b[25m");
}

void Renderer::Draw(const ScreenModel& model) {
  // Continued in the background: the shell has the terminal.
  if (headless_ || terminal_.PictureHeld()) return;
  std::string out;
  AppendRepaintIfUnknown(out);
  const bool cells_sent = AppendChangedRows(model, out);
  AppendBells(model, out);
  AppendCursor(model, cells_sent, out);
  Send(out);
}

void Renderer::AppendRepaintIfUnknown(std::string& out) {
  // A terminal that changed its size may have moved or dropped what it
  // showed, and one continued after a suspension shows what the shell
  // wrote: start again from a blank one. Both are asked every frame.
  const bool resized = SizeChanged();
  const bool lost = terminal_.TakePictureLost();
  if (resized || lost) known_ = false;
  if (known_) return;
  if (lost) {
    // The suspension gave autowrap back with the modes.
    terminal_.NoteAutowrap(false);
    out += "\x1b[?7l";
  }
  out += "\x1b[H\x1b[2J";
  shown_.fill(' ');
  cursor_col_ = cursor_row_ = 1;
  known_ = true;
}

bool Renderer::AppendChangedRows(const ScreenModel& model, std::string& out) {
  bool cells_sent = false;
  for (int row = 1; row <= rows_; ++row) {
    const size_t base = ScreenModel::Index(1, row);
    int first = 1, last = cols_;
    while (first <= cols_ && shown_[base + first - 1] == model.cells[base + first - 1]) ++first;
    if (first > cols_) continue;
    while (shown_[base + last - 1] == model.cells[base + last - 1]) --last;
    AppendRowChange(model, row, first, last, out);
    cells_sent = true;
  }
  return cells_sent;
}

void Renderer::AppendRowChange(const ScreenModel& model, int row, int first, int last,
                               std::string& out) {
  const size_t base = ScreenModel::Index(1, row);
  // Every row's text is placed by absolute positioning, so a glyph that
  // some terminal draws wide shifts at most the rest of its own row.
  AppendMoveTo(out, first, row);
  int col = first;
  while (col <= last) {
    size_t i = base + col - 1;
    if (shown_[i] != model.cells[i]) {
      out += Cp437ToUtf8(model.cells[i]);
      shown_[i] = model.cells[i];
      ++col;
      continue;
    }
    // A stretch of unchanged cells: sent again when that is shorter than
    // jumping over it.
    int end = col;
    size_t glyph_bytes = 0;
    while (shown_[base + end - 1] == model.cells[base + end - 1]) {
      glyph_bytes += Cp437ToUtf8(model.cells[base + end - 1]).size();
      ++end;
    }
    if (glyph_bytes <= MoveToSize(end, row)) {
      for (; col < end; ++col) out += Cp437ToUtf8(model.cells[base + col - 1]);
    } else {
      AppendMoveTo(out, end, row);
      col = end;
    }
  }
}

void Renderer::AppendBells(const ScreenModel& model, std::string& out) {
  for (int b = 0; b < std::min(model.pending_bells, kMaxBellsPerFrame); ++b) out += '\a';
}

void Renderer::AppendCursor(const ScreenModel& model, bool cells_sent, std::string& out) {
  // The cursor as the model has it, clipped to what the terminal shows. After
  // text it is placed again, whatever width the terminal gave the glyphs.
  int col = std::clamp(model.cursor_col, 1, cols_);
  int row = std::clamp(model.cursor_row, 1, rows_);
  if (cells_sent || col != cursor_col_ || row != cursor_row_) {
    AppendMoveTo(out, col, row);
    cursor_col_ = col;
    cursor_row_ = row;
  }
}

void Renderer::End() {
  // Held: autowrap is on since the suspension, and the terminal is the
  // shell's; the release below gives back anything still to give.
  if (terminal_.PictureHeld()) {
    terminal_.RestoreEcho();
    return;
  }
  const uint64_t frames = frames_sent_;
  Send("\x1b[?7h");
  if (frames_sent_ != frames) terminal_.NoteAutowrap(true);
  terminal_.RestoreEcho();
}

}  // namespace twitswat
