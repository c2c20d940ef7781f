#include "ui/qt/LoopHold.h"

#include <QVariant>

namespace ui::qt {

namespace {

// Kept on the window itself, so that a window held by two loops (its menu
// and a box's menu over it) counts both.
constexpr const char* kHolds = "vxLoopHolds";
constexpr const char* kDisposed = "vxDisposed";

int holds(const QWidget* w) { return w->property(kHolds).toInt(); }

}  // namespace

LoopHold::LoopHold(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        p->setProperty(kHolds, holds(p) + 1);
        held_.emplace_back(p);
    }
}

LoopHold::~LoopHold() {
    // The innermost first: a window deleted later deletes what is in it.
    for (QPointer<QWidget>& p : held_) {
        if (!p) continue;
        const int left = holds(p) - 1;
        p->setProperty(kHolds, left);
        if (left <= 0 && p->property(kDisposed).toBool()) p->deleteLater();
    }
}

void disposeWhenIdle(QWidget* w) {
    if (!w) return;
    w->hide();
    w->setProperty(kDisposed, true);
    if (holds(w) <= 0) w->deleteLater();
}

}  // namespace ui::qt
