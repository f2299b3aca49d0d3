// The text console: an 80 by 25 screen of code page 437 bytes with a window,
// a cursor and a break flag. Every write updates the model at once; the
// renderer (renderer.h), when there is a terminal, shows the model on it.
#ifndef TWITSWAT_PLATFORM_CONSOLE_CONSOLE_H_
#define TWITSWAT_PLATFORM_CONSOLE_CONSOLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace twitswat {

struct ScreenModel {
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  ScreenModel() { cells.fill(' '); }

  // Cell at 1-based screen column and row.
  uint8_t At(int col, int row) const { return cells[Index(col, row)]; }
  uint8_t& At(int col, int row) { return cells[Index(col, row)]; }
  // The 80 bytes of one row.
  std::string Row(int row) const {
    return std::string(reinterpret_cast<const char*>(&cells[Index(1, row)]), kCols);
  }
  static size_t Index(int col, int row) {
    return static_cast<size_t>((row - 1) * kCols + (col - 1));
  }

  std::array<uint8_t, kCols * kRows> cells;
  int cursor_col = 1;  // screen coordinates
  int cursor_row = 1;
  int pending_bells = 0;  // bells sounded since the last frame (saturates)
};

class Renderer;

// Pacing: a frame goes to the terminal at most every 15 ms, whatever the
// pattern of writes and file operations. A frame held back is never left
// waiting: the console asks the clock for a wake-up when it falls due, and
// the run-time (platform/runtime/host_calls.h) has it drawn (WhileWaiting)
// before the next file operation, or in the middle of one that blocks.
// Every delay and every end draws first. Without a terminal a delay does
// not wait: nobody would see the pause.
class Console {
 public:
  // `renderer` is null when there is no terminal to draw on.
  Console(Clock& clock, BreakSignal& break_signal, Renderer* renderer);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Whole screen as window, break flag lowered, earlier breaks forgotten.
  void SetUp();
  void ClrScr();
  // Window-relative; a position outside the window is ignored.
  void GotoXY(int col, int row);
  // Screen coordinates; ignored unless 1 <= left <= right <= 80 and
  // 1 <= top <= bottom <= 25. The cursor goes to the window's top-left.
  void Window(int left, int top, int right, int bottom);
  // One write: the text, then the break check.
  void Write(std::string_view text);
  // One write: the text and a line end (CR LF), then the break check.
  void WriteLn(std::string_view text = {});
  // The same for text holding a caller's bytes (a name from a header):
  // every byte is shown as its glyph (BS as ◘, CR as ♪, BEL as •, ESC as
  // ←), none moves the cursor, rings or scrolls. Only the line end of
  // WriteLnVerbatim is the program's own.
  void WriteVerbatim(std::string_view text);
  void WriteLnVerbatim(std::string_view text);
  // The same without the break check, for what must be shown once begun
  // (a marked hit's line): a pending break is taken at the next check.
  void WriteVerbatimThroughBreak(std::string_view text);
  void WriteLnVerbatimThroughBreak(std::string_view text);
  // The failure report as it lands on the screen: written at the cursor,
  // ignoring the window, so the cursor follows it.
  void PutReport(std::string_view text);
  void Delay(int milliseconds);

  // Shows on the terminal whatever it does not show yet.
  void Flush();
  // The last break check at an end of the run: when a break is pending,
  // lowers it, discards typed keys and writes the echo; true then.
  bool FinalBreakCheck();
  // Ends the run with status 255 on a pending break (the echo written).
  void BreakCheck();
  // The same for a break that a check made outside the console already
  // found (the scan asks before each mark, where it may not write): taken
  // without asking again.
  [[noreturn]] void TakeFoundBreak();
  // Gives the terminal back at every end: the last frame drawn (the cursor
  // where the model has it), then autowrap and echo as they were. Nothing
  // is drawn after it.
  void Release();

  // The console's part in waiting, for the run-time to call around host
  // calls. A wake-up came: a frame that fell due is drawn (no sooner than
  // the interval after the last; a wake-up that comes early asks for
  // another), and a resize or a continue redraws.
  void WhileWaiting();
  // Before an operation that may wait long and comes once per file: a frame
  // held back is drawn.
  void BeforeWaiting();
  // Before a block read: the first after such an operation draws a held
  // frame; any further one, which comes over and over, only a frame held
  // for the whole interval.
  void BeforeReading();

  const ScreenModel& screen() const { return screen_; }
  int WhereX() const { return screen_.cursor_col - left_ + 1; }
  int WhereY() const { return screen_.cursor_row - top_ + 1; }
  // The output window's edges, in screen columns and rows (1-based, inclusive).
  struct Bounds {
    int left, top, right, bottom;
  };
  Bounds window() const { return Bounds{left_, top_, right_, bottom_}; }
  // Bells sounded so far in the run (saturates).
  int bells() const { return bells_; }

 private:
  // Every write: `text` as control bytes act (Put) or each byte as its
  // glyph (PutGlyph), then a line end if asked, the break check (unless
  // `through_break`) and a frame when one is due.
  void Emit(std::string_view text, bool verbatim, bool line_end, bool through_break = false);
  void Put(uint8_t byte);
  void PutGlyph(uint8_t byte);
  void LineFeed();
  bool TakeBreak();  // lowers a pending break and writes the echo
  void MaybeFlush();
  void DrawFrame(int64_t now);  // the model to the terminal, at time `now`
  void FlushNow();              // Flush, out of memory passed over

  Clock& clock_;
  BreakSignal& break_;
  Renderer* renderer_;
  ScreenModel screen_;
  int left_ = 1, top_ = 1, right_ = ScreenModel::kCols, bottom_ = ScreenModel::kRows;
  int bells_ = 0;
  int64_t last_frame_ms_ = 0;
  bool held_ = false;                // the model changed since the last frame
  bool read_since_waiting_ = false;  // a block read came since the last open or sync
  bool drawing_ = false;             // between SetUp and Release, with a renderer
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_CONSOLE_CONSOLE_H_
