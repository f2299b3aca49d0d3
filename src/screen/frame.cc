/*
 * Paints the frame in steps that build on each other: the background fills rows 3 to 24, the box
 * is laid over its middle, and the window is then set inside the box. Positions are whole-screen
 * coordinates, so the window comes last.
 */
#include "screen/frame.h"

#include <cstdint>
#include <string>

#include "platform/console/console.h"

namespace twitswat {
namespace {
constexpr char kLine = '\xC4';         // ─
constexpr char kShade = '\xB1';        // ▒
constexpr char kShadow = '\xB0';       // ░
constexpr char kTopLeft = '\xDA';      // ┌
constexpr char kTopRight = '\xBF';     // ┐
constexpr char kBottomLeft = '\xC0';   // └
constexpr char kBottomRight = '\xD9';  // ┘
constexpr char kSide = '\xB3';         // │

std::string Repeated(size_t n, char c) { return std::string(n, c); }
}  // namespace

void DRAW_BACKGROUND(Console& console) {
  for (uint8_t index = 0; index <= 9; ++index) {
    console.Delay(1);
    // Each pass shades over the lines the pass before drew: index 0 draws them on rows 12 and 15,
    // index 1 shades those rows and draws on 11 and 16.
    console.GotoXY(1, 12 - index);
    console.Write(Repeated(80, kLine));
    console.WriteLn(Repeated(80, kShade));
    console.GotoXY(1, 14 + index);
    console.Write(Repeated(80, kShade));
    console.Write(Repeated(80, kLine));
  }
}

void DRAW_BOX(Console& console) {
  const std::string edge = Repeated(3, kShade);
  console.GotoXY(1, 7);
  // 79 columns, 3 + 1 + 70 + 1 + 1 + 3, as in the rows below; a full 80 would wrap before WriteLn
  // and skip a row.
  console.WriteLn(edge + kTopLeft + Repeated(4, kLine) + "RA-TWITSWAT" + Repeated(31, kLine) +
                  "Brambleworthy" + kLine + "Software" + Repeated(2, kLine) + kTopRight + kShade +
                  edge);
  for (int row = 8; row <= 15; ++row)
    console.WriteLn(edge + kSide + Repeated(70, ' ') + kSide + kShadow + edge);
  console.WriteLn(edge + kBottomLeft + Repeated(70, kLine) + kBottomRight + kShadow + edge);
  console.WriteLn(edge + kShade + Repeated(70, kShadow) + kShadow + kShadow + edge);
}

void OPEN_WINDOW(Console& console) { console.Window(5, 9, 70, 15); }

}  // namespace twitswat
