// The full-screen frame the rest of the run is shown in: the shaded
// background opening from the middle of the screen, the box with its drop
// shadow, and the output window inside the box.
#ifndef TWITSWAT_SCREEN_FRAME_H_
#define TWITSWAT_SCREEN_FRAME_H_

namespace twitswat {

class Console;

// Expects the whole screen as window.
void DRAW_BACKGROUND(Console& console);
void DRAW_BOX(Console& console);
// Columns 5 to 70, rows 9 to 15 of the screen.
void OPEN_WINDOW(Console& console);

}  // namespace twitswat

#endif  // TWITSWAT_SCREEN_FRAME_H_
