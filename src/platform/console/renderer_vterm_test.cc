// The renderer checked by a real terminal emulator: random runs of console
// operations, every byte the renderer sends fed into libvterm, and after each
// frame the emulator's cells and cursor must be the model's, every glyph in
// the colours the terminal had and not blinking, though it was left so. Frames come only
// from explicit flushes (the clock never moves), so nothing depends on timing.
#ifdef TWITSWAT_HAVE_VTERM

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/console/renderer.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

// A terminal that is a libvterm screen of the given size.
class VTermTerminal : public Terminal {
 public:
  VTermTerminal(int cols, int rows) : cols_(cols), rows_(rows), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(vt_);
  }
  ~VTermTerminal() override { vterm_free(vt_); }
  VTermTerminal(const VTermTerminal&) = delete;
  VTermTerminal& operator=(const VTermTerminal&) = delete;

  bool Write(std::string_view bytes) override {
    size_t done = vterm_input_write(vt_, bytes.data(), bytes.size());
    EXPECT_EQ(done, bytes.size());
    sent += bytes.size();
    return true;
  }
  void DiscardInput() override {}
  bool GetSize(int* cols, int* rows) override {
    *cols = cols_;
    *rows = rows_;
    return true;
  }
  void EchoOff() override {}
  void RestoreEcho() override {}
  void NoteAutowrap(bool) override {}
  bool PictureHeld() override { return false; }
  bool IsStandardError() override { return false; }
  bool TakePictureLost() override { return false; }

  // The glyph the emulator shows at 1-based (col, row), as UTF-8; whether
  // it blinks, and whether its colours are not the ones the terminal
  // started with (red on blue: an earlier program's).
  std::string Glyph(int col, int row, int* width, bool* blinks = nullptr,
                    bool* recoloured = nullptr) const {
    VTermScreenCell cell{};
    VTermPos pos{row - 1, col - 1};
    vterm_screen_get_cell(screen_, pos, &cell);
    *width = cell.width;
    if (blinks != nullptr) *blinks = cell.attrs.blink != 0;
    if (recoloured != nullptr) {
      *recoloured = !VTERM_COLOR_IS_INDEXED(&cell.fg) || cell.fg.indexed.idx != kStartFg ||
                    !VTERM_COLOR_IS_INDEXED(&cell.bg) || cell.bg.indexed.idx != kStartBg;
    }
    std::string utf8;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      uint32_t cp = cell.chars[i];
      if (cp < 0x80) {
        utf8 += static_cast<char>(cp);
      } else if (cp < 0x800) {
        utf8 += static_cast<char>(0xC0 | (cp >> 6));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (cp >> 12));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        utf8 += static_cast<char>(0xF0 | (cp >> 18));
        utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    return utf8.empty() ? " " : utf8;
  }
  void Cursor(int* col, int* row) const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    *col = pos.col + 1;
    *row = pos.row + 1;
  }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  uint64_t sent = 0;
  // The attributes the terminal was left with: blinking, red on blue.
  static constexpr char kStartAttributes[] = "\x1b[5;31;44m";
  static constexpr uint8_t kStartFg = 1, kStartBg = 4;

 private:
  int cols_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
};

// Where the emulator differs from the model's top-left corner (the rest of a
// larger terminal blank); empty when they agree.
std::string Difference(const VTermTerminal& term, const ScreenModel& model) {
  for (int row = 1; row <= term.rows(); ++row) {
    for (int col = 1; col <= term.cols(); ++col) {
      bool on_screen = col <= ScreenModel::kCols && row <= ScreenModel::kRows;
      std::string want(on_screen ? Cp437ToUtf8(model.At(col, row)) : " ");
      int width = 0;
      bool blinks = false, recoloured = false;
      std::string got = term.Glyph(col, row, &width, &blinks, &recoloured);
      if (got != want || width != 1)
        return "cell " + std::to_string(col) + "," + std::to_string(row) + ": shows \"" + got +
               "\" (width " + std::to_string(width) + "), model has byte " +
               (on_screen ? std::to_string(model.At(col, row)) : std::string("none"));
      // Drawn in the one attribute: the terminal's colours, blink off.
      if (got != " " && (blinks || recoloured))
        return "cell " + std::to_string(col) + "," + std::to_string(row) +
               (blinks ? ": blinks" : ": not in the terminal's colours");
    }
  }
  int col = 0, row = 0;
  term.Cursor(&col, &row);
  int want_col = std::min(model.cursor_col, term.cols());
  int want_row = std::min(model.cursor_row, term.rows());
  if (col != want_col || row != want_row)
    return "cursor at " + std::to_string(col) + "," + std::to_string(row) + ", model at " +
           std::to_string(want_col) + "," + std::to_string(want_row);
  return "";
}

// A small deterministic generator, the same on every standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11);
  }
  int Between(int low, int high) {  // inclusive
    return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1));
  }

 private:
  uint64_t state_;
};

std::string RandomText(Random& random) {
  std::string text;
  int length = random.Between(0, 3) == 0 ? random.Between(100, 400) : random.Between(0, 40);
  for (int i = 0; i < length; ++i) {
    int kind = random.Between(0, 9);
    if (kind < 6) {
      text += static_cast<char>(random.Between(0x20, 0x7E));
    } else if (kind < 7) {
      static const char kControls[] = {7, 8, 9, 10, 13, 27};
      text += kControls[random.Between(0, 5)];
    } else {
      text += static_cast<char>(random.Between(0, 255));
    }
  }
  return text;
}

struct Size {
  int cols, rows;
};
void PrintTo(const Size& size, std::ostream* out) { *out << size.cols << "x" << size.rows; }

class RendererVTermTest : public ::testing::TestWithParam<Size> {};

TEST_P(RendererVTermTest, EveryFrameShowsTheModel) {
  const Size size = GetParam();
  for (uint64_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    VTermTerminal terminal(size.cols, size.rows);
    terminal.Write(VTermTerminal::kStartAttributes);
    terminal.sent = 0;
    FixedClock clock;  // never moves: frames only when flushed
    ManualBreak brk;
    Renderer renderer(terminal);
    Console console(clock, brk, &renderer);
    console.SetUp();
    console.ClrScr();
    Random random(seed);
    int frames = 0;
    for (int step = 0; step < 400; ++step) {
      int op = random.Between(0, 99);
      if (op < 40) {
        console.Write(RandomText(random));
      } else if (op < 50) {
        console.WriteLn(RandomText(random));
      } else if (op < 62) {
        console.GotoXY(random.Between(-1, 82), random.Between(-1, 27));
      } else if (op < 70) {
        int a = random.Between(0, 81), b = random.Between(0, 81);
        int c = random.Between(0, 26), d = random.Between(0, 26);
        if (random.Between(0, 2) != 0) {  // mostly valid
          if (a > b) std::swap(a, b);
          if (c > d) std::swap(c, d);
        }
        console.Window(a, c, b, d);
      } else if (op < 73) {
        console.ClrScr();
      } else {
        if (op < 78) {
          console.Delay(0);
        } else {
          console.Flush();
        }
        ++frames;
        std::string difference = Difference(terminal, console.screen());
        ASSERT_EQ(difference, "") << "after step " << step << ", frame " << frames;
      }
    }
    EXPECT_FALSE(console.FinalBreakCheck());
    console.Release();
    EXPECT_FALSE(renderer.headless());
    EXPECT_EQ(renderer.bytes_sent(), terminal.sent);
    ASSERT_EQ(Difference(terminal, console.screen()), "") << "at the end";
  }
}

std::string SizeName(const ::testing::TestParamInfo<Size>& size) {
  return std::to_string(size.param.cols) + "x" + std::to_string(size.param.rows);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RendererVTermTest,
                         ::testing::Values(Size{80, 25}, Size{50, 12}, Size{100, 30}), SizeName);

}  // namespace
}  // namespace twitswat

#else  // TWITSWAT_HAVE_VTERM

// Built without libvterm: the same cases are there, each skipped with the
// reason, so that none vanishes from the test count.
#include <gtest/gtest.h>

#include <string>

namespace twitswat {
namespace {

class RendererVTermTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RendererVTermTest, EveryFrameShowsTheModel) {
  GTEST_SKIP() << "built without libvterm (install libvterm-dev and configure again)";
}

INSTANTIATE_TEST_SUITE_P(Sizes, RendererVTermTest, ::testing::Values("80x25", "50x12", "100x30"),
                         [](const ::testing::TestParamInfo<const char*>& size) {
                           return std::string(size.param);
                         });

}  // namespace
}  // namespace twitswat

#endif  // TWITSWAT_HAVE_VTERM
