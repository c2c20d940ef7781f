// make_icons DIR: writes the program icon as the desktop's icon theme wants
// it, drawn by the code that draws it in the programs' windows:
//   DIR/48x48/apps/vellox.png, DIR/128x128/apps/vellox.png,
//   DIR/256x256/apps/vellox.png, DIR/scalable/apps/vellox.svg
// The output depends on nothing but the drawing, so that builds repeat.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "ui/qt/ProgramIcon.h"

namespace {

bool writePng(const QString& dir, int size) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
    if (!QDir().mkpath(folder)) return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        ui::qt::paintProgramIcon(p);
    }
    return image.save(folder + QStringLiteral("/vellox.png"), "PNG");
}

bool writeSvg(const QString& dir) {
    const QString folder = dir + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(folder)) return false;
    QSvgGenerator svg;
    svg.setFileName(folder + QStringLiteral("/vellox.svg"));
    svg.setSize(QSize(32, 32));
    svg.setViewBox(QRectF(0, 0, 32, 32));
    svg.setTitle(QStringLiteral("Vellox"));
    svg.setDescription(QStringLiteral("A monitor with a disc in front of it"));
    QPainter p;
    if (!p.begin(&svg)) return false;
    ui::qt::paintProgramIcon(p);
    return p.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons DIR\n");
        return 2;
    }
    // No window is shown; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int size : {48, 128, 256}) {
        if (!writePng(dir, size)) {
            std::fprintf(stderr, "make_icons: cannot write the %d px icon into %s\n", size, argv[1]);
            return 1;
        }
    }
    if (!writeSvg(dir)) {
        std::fprintf(stderr, "make_icons: cannot write the scalable icon into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
