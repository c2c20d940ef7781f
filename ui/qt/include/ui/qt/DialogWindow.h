// One open window: a QDialog with a widget per control of its resource,
// kept in step with the Dialog's control model in both directions.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/qt/Controls.h"
#include "ui/qt/Fonts.h"

class QEventLoop;
class QMenu;
class QTimer;

namespace ui::qt {

class DialogWindow : public QDialog, public DialogPeer {
public:
    // Builds the widgets of dlg's resource from its control model; the
    // window is a child of parent (the owner's window) when one is given.
    DialogWindow(Dialog& dlg, QWidget* parent);
    ~DialogWindow() override;

    Dialog& dialog() const { return dlg_; }
    // The widget of control id, or nullptr.
    QWidget* control(int id) const;
    // Every widget in resource order, with its resource (ids may repeat as kNoId).
    const std::vector<std::pair<const ControlResource*, QWidget*>>& widgets() const { return widgets_; }
    const BaseUnits& units() const { return units_; }

    // The window menu (right-click, Menu key, Shift+F10, Alt+Space).
    void showWindowMenu(const QPoint& globalPos);
    // Esc, the close box and the window menu's Close: the Cancel command,
    // unless the window's Cancel button is disabled.
    void cancelCommand();
    // Enter outside a push button: the default button's command.
    void enterCommand();

    // Keyboard focus into the model's focus control; when opening without
    // one, into the first tab stop.
    void applyFocus(bool opening);
    // Timers of the model to QTimers.
    void syncTimers();
    void stopTimers();

    // How the window learns that its Dialog ended: the nested modal loop of
    // runModal, or (a window a worker asked for) a call made soon after.
    void setLoop(QEventLoop* loop) { loop_ = loop; }
    QEventLoop* loop() const { return loop_; }
    void setOnEnded(std::function<void()> fn) { onEnded_ = std::move(fn); }
    // endDialog was called: stops the timers and ends the loop or calls onEnded.
    void ended();
    // The Dialog lets go of the window: no more operator input reaches it.
    void detach();
    // Hides the window and deletes it once no loop of its own (its menu and
    // what the menu opened, a handler of the operator's) is running: a
    // window ended from inside its own menu's loop (a worker's prompt
    // answered just before) goes only after that loop has returned.
    void dispose();
    // The keyboard focus to the default button, in the active window (after
    // a medium went in from the window's menu or its Insert button, Enter
    // means OK again).
    void focusDefaultButton();

    // DialogPeer
    void controlChanged(int id) override;
    void captionChanged() override;
    void detailChanged() override;
    void focusChanged() override;
    void timersChanged() override { syncTimers(); }
    Rect controlRect(int id) const override;
    void setControlRect(int id, const Rect& r) override;
    int textWidth(int id, const std::string& text) const override;
    bool textFits(int id, const std::string& text, const std::string& face, int points) const override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void reject() override { cancelCommand(); }
    void accept() override { enterCommand(); }

private:
    // Alt+Space and Shift+F10.
    static bool isWindowMenuKey(const QKeyEvent& e);
    QWidget* makeWidget(const ControlResource& res, int key);
    void apply(int id);
    void afterOperator(int id);
    bool usesTabStops() const;

    Dialog& dlg_;
    QFont font_;
    BaseUnits units_;
    std::vector<std::pair<const ControlResource*, QWidget*>> widgets_;
    std::map<int, QWidget*> byId_;
    std::map<int, QTimer*> timers_;
    int defaultId_ = kNoId;
    QEventLoop* loop_ = nullptr;
    std::function<void()> onEnded_;
    bool detached_ = false;
};

}  // namespace ui::qt
