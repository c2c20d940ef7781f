#include "ui/qt/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace ui::qt {

namespace {

// a*b/c rounded to the nearest whole number, as the dialog manager scales.
int mulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : -((-p + half) / c));
}

QString defaultSansFamily() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(); }

}  // namespace

QFont mapFont(const std::string& face, int points) {
    if (points <= 0) points = 8;
    const QString name = QString::fromStdString(face);
    QFont font(defaultSansFamily());
    font.setPointSize(points);
    if (name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) {
        font.setBold(true);
        return font;
    }
    if (name.isEmpty() || name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0)
        return font;
    // A face the desktop really has is used as named; anything else falls
    // back to the default sans rather than to whatever fontconfig guesses.
    QFont named(name);
    named.setPointSize(points);
    if (QFontInfo(named).family().compare(name, Qt::CaseInsensitive) == 0) return named;
    return font;
}

QFont surfaceFont() { return mapFont("System", 12); }

BaseUnits baseUnits(const QFont& font) {
    QFontMetrics fm(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    BaseUnits u;
    u.cx = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    u.cy = fm.height();
    if (u.cx < 1) u.cx = 1;
    if (u.cy < 1) u.cy = 1;
    return u;
}

int mapX(const BaseUnits& u, int du) { return mulDiv(du, u.cx, 4); }
int mapY(const BaseUnits& u, int du) { return mulDiv(du, u.cy, 8); }

QRect mapDialogRect(const BaseUnits& u, int x, int y, int w, int h) {
    const int left = mapX(u, x), top = mapY(u, y);
    const int right = mapX(u, x + w), bottom = mapY(u, y + h);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace ui::qt
