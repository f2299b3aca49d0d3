// Shows the console's screen model on a terminal with ANSI/VT100 sequences.
// It keeps what the terminal shows, sends only the cells that changed, each
// row's text placed by absolute cursor positioning, turns every code page 437
// byte into its UTF-8 glyph (no byte of data ever reaches the terminal raw)
// and hands each frame to the terminal in one write. A failed write makes it
// headless. On a terminal smaller than the screen only the top-left part
// that fits is drawn; on a larger one the screen sits in its top-left corner.
#ifndef TWITSWAT_PLATFORM_CONSOLE_RENDERER_H_
#define TWITSWAT_PLATFORM_CONSOLE_RENDERER_H_

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/console.h"
#include "platform/host/host.h"

namespace twitswat {

class Renderer {
 public:
  explicit Renderer(Terminal& terminal);

  // Takes the terminal: autowrap off, blink off (the one attribute it ever
  // sends: the screen is drawn in the terminal's own colours, never
  // blinking), echo off. What it shows is not known yet, so the first
  // frame blanks it and sends every cell that is not blank. So does the
  // first frame after the terminal changed its real size (any change, also
  // beyond 80 by 25) or lost its picture (a continue after a suspension,
  // which gave autowrap back: that frame turns it off again first).
  void Begin();
  // Sends what differs between the model and the terminal, the model's
  // pending bells, and puts the terminal's cursor where the model's is.
  // Nothing while the terminal holds the picture (Terminal::PictureHeld).
  void Draw(const ScreenModel& model);
  // Gives the terminal back: autowrap on, echo as it was. The cursor stays
  // where the last frame put it. While the picture is held, the suspension
  // gave autowrap back already and nothing is sent.
  void End();
  // Something else wrote on the terminal (the failure report on standard
  // output): the next frame places the cursor again.
  void ForgetCursor() { cursor_col_ = cursor_row_ = 0; }

  // Throws away keys typed at the terminal but not read yet.
  void DiscardInput() { terminal_.DiscardInput(); }

  bool headless() const { return headless_; }
  // Bytes and writes (one per frame) handed to the terminal so far.
  uint64_t bytes_sent() const { return bytes_sent_; }
  uint64_t frames_sent() const { return frames_sent_; }
  // The part of the screen the terminal shows (its top-left corner).
  int cols() const { return cols_; }
  int rows() const { return rows_; }

 private:
  void Send(const std::string& bytes);
  // Reads the terminal's size and keeps it; true when it differs from the
  // size kept before. What is drawn is the part of it within 80 by 25.
  bool SizeChanged();
  // The steps of a frame, each appending to `out`:
  // when the picture is not known (first frame, new size, picture lost),
  // the terminal blanked and the picture taken as blank;
  void AppendRepaintIfUnknown(std::string& out);
  // the cells that differ, row by row; true when any were sent;
  bool AppendChangedRows(const ScreenModel& model, std::string& out);
  // row `row`'s cells from `first` to `last` (both differ), unchanged
  // stretches between them sent again or jumped over, whichever is shorter;
  void AppendRowChange(const ScreenModel& model, int row, int first, int last, std::string& out);
  // the model's pending bells, at most kMaxBellsPerFrame;
  static void AppendBells(const ScreenModel& model, std::string& out);
  // the cursor placed where the model has it, when it moved or text was sent.
  void AppendCursor(const ScreenModel& model, bool cells_sent, std::string& out);

  Terminal& terminal_;
  bool headless_ = false;
  bool known_ = false;  // whether `shown_` holds what the terminal shows
  std::array<uint8_t, ScreenModel::kCols * ScreenModel::kRows> shown_{};
  int cols_ = ScreenModel::kCols;  // the part of the screen the terminal can show
  int rows_ = ScreenModel::kRows;
  int real_cols_ = 0, real_rows_ = 0;    // the terminal's own size, 0 = unknown
  int cursor_col_ = 0, cursor_row_ = 0;  // terminal cursor, 0 = unknown
  uint64_t bytes_sent_ = 0;
  uint64_t frames_sent_ = 0;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_CONSOLE_RENDERER_H_
