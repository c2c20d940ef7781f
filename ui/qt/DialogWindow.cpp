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
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QValidator>

#include "ui/qt/ProgramIcon.h"

namespace ui::qt {

QString staticText(const std::string& text) {
    QString out;
    const QString in = QString::fromStdString(text);
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&')) {
            if (i + 1 < in.size() && in[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += in[i];
    }
    return out;
}

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Keeps a field within its limit in UTF-8 bytes, the measure the dialog keeps
// its value in, so that the field shows what the dialog keeps. What does not
// fit is taken off what was just typed or pasted (the characters before the
// cursor), as the field's own length limit does for plain ASCII.
class Utf8ByteLimit : public QValidator {
public:
    Utf8ByteLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    State validate(QString& input, int& pos) const override {
        while (input.toUtf8().size() > limit_) {
            const qsizetype at = pos > 0 ? pos : input.size();
            const qsizetype n = at > 1 && input[at - 1].isLowSurrogate() && input[at - 2].isHighSurrogate() ? 2 : 1;
            input.remove(at - n, n);
            if (pos > 0) pos -= static_cast<int>(n);
        }
        return Acceptable;
    }

private:
    int limit_;
};

bool focusable(ControlKind k) {
    return k != ControlKind::Static && k != ControlKind::Group && k != ControlKind::Icon && k != ControlKind::Progress;
}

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
            if (focusable(c->kind)) chain.push_back(w);
    }
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

    for (const auto& entry : byId_) apply(entry.first);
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
    const QRect r = mapDialogRect(units_, c.x, c.y, c.w, c.h);
    const std::string& text = dlg_.control(id).text;
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* b = new QPushButton(qs(text), this);
        b->setAutoDefault(true);
        if (c.kind == ControlKind::DefaultButton) b->setDefault(true);
        if (c.style & kLeftText) b->setStyleSheet(QStringLiteral("text-align:left; padding-left:4px"));
        if (c.id != kNoId)
            connect(b, &QPushButton::clicked, this, [this, id] {
                if (detached_ || dlg_.isEnding()) return;
                dlg_.operatorClicked(id);
                afterOperator(id);
            });
        w = b;
        break;
    }
    case ControlKind::CheckBox: {
        auto* b = new QCheckBox(qs(text), this);
        if (c.id != kNoId)
            connect(b, &QCheckBox::clicked, this, [this, id] {
                if (detached_ || dlg_.isEnding()) return;
                dlg_.operatorClicked(id);
                afterOperator(id);
            });
        w = b;
        break;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(qs(text), this);
        e->setReadOnly(c.style & kReadOnly);
        if (c.limit > 0) {
            e->setMaxLength(c.limit);
            e->setValidator(new Utf8ByteLimit(c.limit, e));
        }
        if (c.style & kReadOnly) {
            // A read-only field shows the window's colour, as a dialog's does.
            QPalette pal = e->palette();
            pal.setColor(QPalette::Base, pal.color(QPalette::Window));
            e->setPalette(pal);
        }
        if (c.id != kNoId)
            connect(e, &QLineEdit::textEdited, this, [this, id](const QString& t) {
                if (detached_) return;
                dlg_.operatorTyped(id, t.toStdString());
                afterOperator(id);
            });
        w = e;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment((c.style & kCenter) ? (Qt::AlignHCenter | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
        l->setText(staticText(text));
        w = l;
        break;
    }
    case ControlKind::Group: {
        auto* g = new QGroupBox(qs(text), this);
        g->setFocusPolicy(Qt::NoFocus);
        w = g;
        break;
    }
    case ControlKind::ListBox: {
        auto* l = new QListWidget(this);
        if (c.id != kNoId)
            connect(l, &QListWidget::currentRowChanged, this, [this, id](int row) {
                if (detached_) return;
                dlg_.operatorSelected(id, row);
                afterOperator(id);
            });
        w = l;
        break;
    }
    case ControlKind::DropList: {
        auto* cb = new QComboBox(this);
        cb->setEditable(false);
        if (c.id != kNoId)
            connect(cb, &QComboBox::activated, this, [this, id](int index) {
                if (detached_) return;
                dlg_.operatorSelected(id, index);
                afterOperator(id);
            });
        w = cb;
        break;
    }
    case ControlKind::Progress: {
        auto* p = new QProgressBar(this);
        p->setTextVisible(false);
        w = p;
        break;
    }
    case ControlKind::Icon: {
        auto* l = new QLabel(this);
        l->setPixmap(programPixmap(32));
        w = l;
        break;
    }
    }
    w->setFont(font_);
    QRect g = r;
    if (c.kind == ControlKind::DropList) {
        // The resource height of a drop-down list includes its open list; the
        // closed box is as high as its font makes it.
        auto* cb = static_cast<QComboBox*>(w);
        const int boxH = cb->sizeHint().height();
        const int itemH = QFontMetrics(font_).height() + 2;
        cb->setMaxVisibleItems(std::max(3, (r.height() - boxH) / std::max(1, itemH)));
        g.setHeight(boxH);
    } else if (c.kind == ControlKind::Icon) {
        g.setSize(QSize(32, 32));
    }
    w->setGeometry(g);
    if (focusable(c.kind) && usesTabStops() && !(c.style & kTabStop)) w->setFocusPolicy(Qt::ClickFocus);
    if (!focusable(c.kind)) w->setFocusPolicy(Qt::NoFocus);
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
    const QString text = qs(s.text);
    if (w->isEnabled() != s.enabled) w->setEnabled(s.enabled);
    const QFont f = s.fontFace.empty() && s.fontPoints == 0
                        ? font_
                        : mapFont(s.fontFace.empty() ? dlg_.resource().fontFace : s.fontFace,
                                  s.fontPoints > 0 ? s.fontPoints : dlg_.resource().fontPoints);
    if (w->font() != f) w->setFont(f);
    switch (s.res.kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* b = static_cast<QPushButton*>(w);
        if (b->text() != text) b->setText(text);
        break;
    }
    case ControlKind::CheckBox: {
        auto* b = static_cast<QCheckBox*>(w);
        QSignalBlocker block(b);
        if (b->text() != text) b->setText(text);
        if (b->isChecked() != s.checked) b->setChecked(s.checked);
        break;
    }
    case ControlKind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        if (e->text() != text) {
            QSignalBlocker block(e);
            e->setText(text);
        }
        break;
    }
    case ControlKind::Static: {
        auto* l = static_cast<QLabel*>(w);
        const QString shown = staticText(s.text);
        if (l->text() != shown) l->setText(shown);
        // Lines break between words only; a path or name without a blank
        // is clipped at the edge rather than broken at its backslashes.
        const bool wrap = shown.contains(QLatin1Char(' '));
        if (l->wordWrap() != wrap) l->setWordWrap(wrap);
        break;
    }
    case ControlKind::Group: {
        auto* g = static_cast<QGroupBox*>(w);
        if (g->title() != text) g->setTitle(text);
        break;
    }
    case ControlKind::ListBox: {
        auto* l = static_cast<QListWidget*>(w);
        QSignalBlocker block(l);
        bool same = l->count() == static_cast<int>(s.items.size());
        for (int i = 0; same && i < l->count(); ++i) same = l->item(i)->text() == qs(s.items[i]);
        if (!same) {
            l->clear();
            for (const std::string& item : s.items) l->addItem(qs(item));
        }
        if (l->currentRow() != s.selection) l->setCurrentRow(s.selection);
        break;
    }
    case ControlKind::DropList: {
        auto* cb = static_cast<QComboBox*>(w);
        QSignalBlocker block(cb);
        bool same = cb->count() == static_cast<int>(s.items.size());
        for (int i = 0; same && i < cb->count(); ++i) same = cb->itemText(i) == qs(s.items[i]);
        if (!same) {
            cb->clear();
            for (const std::string& item : s.items) cb->addItem(qs(item));
        }
        if (cb->currentIndex() != s.selection) cb->setCurrentIndex(s.selection);
        break;
    }
    case ControlKind::Progress: {
        auto* p = static_cast<QProgressBar*>(w);
        const int low = std::min(s.rangeLow, s.rangeHigh), high = std::max(s.rangeLow, s.rangeHigh);
        if (p->minimum() != low || p->maximum() != high) p->setRange(low, high);
        const int pos = std::clamp(s.pos, low, high);
        if (p->value() != pos) p->setValue(pos);
        break;
    }
    case ControlKind::Icon: break;
    }
}

void DialogWindow::afterOperator(int id) {
    // The handler may have left the model different from what the widget
    // shows (a check box that refused its toggle, a field it emptied).
    apply(id);
}

void DialogWindow::controlChanged(int id) { apply(id); }

void DialogWindow::focusChanged() { applyFocus(false); }

void DialogWindow::captionChanged() { setWindowTitle(qs(dlg_.caption())); }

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
    dlg_.onCommand(IDCANCEL);
}

void DialogWindow::enterCommand() {
    if (detached_ || dlg_.isEnding()) return;
    const int id = defaultId_ != kNoId ? defaultId_ : static_cast<int>(IDOK);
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
    if ((e->key() == Qt::Key_Space && e->modifiers() == Qt::AltModifier) ||
        (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
        showWindowMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    QDialog::keyPressEvent(e);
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

void DialogWindow::showWindowMenu(const QPoint& globalPos) {
    QMenu menu(this);
    menu.setFont(font_);
    QAction* close = menu.addAction(QStringLiteral("&Close"));
    QAction* details = nullptr;
    if (!dlg_.detailText().empty()) details = menu.addAction(QStringLiteral("Show &Details..."));
    addMediaItems(menu, this);
    QAction* about = nullptr;
    if (!dlg_.aboutMenuText().empty()) {
        menu.addSeparator();
        about = menu.addAction(qs(dlg_.aboutMenuText()));
    }
    QAction* chosen = menu.exec(globalPos);
    if (!chosen || detached_ || dlg_.isEnding()) return;
    if (chosen == close)
        cancelCommand();
    else if (chosen == details)
        QMessageBox::information(this, windowTitle(), qs(dlg_.detailText()));
    else if (chosen == about)
        dlg_.onSysCommand(kAboutCommand);
}

}  // namespace ui::qt
