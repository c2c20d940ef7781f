// The program icon (icon resource 128), drawn rather than loaded so that the
// programs need no image files beside them. The installed icon files are
// drawn by the same code (packaging/make_icons.cpp).
#pragma once

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace ui::qt {

// Draws the icon on a 32 by 32 unit square at the painter's origin.
void paintProgramIcon(QPainter& painter);
QPixmap programPixmap(int size);
QIcon programIcon();

}  // namespace ui::qt
