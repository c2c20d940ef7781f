// Fonts of the dialog resources and the dialog units measured with them.
#pragma once

#include <QFont>
#include <QRect>
#include <string>

namespace ui::qt {

// The desktop font that stands for a resource font. "MS Sans Serif" and the
// other faces the desktop lacks become its default sans face at the given
// size; "System" is that face in bold, as the original system font is.
QFont mapFont(const std::string& face, int points);

// The font a drawing surface starts with before a window chooses its own
// into it: the system font at its usual 12 points.
QFont surfaceFont();

// Dialog base units of a font: the average width of the Latin letters
// (rounded as the dialog manager does) and the line height, in pixels.
struct BaseUnits {
    int cx = 6;
    int cy = 13;
};
BaseUnits baseUnits(const QFont& font);

// Maps a rectangle in dialog units to pixels. Each edge is mapped on its own,
// so that controls which touch in dialog units touch on the screen.
QRect mapDialogRect(const BaseUnits& u, int x, int y, int w, int h);
int mapX(const BaseUnits& u, int du);
int mapY(const BaseUnits& u, int du);

}  // namespace ui::qt
