// For the screen's tests: boards whose runs exercise the frame and the
// output window (message header files built byte by byte from the record
// layout), and pictures of the screen written with the glyphs it shows.
#ifndef TWITSWAT_TESTING_SCREEN_PICTURES_H_
#define TWITSWAT_TESTING_SCREEN_PICTURES_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/console/renderer.h"
#include "testing/headers.h"

namespace twitswat {
namespace screen_fixture {

using msgbase_fixture::Header;

// What a board directory holds for one run.
struct Board {
  std::string list;     // TWITSWAT.LST
  std::string headers;  // MSGHDR.BBS
};

// Two listed callers, two of three headers theirs: the window takes eleven
// lines, so the summary scrolls the first of them out.
inline Board NormalBoard() {
  return {"Twit One\r\nTwit Two\r\n", Header(1, "Sysop", "All") + Header(2, "Twit One", "All") +
                                          Header(3, "Twit Two", "Sysop")};
}

// Nine hits whose message lines are longer than the window is wide, among
// headers of callers who are not listed.
inline constexpr std::string_view kLongTwit = "Bartholomew Quigglesworth-Fairbanks";  // 35
inline constexpr std::string_view kLongTwitToo = "Hieronymus Anastasius Throckmorton";
inline Board LongHitsBoard() {
  Board b{std::string(kLongTwit) + "\r\n" + std::string(kLongTwitToo) + "\r\n", ""};
  for (int16_t n = 1; n <= 9; ++n) {
    b.headers += Header(static_cast<int16_t>(100 + n), "Sysop", "All");
    b.headers += Header(static_cast<int16_t>(200 + n), n % 2 ? kLongTwit : kLongTwitToo,
                        "All Members of the Echo Council");
  }
  return b;
}

inline Board NoHitsBoard() {
  return {"Nobody At All\r\n", Header(1, "Sysop", "All") + Header(2, "Nobody at all", "Sysop")};
}

// The second name is listed again further down.
inline Board DuplicateBoard() {
  return {"Twit One\r\nTwit Two\r\nTwit Three\r\nTwit Two\r\n", Header(1, "Twit One", "All")};
}

// Sender and addressee names holding terminal control sequences and other
// control bytes (CR and Ctrl-Z cannot be in a listed name). The last hit
// holds them all and stays in view after the summary.
inline constexpr std::string_view kRedTwit = "\x1b[31mRed\x1b[0m";
inline constexpr std::string_view kControlTwit =
    "\x1b[2J\x1b]0;x\x07"
    "Bell\tTab\x08\x7F\xFF!";  // clears, titles, rings, tabs, backs
inline constexpr std::string_view kControlAddressee =
    "\x1b[H\x1b"
    "c\x1b[?7hAll";
inline Board ControlBytesBoard() {
  return {std::string(kRedTwit) + "\r\n" + std::string(kControlTwit) + "\r\n",
          Header(1, kRedTwit, "Sysop\x1b[?7h") + Header(2, "Sysop", "All") +
              Header(3, kControlTwit, kControlAddressee)};
}

// A caller's name that would, obeyed, back over itself to show another
// ("Joe Troll", nine backspaces, "Nice Lady"), and an addressee with a line
// end, a tab, a bell and a screen-clearing sequence in it.
inline constexpr std::string_view kBackspacingTwit = "Joe Troll\b\b\b\b\b\b\b\b\bNice Lady";
inline constexpr std::string_view kMovingAddressee = "Sys\r\nop\t\x07\x1b[2J";
inline Board HostileNamesBoard() {
  return {std::string(kBackspacingTwit) + "\r\n",
          Header(1, "Sysop", "All") + Header(2, kBackspacingTwit, kMovingAddressee)};
}

// A picture row written with the glyphs the screen uses, as code page 437.
inline std::string Cp437(std::string_view utf8) {
  static const std::array<std::pair<std::string_view, char>, 17> kGlyphs = {{
      {"─", '\xC4'},
      {"▒", '\xB1'},
      {"░", '\xB0'},
      {"┌", '\xDA'},
      {"┐", '\xBF'},
      {"└", '\xC0'},
      {"┘", '\xD9'},
      {"│", '\xB3'},
      {"■", '\xFE'},
      {"∙", '\xF9'},
      {"·", '\xFA'},
      // the control bytes of callers' names
      {"◘", '\x08'},
      {"○", '\x09'},
      {"◙", '\x0A'},
      {"♪", '\x0D'},
      {"•", '\x07'},
      {"←", '\x1B'},
  }};
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    bool known = false;
    for (const auto& [glyph, byte] : kGlyphs) {
      if (utf8.substr(i, glyph.size()) == glyph) {
        out += byte;
        i += glyph.size();
        known = true;
        break;
      }
    }
    if (!known) {
      ADD_FAILURE() << "picture holds a glyph the screen does not use, at byte " << i;
      return out;
    }
  }
  return out;
}

// A row of the model as UTF-8, for readable failures.
inline std::string Utf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += Cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

using Picture = std::array<std::string_view, ScreenModel::kRows>;

// The screen as the frame leaves it with nothing written in the box: the
// title, the shaded background, the empty box with its shadow, the rule
// and an empty last row. A test's picture is this with the rows that
// differ drawn over it (Over).
inline constexpr Picture kBackground = {
    "        RA-TWITSWAT ∙ RemoteAccess Message Base Filter ∙ Version 2.00a          ",
    "        Marks as deleted every message sent by a caller listed in TWITSWAT.LST  ",
    "────────────────────────────────────────────────────────────────────────────────",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒┌────RA-TWITSWAT───────────────────────────────Brambleworthy─Software──┐▒▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒│                                                                      │░▒▒▒▒",
    "▒▒▒└──────────────────────────────────────────────────────────────────────┘░▒▒▒▒",
    "▒▒▒▒░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "────────────────────────────────────────────────────────────────────────────────",
    "                                                                                ",
};

// `base` with `rows` drawn over it: each its row number (from 1) and its
// 80 characters.
inline Picture Over(Picture base, std::initializer_list<std::pair<int, std::string_view>> rows) {
  for (const auto& [row, text] : rows) base.at(static_cast<size_t>(row - 1)) = text;
  return base;
}

// The whole screen equals the picture, row by row.
inline void ExpectScreen(const ScreenModel& screen, const Picture& picture) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    const std::string want = Cp437(picture[static_cast<size_t>(row - 1)]);
    ASSERT_EQ(want.size(), static_cast<size_t>(ScreenModel::kCols))
        << "picture row " << row << " is not 80 characters wide";
    EXPECT_TRUE(screen.Row(row) == want) << "row " << row << "\n  shows: " << Utf8(screen.Row(row))
                                         << "\n  wants: " << picture[static_cast<size_t>(row - 1)];
  }
}

}  // namespace screen_fixture
}  // namespace twitswat

#endif  // TWITSWAT_TESTING_SCREEN_PICTURES_H_
