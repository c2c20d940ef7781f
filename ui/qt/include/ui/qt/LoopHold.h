// A window outlives the loops it runs. A menu, a chooser or a box opened
// from a window runs an event loop of its own inside one of the window's
// handlers (a key or a click on the menu); in that loop the window may be
// ended (a worker's box answered by type-ahead, its owner closed). Deleting
// it there would delete the menu whose handler is still on the stack. A
// LoopHold keeps a window and every window it belongs to alive while such a
// loop runs; disposeWhenIdle hides a window and deletes it once no hold is
// left.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace ui::qt {

class LoopHold {
public:
    explicit LoopHold(QWidget* w);
    ~LoopHold();
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;

private:
    std::vector<QPointer<QWidget>> held_;
};

// Hides w and deletes it (deleteLater) now, or when the last hold on it goes.
void disposeWhenIdle(QWidget* w);

}  // namespace ui::qt
