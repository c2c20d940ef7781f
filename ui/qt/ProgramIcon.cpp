#include "ui/qt/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace ui::qt {

// A monitor with a disc in front of it: the server that builds images from
// installation media. Drawn on a 32-unit grid.
void paintProgramIcon(QPainter& p) {
    // Monitor: bezel, screen, stand.
    p.setPen(QPen(QColor(40, 40, 48), 1));
    p.setBrush(QColor(200, 200, 205));
    p.drawRoundedRect(QRectF(2.5, 3.5, 24, 18), 2, 2);
    QLinearGradient screen(0, 6, 0, 19);
    screen.setColorAt(0, QColor(40, 110, 200));
    screen.setColorAt(1, QColor(10, 40, 120));
    p.setBrush(screen);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(5, 6, 19, 13));
    p.setBrush(QColor(150, 150, 158));
    p.setPen(QPen(QColor(40, 40, 48), 1));
    p.drawRect(QRectF(11.5, 21.5, 6, 3));
    p.drawRoundedRect(QRectF(7.5, 24.5, 14, 3), 1, 1);

    // Lines of text on the screen.
    p.setPen(QPen(QColor(190, 220, 255), 1.2));
    p.drawLine(QPointF(7, 9), QPointF(16, 9));
    p.drawLine(QPointF(7, 12), QPointF(19, 12));
    p.drawLine(QPointF(7, 15), QPointF(13, 15));

    // Disc in the lower right.
    QRadialGradient disc(QPointF(23, 23), 8.5);
    disc.setColorAt(0.0, QColor(255, 255, 255));
    disc.setColorAt(0.5, QColor(215, 225, 240));
    disc.setColorAt(0.8, QColor(235, 210, 240));
    disc.setColorAt(1.0, QColor(190, 200, 215));
    p.setBrush(disc);
    p.setPen(QPen(QColor(70, 70, 90), 1));
    p.drawEllipse(QPointF(23, 23), 8, 8);
    p.setBrush(QColor(200, 200, 205));
    p.drawEllipse(QPointF(23, 23), 2.2, 2.2);
}

QPixmap programPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    paintProgramIcon(p);
    return pm;
}

QIcon programIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64}) icon.addPixmap(programPixmap(s));
    return icon;
}

}  // namespace ui::qt
