// The renderer against an in-memory terminal: what each frame sends, that
// nothing of the screen's data reaches the terminal raw, how often frames go
// out, and what a failing or odd-sized terminal gets.
#include "platform/console/cp437.h"
#include "platform/console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/values/stop.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

// Decodes one UTF-8 sequence at `s[*i]`; -1 when it is not well formed.
long DecodeUtf8(const std::string& s, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(*i);
  int extra = lead < 0x80             ? 0
              : (lead & 0xE0) == 0xC0 ? 1
              : (lead & 0xF0) == 0xE0 ? 2
              : (lead & 0xF8) == 0xF0 ? 3
                                      : -1;
  if (extra < 0) return -1;
  long cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (*i + k >= s.size() || (byte(*i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(*i + k) & 0x3F);
  }
  static const long kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra]) return -1;  // overlong
  *i += static_cast<size_t>(extra) + 1;
  return cp;
}

// A strict little terminal: it knows exactly the sequences the renderer may
// send (cursor position, clear, autowrap off and on, blink off, bell) and
// counts anything else, including any raw control byte or any other
// attribute, as an error. Autowrap is
// honoured, so a row drawn past the edge shows up as a fault.
struct StrictTerminal {
  StrictTerminal(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c * r), " ") {}

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        size_t end = bytes.find_first_of("HJlhm", i);
        std::string seq = end == std::string::npos ? bytes.substr(i) : bytes.substr(i, end - i + 1);
        i += seq.size();
        Sequence(seq);
      } else if (b == 0x07) {
        ++bells;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        errors.push_back("raw control byte " + std::to_string(b));
        ++i;
      } else {
        long cp = DecodeUtf8(bytes, &i);
        if (cp < 0) {
          errors.push_back("bad UTF-8");
          ++i;
        } else if (cp >= 0x80 && cp <= 0x9F) {
          errors.push_back("C1 control " + std::to_string(cp));
        } else {
          Glyph(cp);
        }
      }
    }
  }

  void Sequence(const std::string& seq) {
    if (seq == "\x1b[?7l") {
      autowrap = false;
    } else if (seq == "\x1b[?7h") {
      autowrap = true;
    } else if (seq == "\x1b[2J") {
      std::fill(cells.begin(), cells.end(), " ");
    } else if (seq == "\x1b[H") {
      col = row = 1;
    } else if (seq == "\x1b[25m") {
      ++blink_offs;
    } else if (!seq.empty() && seq.back() == 'm') {
      errors.push_back("an attribute other than blink off: " + seq.substr(1));
    } else {
      int r = 0, c = 0;
      char tail = 0;
      if (std::sscanf(seq.c_str(), "\x1b[%d;%d%c", &r, &c, &tail) != 3 || tail != 'H' ||
          seq != "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H") {
        errors.push_back("unknown sequence");
        return;
      }
      if (r < 1 || c < 1 || r > rows || c > cols) errors.push_back("position off the terminal");
      row = std::clamp(r, 1, rows);
      col = std::clamp(c, 1, cols);
    }
  }

  void Glyph(long cp) {
    if (col > cols) {  // only reachable with autowrap on
      col = 1;
      if (++row > rows) {
        errors.push_back("scrolled");
        row = rows;
      }
    }
    std::string utf8;
    if (cp < 0x80) {
      utf8 = std::string(1, static_cast<char>(cp));
    } else {
      // Kept as the cell's glyph code point, written back as UTF-8.
      char buf[8];
      int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
      for (int k = n - 1; k > 0; --k) {
        buf[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
      }
      buf[0] = static_cast<char>((n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0) | cp);
      utf8.assign(buf, static_cast<size_t>(n));
    }
    cells[static_cast<size_t>((row - 1) * cols + (col - 1))] = utf8;
    if (col < cols || autowrap) ++col;
  }

  // What the terminal shows of the model's top-left corner, compared cell by
  // cell; empty when it matches.
  std::string Mismatch(const ScreenModel& model) const {
    for (int r = 1; r <= std::min(rows, ScreenModel::kRows); ++r)
      for (int c = 1; c <= std::min(cols, ScreenModel::kCols); ++c)
        if (cells[static_cast<size_t>((r - 1) * cols + (c - 1))] != Cp437ToUtf8(model.At(c, r)))
          return "cell " + std::to_string(c) + "," + std::to_string(r);
    return "";
  }

  int cols, rows;
  std::vector<std::string> cells;
  int col = 1, row = 1;
  bool autowrap = true;
  int blink_offs = 0;  // ESC [ 25 m
  int bells = 0;
  std::vector<std::string> errors;
};

// Every write the renderer makes, one frame each.
class FrameTerminal : public MemoryTerminal {
 public:
  bool Write(std::string_view bytes) override {
    bool ok = MemoryTerminal::Write(bytes);
    if (ok) frames.emplace_back(bytes);
    return ok;
  }
  std::vector<std::string> frames;
};

struct RendererTest : ::testing::Test {
  RendererTest() {
    console.SetUp();
    console.ClrScr();
    console.Flush();
  }
  // The bytes of the frame that Flush sends now ("" when none).
  std::string NextFrame() {
    size_t before = terminal.frames.size();
    console.Flush();
    return terminal.frames.size() == before ? "" : terminal.frames.back();
  }

  FixedClock clock;
  ManualBreak brk;
  FrameTerminal terminal;
  Renderer renderer{terminal};
  Console console{clock, brk, &renderer};
};

TEST_F(RendererTest, TakesTheTerminalAndGivesItBack) {
  ASSERT_GE(terminal.frames.size(), 2u);
  EXPECT_EQ(terminal.frames[0], "\x1b[?7l\x1b[25m");  // autowrap off, blink off
  EXPECT_EQ(terminal.frames[1], "\x1b[H\x1b[2J");     // blank screen, cursor home
  console.Write("abc");
  console.Release();
  EXPECT_EQ(terminal.frames.back(), "\x1b[?7h");  // autowrap back on, at every end
  EXPECT_EQ(terminal.frames[terminal.frames.size() - 2], "\x1b[1;1Habc\x1b[1;4H");
}

// The failure report lands on the screen where the cursor is; the last
// frame keeps it there and puts the cursor after it, where the report left
// the terminal's own.
TEST_F(RendererTest, AfterAFailureReportTheLastFrameFollowsIt) {
  console.Write("abc");
  console.Flush();  // as the failure report does before writing
  console.PutReport("Err\r\n");
  console.Release();
  EXPECT_EQ(terminal.frames.back(), "\x1b[?7h");
  EXPECT_EQ(terminal.frames[terminal.frames.size() - 2], "\x1b[1;4HErr\x1b[2;1H");
  EXPECT_EQ(console.screen().Row(1).substr(0, 6), "abcErr");
}

TEST_F(RendererTest, NothingIsSentWhenNothingChanged) {
  console.Write("Msg: 12 From: Jo");
  console.Flush();
  size_t sent = terminal.sent.size();
  int writes = terminal.writes;
  console.Flush();
  console.Delay(3);
  // The same text over itself, the cursor back where it was.
  console.GotoXY(1, 1);
  console.Write("Msg: 12 From: Jo");
  console.Flush();
  EXPECT_EQ(terminal.sent.size(), sent);
  EXPECT_EQ(terminal.writes, writes);
}

TEST_F(RendererTest, SendsOnlyTheCellsThatChanged) {
  struct Case {
    const char* name;
    void (*change)(Console&);
    std::string frame;
  };
  const Case cases[] = {
      {"one cell",
       [](Console& c) {
         c.GotoXY(10, 5);
         c.Write("Z");
         c.GotoXY(1, 1);
       },
       "\x1b[5;10HZ\x1b[1;1H"},
      {"a cell at the last column leaves the cursor to be placed",
       [](Console& c) {
         c.GotoXY(80, 3);
         c.Write("Z");
       },
       "\x1b[3;80HZ\x1b[4;1H"},
      {"a short unchanged stretch between changes is sent again",
       [](Console& c) {
         c.GotoXY(1, 2);
         c.Write("a  b");
       },
       "\x1b[2;1Ha  b\x1b[2;5H"},
      {"a long unchanged stretch is jumped over",
       [](Console& c) {
         c.GotoXY(1, 2);
         c.Write("a");
         c.GotoXY(40, 2);
         c.Write("b");
       },
       "\x1b[2;1Ha\x1b[2;40Hb\x1b[2;41H"},
      {"each changed row is placed by absolute position",
       [](Console& c) {
         c.GotoXY(3, 7);
         c.Write("x");
         c.GotoXY(3, 8);
         c.Write("y");
       },
       "\x1b[7;3Hx\x1b[8;3Hy\x1b[8;4H"},
      {"glyphs go out as UTF-8", [](Console& c) { c.Write("\xFE\t\x01"); },
       "\x1b[1;1H\xE2\x96\xA0\xE2\x97\x8B\xE2\x98\xBA\x1b[1;4H"},
      {"only the cursor moved", [](Console& c) { c.GotoXY(20, 25); }, "\x1b[25;20H"},
      {"a bell", [](Console& c) { c.Write("\a"); }, "\a"},
      {"a flood of bells sounds a few", [](Console& c) { c.Write(std::string(100, '\a')); },
       std::string(8, '\a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.Window(1, 1, 80, 25);
    console.ClrScr();
    console.Flush();
    c.change(console);
    EXPECT_EQ(NextFrame(), c.frame);
  }
}

TEST_F(RendererTest, ScrollingWindowSendsOnlyItsChangedCells) {
  console.Window(5, 9, 70, 15);
  for (int i = 0; i < 7; ++i) console.WriteLn(" Msg: " + std::to_string(i));
  console.Flush();
  console.WriteLn(" Msg: 7");
  // Every row of the window changed in its one digit; nothing else moves.
  std::string expected;
  for (int row = 9; row <= 14; ++row)
    expected += "\x1b[" + std::to_string(row) + ";11H" + std::to_string(row - 9 + 2);
  expected += "\x1b[15;5H";
  EXPECT_EQ(NextFrame(), expected);
}

TEST_F(RendererTest, NoByteOfDataReachesTheTerminalRaw) {
  StrictTerminal strict(80, 25);
  for (const std::string& frame : terminal.frames) strict.Feed(frame);
  // Every byte value in the cells: through a model directly, since a write
  // gives 7, 8, 10 and 13 their meaning.
  ScreenModel model;
  for (size_t i = 0; i < model.cells.size(); ++i) model.cells[i] = static_cast<uint8_t>(i * 7);
  model.cursor_col = 17;
  model.cursor_row = 9;
  model.pending_bells = 2;
  size_t before = terminal.frames.size();
  renderer.Draw(model);
  ASSERT_EQ(terminal.frames.size(), before + 1);
  strict.Feed(terminal.frames.back());
  EXPECT_EQ(strict.errors, std::vector<std::string>{});
  EXPECT_EQ(strict.Mismatch(model), "");
  EXPECT_EQ(strict.bells, 2);
  EXPECT_EQ(strict.col, 17);
  EXPECT_EQ(strict.row, 9);

  // And through the console: every byte but the four it acts on.
  for (int b = 0; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    console.Write(std::string(1, static_cast<char>(b)));
  }
  console.Write(
      "\x1b[2J\x1b]0;title\a\x9b"
      "31m");
  console.Release();
  for (size_t i = before + 1; i < terminal.frames.size(); ++i) strict.Feed(terminal.frames[i]);
  EXPECT_EQ(strict.errors, std::vector<std::string>{});
  EXPECT_EQ(strict.Mismatch(console.screen()), "");
  EXPECT_EQ(strict.bells, 3);
  EXPECT_EQ(strict.blink_offs, 1) << "blink off once, at set-up";
}

TEST(Cp437Test, EveryByteHasOneGraphicGlyph) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string glyph(Cp437ToUtf8(static_cast<uint8_t>(b)));
    size_t i = 0;
    ASSERT_FALSE(glyph.empty());
    long cp = DecodeUtf8(glyph, &i);
    EXPECT_EQ(i, glyph.size());  // exactly one code point
    EXPECT_TRUE(cp >= 0x20 && (cp < 0x7F || cp > 0x9F)) << cp;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(cp, b);
    }
  }
  struct Known {
    uint8_t byte;
    const char* utf8;
  };
  const Known known[] = {{0x00, " "},      {0xFF, " "},      {0x01, "\u263A"}, {0x07, "\u2022"},
                         {0x09, "\u25CB"}, {0x0A, "\u25D9"}, {0x1B, "\u2190"}, {0x7F, "\u2302"},
                         {0x80, "\u00C7"}, {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB3, "\u2502"},
                         {0xC4, "\u2500"}, {0xDA, "\u250C"}, {0xD9, "\u2518"}, {0xE1, "\u00DF"},
                         {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}};
  for (const Known& k : known) EXPECT_EQ(Cp437ToUtf8(k.byte), k.utf8) << int{k.byte};
}

TEST_F(RendererTest, FramesAreLimitedToOneEvery15Ms) {
  size_t frames = terminal.frames.size();
  // Writes at the same instant: the model changes, the terminal waits.
  for (int i = 0; i < 1000; ++i) console.WriteLn(" Msg: " + std::to_string(i));
  EXPECT_EQ(terminal.frames.size(), frames);
  struct Step {
    int64_t now_ms;
    size_t frames_after;  // frames since the start, after one write at now_ms
  };
  const Step steps[] = {{14, 0}, {15, 1}, {16, 1}, {29, 1}, {30, 2}, {100, 3}, {101, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now_ms);
    clock.now_ms = s.now_ms;
    console.Write("x");
    EXPECT_EQ(terminal.frames.size() - frames, s.frames_after);
  }
  // A delay always shows the screen first, whatever the time.
  console.Write("y");
  console.Delay(1);
  EXPECT_EQ(terminal.frames.size() - frames, 4u);
  EXPECT_EQ(console.screen().At(console.screen().cursor_col - 1, console.screen().cursor_row), 'y');
  EXPECT_EQ(terminal.frames.back().back(), 'H');
}

TEST_F(RendererTest, OutputDoesNotGrowWithTheLinesWritten) {
  console.Window(5, 9, 70, 15);
  size_t frames = terminal.frames.size();
  size_t sent = terminal.sent.size();
  const int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    clock.now_ms += 1;  // 20 seconds of lines, one each millisecond
    console.Write(" Msg: " + std::to_string(i) + " From: Some Twit");
    console.WriteLn(" --> All.");
  }
  console.Flush();
  size_t new_frames = terminal.frames.size() - frames;
  EXPECT_LE(new_frames, static_cast<size_t>(kLines / 15 + 1));
  // A frame holds at most the window's rows, each placed once, and the cursor.
  size_t bound = 7 * (8 + 66) + 8;
  for (size_t i = frames; i < terminal.frames.size(); ++i)
    EXPECT_LE(terminal.frames[i].size(), bound) << i;
  EXPECT_LE(terminal.sent.size() - sent, new_frames * bound);
}

TEST_F(RendererTest, AFailingTerminalTurnsTheConsoleHeadless) {
  terminal.fail_after_writes = terminal.writes + 1;
  console.Write("shown");
  console.Flush();
  EXPECT_FALSE(renderer.headless());
  int writes = terminal.writes;
  console.WriteLn(" not shown");
  console.Flush();  // this write fails
  EXPECT_TRUE(renderer.headless());
  // The run goes on; the model keeps every write; nothing more is tried.
  terminal.fail_after_writes = -1;
  for (int i = 0; i < 100; ++i) {
    clock.now_ms += 20;
    console.WriteLn("line " + std::to_string(i));
  }
  console.Delay(5);
  EXPECT_FALSE(console.FinalBreakCheck());
  console.Release();
  EXPECT_EQ(terminal.writes, writes);
  EXPECT_EQ(console.screen().Row(24).substr(0, 8), "line 99 ");
  EXPECT_EQ(console.WhereY(), 25);
}

TEST(RendererSizeTest, ATerminalOfAnotherSizeShowsTheTopLeftCorner) {
  struct Case {
    int cols, rows;
  };
  const Case cases[] = {{40, 10}, {80, 24}, {79, 25}, {1, 1}, {132, 50}, {80, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows);
    FixedClock clock;
    ManualBreak brk;
    FrameTerminal terminal;
    terminal.cols = c.cols;
    terminal.rows = c.rows;
    Renderer renderer(terminal);
    Console console(clock, brk, &renderer);
    console.SetUp();
    console.ClrScr();
    // Every row full, then scrolled, ending at the bottom-right corner.
    for (int row = 1; row <= 26; ++row)
      console.Write(std::string(80, static_cast<char>('A' + row % 26)));
    console.GotoXY(80, 25);
    console.Release();
    StrictTerminal strict(c.cols, c.rows);
    for (const std::string& frame : terminal.frames) strict.Feed(frame);
    EXPECT_EQ(strict.errors, std::vector<std::string>{});
    EXPECT_EQ(strict.Mismatch(console.screen()), "");
    EXPECT_EQ(strict.col, std::min(c.cols, 80));
    EXPECT_EQ(strict.row, std::min(c.rows, 25));
    EXPECT_TRUE(strict.autowrap);
    EXPECT_EQ(strict.blink_offs, 1);
    // Nothing beyond the screen's 80 x 25 on a larger terminal.
    for (int r = 1; r <= c.rows; ++r)
      for (int col = 1; col <= c.cols; ++col)
        if (r > 25 || col > 80) {
          EXPECT_EQ(strict.cells[static_cast<size_t>((r - 1) * c.cols + (col - 1))], " ");
        }
  }
}

TEST(RendererSizeTest, AResizedTerminalIsDrawnAgain) {
  FixedClock clock;
  ManualBreak brk;
  FrameTerminal terminal;
  Renderer renderer(terminal);
  Console console(clock, brk, &renderer);
  console.SetUp();
  console.ClrScr();
  for (int row = 1; row <= 24; ++row)
    console.WriteLn(std::string(60, static_cast<char>('a' + row)));
  console.Flush();
  StrictTerminal small(30, 8);
  small.autowrap = false;
  terminal.cols = 30;
  terminal.rows = 8;
  size_t first = terminal.frames.size();
  console.Flush();  // nothing changed in the model, but the terminal did
  ASSERT_EQ(terminal.frames.size(), first + 1);
  EXPECT_EQ(terminal.frames.back().substr(0, 7), "\x1b[H\x1b[2J");
  small.Feed(terminal.frames.back());
  EXPECT_EQ(small.errors, std::vector<std::string>{});
  EXPECT_EQ(small.Mismatch(console.screen()), "");
  EXPECT_EQ(renderer.cols(), 30);
  EXPECT_EQ(renderer.rows(), 8);

  StrictTerminal large(100, 30);
  large.autowrap = false;
  terminal.cols = 100;
  terminal.rows = 30;
  first = terminal.frames.size();
  console.Release();
  for (size_t i = first; i < terminal.frames.size(); ++i) large.Feed(terminal.frames[i]);
  EXPECT_EQ(large.errors, std::vector<std::string>{});
  EXPECT_EQ(large.Mismatch(console.screen()), "");
}

// A frame that pacing holds back is never left waiting: the console asks
// for a wake-up when the frame falls due, and the wake-up (which the
// run-time passes on also in the middle of a blocked file operation)
// draws it.
TEST_F(RendererTest, AHeldBackFrameIsDrawnByTheWakeUp) {
  clock.now_ms = 4;
  const size_t frames = terminal.frames.size();
  console.WriteLn(" \xFE Reading the TWITSWAT.LST control file. ");
  EXPECT_EQ(terminal.frames.size(), frames) << "held back: the last frame was 4 ms ago";
  EXPECT_EQ(clock.wake_requests, std::vector<int>{11}) << "a wake-up for the rest of the 15 ms";
  console.Write("more");  // still held back; one wake-up is enough
  EXPECT_EQ(clock.wake_requests.size(), 1u);
  clock.now_ms = 15;  // when the wake-up comes
  console.WhileWaiting();
  ASSERT_EQ(terminal.frames.size(), frames + 1);
  EXPECT_NE(terminal.frames.back().find("Reading the TWITSWAT.LST"), std::string::npos);
  EXPECT_EQ(terminal.frames.back().substr(terminal.frames.back().size() - 6), "\x1b[2;5H");
  console.WhileWaiting();  // nothing new: nothing sent
  EXPECT_EQ(terminal.frames.size(), frames + 1);
  console.Release();
  const size_t released = terminal.frames.size();
  terminal.picture_lost = true;  // a continue, which would redraw it all
  console.WhileWaiting();
  EXPECT_EQ(terminal.frames.size(), released)
      << "no wake-up reaches a console that gave the terminal back";
}

// An operation that may wait where no signal reaches the program (an open,
// a sync) has the held-back frame drawn first; with nothing held back it
// sends nothing.
TEST_F(RendererTest, AHeldBackFrameIsDrawnBeforeAnOperationThatMayWait) {
  clock.now_ms = 4;
  const size_t frames = terminal.frames.size();
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  EXPECT_EQ(terminal.frames.size(), frames);
  console.BeforeWaiting();
  ASSERT_EQ(terminal.frames.size(), frames + 1);
  EXPECT_NE(terminal.frames.back().find("Scanning"), std::string::npos);
  console.BeforeWaiting();
  EXPECT_EQ(terminal.frames.size(), frames + 1);
}

// A wake-up that comes before the frame is due (a write drew a frame since
// it was asked for) draws nothing yet and asks for another: frames stay one
// per 15 ms however the wake-ups fall.
TEST_F(RendererTest, AnEarlyWakeUpWaitsForTheFrameToFallDue) {
  clock.now_ms = 20;
  console.Write("abc");  // drawn: the last frame was 20 ms ago
  const size_t frames = terminal.frames.size();
  clock.now_ms = 21;
  console.Write("def");  // held
  clock.wake_requests.clear();
  console.WhileWaiting();
  EXPECT_EQ(terminal.frames.size(), frames) << "1 ms after the last frame";
  EXPECT_EQ(clock.wake_requests, std::vector<int>{14});
  clock.now_ms = 35;
  console.WhileWaiting();
  ASSERT_EQ(terminal.frames.size(), frames + 1);
  EXPECT_NE(terminal.frames.back().find("def"), std::string::npos);
}

// A block read, which a scan makes over and over, draws a held frame only
// once it has been held for the whole 15 ms; before that the wake-up is
// left to draw it. However the reads fall among the hits, frames stay one
// per 15 ms.
TEST_F(RendererTest, ABlockReadDrawsAFrameOnlyOnceItWasHeld15Ms) {
  // The open and the first read of the file, once per file, draw what is
  // held.
  const size_t at_start = terminal.frames.size();
  clock.now_ms = 2;
  console.WriteLn(" \xFE Scanning 'MSGHDR.BBS'... ");
  console.BeforeWaiting();
  console.WriteLn();
  console.BeforeReading();
  ASSERT_EQ(terminal.frames.size(), at_start + 2) << "the open's and the first read's";
  clock.now_ms = 4;
  clock.wake_requests.clear();
  const size_t frames = terminal.frames.size();
  console.WriteLn(" Msg: 1 From: Twit --> All.");
  EXPECT_EQ(clock.wake_requests, std::vector<int>{13});
  console.BeforeReading();
  EXPECT_EQ(terminal.frames.size(), frames) << "held 2 ms: left to the wake-up";
  clock.now_ms = 16;
  console.BeforeReading();
  EXPECT_EQ(terminal.frames.size(), frames) << "held 14 ms";
  clock.now_ms = 17;
  console.BeforeReading();
  ASSERT_EQ(terminal.frames.size(), frames + 1) << "held 15 ms: drawn before the read";
  EXPECT_NE(terminal.frames.back().find("Msg: 1"), std::string::npos);
  // A scan's pattern: a hit every 0.1 ms, a block read after every hit,
  // for 300 ms; at most one frame per 15 ms.
  for (int tick = 0; tick < 3000; ++tick) {
    clock.now_ms = 17 + tick / 10;
    console.WriteLn(" Msg: " + std::to_string(tick) + " From: Twit --> All.");
    console.BeforeReading();
  }
  EXPECT_LE(terminal.frames.size() - (frames + 1), 300u / 15 + 1);
  EXPECT_GE(terminal.frames.size() - (frames + 1), 300u / 15 - 1);
}

// Without a terminal, a delay does not wait: nobody would see the pause.
TEST(ConsoleDelayTest, OnlyAConsoleWithATerminalWaits) {
  FixedClock clock;
  ManualBreak brk;
  Console headless(clock, brk, nullptr);
  headless.SetUp();
  headless.Delay(1);
  headless.Delay(40);
  EXPECT_TRUE(clock.sleeps.empty());
  FrameTerminal terminal;
  Renderer renderer(terminal);
  Console drawn(clock, brk, &renderer);
  drawn.SetUp();
  drawn.Delay(1);
  drawn.Delay(40);
  EXPECT_EQ(clock.sleeps, (std::vector<int>{1, 40}));
}

// A terminal continued after a suspension may show what the shell wrote,
// with autowrap on again (the suspension gave it back): the next frame in
// the foreground turns autowrap off, blanks the terminal and draws every
// cell again. Continued in the background, nothing is drawn, nor sent at
// the end, until the program is in the foreground again.
TEST(RendererContinueTest, AContinuedTerminalIsDrawnAgainWholeWithAutowrapOff) {
  enum class Continued { kInTheForeground, kInTheBackgroundThenForeground, kEndedInTheBackground };
  for (const Continued c : {Continued::kInTheForeground, Continued::kInTheBackgroundThenForeground,
                            Continued::kEndedInTheBackground}) {
    SCOPED_TRACE(static_cast<int>(c));
    FixedClock clock;
    ManualBreak brk;
    FrameTerminal terminal;
    Renderer renderer(terminal);
    Console console(clock, brk, &renderer);
    console.SetUp();
    console.Write("abc");
    console.Flush();
    const size_t frames = terminal.frames.size();
    terminal.picture_lost = true;
    terminal.autowrap_noted_on = true;  // as the suspension left it
    terminal.in_background = c != Continued::kInTheForeground;
    console.WhileWaiting();  // the wake-up the continue gives
    if (c == Continued::kEndedInTheBackground) {
      console.Release();
      EXPECT_EQ(terminal.frames.size(), frames) << "the shell's terminal was written on";
      EXPECT_TRUE(terminal.echo);
      continue;
    }
    std::string repaint = "\x1b[?7l\x1b[H\x1b[2J\x1b[1;1Habc\x1b[1;4H";
    if (c == Continued::kInTheBackgroundThenForeground) {
      console.Write("de");  // the run goes on in the background
      console.Flush();
      repaint = "\x1b[?7l\x1b[H\x1b[2J\x1b[1;1Habcde\x1b[1;6H";
      EXPECT_EQ(terminal.frames.size(), frames) << "drawn in the background";
      terminal.in_background = false;
      console.WhileWaiting();  // the continue that brings it to the foreground
    }
    ASSERT_EQ(terminal.frames.size(), frames + 1);
    EXPECT_EQ(terminal.frames.back(), repaint);
    EXPECT_FALSE(terminal.autowrap_noted_on);
  }
}

// Any change of the terminal's real size is a resize, also one that the
// cut to 80 by 25 hides: 132x50 to 80x25 redraws the whole screen.
TEST(RendererSizeTest, AResizeBeyond80By25IsAResizeToo) {
  FixedClock clock;
  ManualBreak brk;
  FrameTerminal terminal;
  terminal.cols = 132;
  terminal.rows = 50;
  Renderer renderer(terminal);
  Console console(clock, brk, &renderer);
  console.SetUp();
  console.Write("abc");
  console.Flush();
  for (const auto& size : {std::pair{80, 25}, std::pair{100, 40}}) {
    terminal.cols = size.first;
    terminal.rows = size.second;
    const size_t frames = terminal.frames.size();
    console.WhileWaiting();  // the wake-up a resize gives
    ASSERT_EQ(terminal.frames.size(), frames + 1) << size.first << "x" << size.second;
    EXPECT_EQ(terminal.frames.back(), "\x1b[H\x1b[2J\x1b[1;1Habc\x1b[1;4H");
  }
}

}  // namespace
}  // namespace twitswat
