// The program icon (icon resource 128), drawn rather than loaded so that the
// programs need no image files beside them.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace ui::qt {

QPixmap programPixmap(int size);
QIcon programIcon();

}  // namespace ui::qt
