#include "ui/qt/DialogWindow.h"
#include "ui/qt/MediaMenu.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include "ui/qt/LoopHold.h"
#include "ui/qt/ProgramIcon.h"

namespace ui::qt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DialogWindow::DialogWindow(Dialog& dlg, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint |
                          (dlg.resource().systemModal ? Qt::WindowStaysOnTopHint : Qt::WindowType(0))),
      dlg_(dlg) {
    const DialogResource& res = dlg.resource();
    font_ = mapFont(res.fontFace, res.fontPoints);
    setFont(font_);
    units_ = baseUnits(font_);
    setWindowTitle(qs(dlg.caption()));
    // The reason behind the window's text: a tooltip over the window, and
    // "Show Details..." in its window menu.
    if (!dlg.detailText().empty()) setToolTip(qs(dlg.detailText()));
    if (res.icon != 0) setWindowIcon(programIcon());
    // A window with an owner blocks only its owner; one without leaves the
    // program's other windows usable, as the framework's rules ask.
    setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    setSizeGripEnabled(false);
    setFixedSize(mapX(units_, res.w), mapY(units_, res.h));

    // Every control of the model, fixed texts and frames included (they are
    // kept under keys below kNoId).
    for (int key : dlg.controlOrder()) {
        const ControlState& state = dlg.control(key);
        QWidget* w = makeWidget(state.res, key);
        widgets_.emplace_back(&state.res, w);
        byId_[key] = w;
        // The window menu's keys are looked at before the control's own.
        w->installEventFilter(this);
        if (state.res.kind == ControlKind::DefaultButton && defaultId_ == kNoId) defaultId_ = key;
    }
    // Group boxes are frames drawn behind the controls they frame, whatever
    // their place in the resource; on top they would swallow the clicks.
    for (auto& [c, w] : widgets_)
        if (c->kind == ControlKind::Group) w->lower();

    // Tab order: the resource's own order, else the control order.
    std::vector<QWidget*> chain;
    if (!res.tabOrder.empty()) {
        for (int id : res.tabOrder)
            if (QWidget* w = control(id)) chain.push_back(w);
    } else {
        for (auto& [c, w] : widgets_)
            if (takesFocus(c->kind)) chain.push_back(w);
    }
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

    for (const auto& entry : byId_) apply(entry.first);

    // A prompt for a medium: a button that inserts one, left of the
    // window's own buttons (an addition to the resource's layout).
    if (const char letter = dlg.offeredMedium()) {
        auto* insert = new QPushButton(QStringLiteral("&Insert into %1:...").arg(QChar(letter)), this);
        insert->setObjectName(QStringLiteral("insertMedium"));
        insert->setFont(font_);
        insert->setAutoDefault(false);
        const QWidget* def = control(defaultId_);
        const int y = def ? def->y() : height() - mapY(units_, 21);
        const QRect r = mapDialogRect(units_, 7, 0, 76, 14);
        insert->setGeometry(r.x(), y, r.width(), def ? def->height() : r.height());
        if (def && insert->geometry().right() >= def->x()) insert->resize(def->x() - r.x() - mapX(units_, 4), insert->height());
        insert->show();
        connect(insert, &QPushButton::clicked, this, [this, letter] {
            if (detached_ || dlg_.isEnding()) return;
            insertFromChooser(this, letter);
        });
    }
}

DialogWindow::~DialogWindow() {
    stopTimers();
    // A window deleted while attached (its owner went first) lets go of its
    // Dialog; after detach() the Dialog may already be gone.
    if (!detached_ && dlg_.peer() == this) dlg_.attachPeer(nullptr);
}

void DialogWindow::ended() {
    stopTimers();
    if (loop_) {
        loop_->quit();
    } else if (onEnded_) {
        // Called from inside endDialog, perhaps in one of this window's own
        // handlers: the window is let go once that has returned.
        auto fn = std::move(onEnded_);
        onEnded_ = nullptr;
        QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection);
    }
}

void DialogWindow::detach() {
    stopTimers();
    detached_ = true;
    loop_ = nullptr;
    onEnded_ = nullptr;
    if (dlg_.peer() == this) dlg_.attachPeer(nullptr);
}

bool DialogWindow::usesTabStops() const {
    for (const ControlResource& c : dlg_.resource().controls)
        if (c.style & kTabStop) return true;
    return false;
}

QWidget* DialogWindow::makeWidget(const ControlResource& c, int id) {
    QWidget* w = makeControlWidget(c, dlg_.control(id).text, font_, units_, usesTabStops(), this);
    if (c.id == kNoId) return w;
    // What the operator does reaches the model, unless the window has let go
    // of it (or, for a button, it is ending). The handler may run loops (a
    // box it asks) in which the window ends: it is deleted after the handler.
    switch (c.kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, id] {
            if (detached_ || dlg_.isEnding()) return;
            LoopHold hold(this);
            dlg_.operatorClicked(id);
            afterOperator(id);
        });
        break;
    case ControlKind::CheckBox:
        connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this, [this, id] {
            if (detached_ || dlg_.isEnding()) return;
            LoopHold hold(this);
            dlg_.operatorClicked(id);
            afterOperator(id);
        });
        break;
    case ControlKind::Edit:
        connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, this, [this, id](const QString& t) {
            if (detached_) return;
            LoopHold hold(this);
            dlg_.operatorTyped(id, t.toStdString());
            afterOperator(id);
        });
        break;
    case ControlKind::ListBox:
        connect(static_cast<QListWidget*>(w), &QListWidget::currentRowChanged, this, [this, id](int row) {
            if (detached_) return;
            LoopHold hold(this);
            dlg_.operatorSelected(id, row);
            afterOperator(id);
        });
        break;
    case ControlKind::DropList:
        connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, id](int index) {
            if (detached_) return;
            LoopHold hold(this);
            dlg_.operatorSelected(id, index);
            afterOperator(id);
        });
        break;
    default: break;
    }
    return w;
}

QWidget* DialogWindow::control(int id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void DialogWindow::apply(int id) {
    if (detached_) return;
    QWidget* w = control(id);
    if (!w || !dlg_.hasControl(id)) return;
    const ControlState& s = dlg_.control(id);
    const QFont f = s.fontFace.empty() && s.fontPoints == 0
                        ? font_
                        : mapFont(s.fontFace.empty() ? dlg_.resource().fontFace : s.fontFace,
                                  s.fontPoints > 0 ? s.fontPoints : dlg_.resource().fontPoints);
    showControl(w, s, f);
}

void DialogWindow::afterOperator(int id) {
    // The handler may have left the model different from what the widget
    // shows (a check box that refused its toggle, a field it emptied).
    apply(id);
}

void DialogWindow::controlChanged(int id) { apply(id); }

void DialogWindow::focusChanged() { applyFocus(false); }

void DialogWindow::captionChanged() { setWindowTitle(qs(dlg_.caption())); }

void DialogWindow::detailChanged() { setToolTip(qs(dlg_.detailText())); }

void DialogWindow::focusDefaultButton() {
    activateWindow();
    if (QWidget* w = control(defaultId_); w && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
}

void DialogWindow::applyFocus(bool opening) {
    const int want = dlg_.focus();
    if (want != kNoId) {
        // Also when opening: a focus set while the window was still hidden
        // does not survive its showing.
        if (QWidget* w = control(want)) w->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!opening) return;
    // The first control that Tab reaches, as a dialog opens.
    for (auto& [c, w] : widgets_) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

Rect DialogWindow::controlRect(int id) const {
    QWidget* w = control(id);
    if (!w) return {};
    const QRect g = w->geometry();
    return Rect{g.x(), g.y(), g.width(), g.height()};
}

void DialogWindow::setControlRect(int id, const Rect& r) {
    if (QWidget* w = control(id)) w->setGeometry(r.x, r.y, std::max(0, r.w), std::max(0, r.h));
}

int DialogWindow::textWidth(int id, const std::string& text) const {
    // The control's drawing surface before anything is chosen into it holds
    // the system font, not the control's own.
    (void)id;
    return QFontMetrics(surfaceFont()).horizontalAdvance(qs(text));
}

bool DialogWindow::textFits(int id, const std::string& text, const std::string& face, int points) const {
    QWidget* w = control(id);
    if (!w) return true;
    // As the label draws it: the font it gets, its mnemonic marks taken out,
    // broken between words when it has a blank (blank lines at the end show
    // nothing).
    QString shown = staticText(text);
    while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (shown.contains(QLatin1Char(' ')) ? Qt::TextWordWrap : 0);
    const QRect need = QFontMetrics(mapFont(face, points)).boundingRect(QRect(0, 0, w->width(), 100000), flags, shown);
    return need.width() <= w->width() && need.height() <= w->height();
}

void DialogWindow::syncTimers() {
    const auto& want = dlg_.timers();
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (!want.count(it->first)) {
            it->second->stop();
            delete it->second;
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [timerId, ms] : want) {
        QTimer*& t = timers_[timerId];
        if (!t) {
            t = new QTimer(this);
            const int tid = timerId;
            connect(t, &QTimer::timeout, this, [this, tid] {
                if (!detached_ && dlg_.hasTimer(tid) && !dlg_.isEnding()) dlg_.onTimer(tid);
            });
        }
        // Like the platform's window timers, none runs faster than every 10 ms.
        const int interval = static_cast<int>(std::clamp<unsigned>(ms, 10u, 0x7fffffffu));
        if (t->interval() != interval || !t->isActive()) t->start(interval);
    }
}

void DialogWindow::stopTimers() {
    for (auto& [timerId, t] : timers_) {
        t->stop();
        delete t;
    }
    timers_.clear();
}

void DialogWindow::cancelCommand() {
    if (detached_ || dlg_.isEnding()) return;
    // A disabled Cancel button takes Esc and the close box with it.
    if (dlg_.hasControl(IDCANCEL) && !dlg_.isEnabled(IDCANCEL)) {
        QApplication::beep();
        return;
    }
    LoopHold hold(this);
    dlg_.onCommand(IDCANCEL);
}

void DialogWindow::enterCommand() {
    if (detached_ || dlg_.isEnding()) return;
    const int id = defaultId_ != kNoId ? defaultId_ : static_cast<int>(IDOK);
    LoopHold hold(this);
    if (dlg_.hasControl(id)) {
        if (!dlg_.isEnabled(id)) return;
        dlg_.operatorClicked(id);
        afterOperator(id);
    } else {
        dlg_.onCommand(IDOK);
    }
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
    const bool noMods = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (noMods && e->key() == Qt::Key_Escape) {
        cancelCommand();
        return;
    }
    if (noMods && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        enterCommand();
        return;
    }
    if (isWindowMenuKey(*e)) {
        showWindowMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    QDialog::keyPressEvent(e);
}

bool DialogWindow::isWindowMenuKey(const QKeyEvent& e) {
    return (e.key() == Qt::Key_Space && e.modifiers() == Qt::AltModifier) ||
           (e.key() == Qt::Key_F10 && e.modifiers() == Qt::ShiftModifier);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* e) {
    // A focused control would take the keys of the window menu for its own
    // first (a button pressed by the Space of Alt+Space).
    if (e->type() == QEvent::KeyPress && isWindowMenuKey(*static_cast<QKeyEvent*>(e))) {
        showWindowMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void DialogWindow::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // The window manager activates a window that is clicked even while a
    // window or box of its own blocks it; the keys would be dropped here and
    // what blocks it would be left without them. They go on to it.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this || !modal->isVisible()) return;
    bool blocksThis = modal->windowModality() == Qt::ApplicationModal;
    for (QWidget* p = modal->parentWidget(); p && !blocksThis; p = p->parentWidget()) blocksThis = p->window() == this;
    if (!blocksThis) return;
    QTimer::singleShot(0, modal, [m = QPointer<QWidget>(modal)] {
        if (!m || !m->isVisible()) return;
        m->raise();
        m->activateWindow();
    });
}

void DialogWindow::closeEvent(QCloseEvent* e) {
    // The close box gives the Cancel command; the window closes when its
    // modal loop has ended, never here.
    e->ignore();
    cancelCommand();
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* e) {
    showWindowMenu(e->reason() == QContextMenuEvent::Mouse ? e->globalPos() : mapToGlobal(QPoint(0, 0)));
}

void DialogWindow::dispose() { disposeWhenIdle(this); }

void DialogWindow::showWindowMenu(const QPoint& globalPos) {
    // The menu and what it opens run loops of their own, in which the window
    // may be ended (a worker's answer) or its owner closed: the menu lives
    // on the heap, and the window is deleted only after the last loop.
    QPointer<DialogWindow> self(this);
    LoopHold hold(this);
    QPointer<QMenu> menu = new QMenu(this);
    menu->setFont(font_);
    QAction* close = menu->addAction(QStringLiteral("&Close"));
    QAction* details = nullptr;
    if (!dlg_.detailText().empty()) details = menu->addAction(QStringLiteral("Show &Details..."));
    addMediaItems(*menu, this);
    QAction* about = nullptr;
    if (!dlg_.aboutMenuText().empty()) {
        menu->addSeparator();
        about = menu->addAction(qs(dlg_.aboutMenuText()));
    }
    QAction* chosen = menu->exec(globalPos);
    if (!self || !menu) return;
    if (chosen && !detached_ && !dlg_.isEnding()) {
        if (chosen == close)
            cancelCommand();
        else if (chosen == details)
            QMessageBox::information(this, windowTitle(), qs(dlg_.detailText()));
        else if (chosen == about)
            dlg_.onSysCommand(kAboutCommand);
    }
    if (self) delete menu.data();
}

}  // namespace ui::qt
