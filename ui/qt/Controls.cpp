// The widgets of a window's controls: each made from its resource, and shown
// as its model is.
#include "ui/qt/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QValidator>
#include <algorithm>

#include "ui/qt/ProgramIcon.h"

namespace ui::qt {

// Drops each lone mnemonic mark and turns a doubled one into a single ampersand: "Save && E&xit"
// becomes "Save & Exit". A mark at the very end has no partner and is dropped too.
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
    // Trims the text in place and then accepts it, so typing is never refused outright. With a
    // limit of 5, three "é" take 6 bytes; the one before the cursor goes and 4 bytes remain. With
    // the cursor at 0 the cut is made at the end of the text instead.
    State validate(QString& input, int& pos) const override {
        while (input.toUtf8().size() > limit_) {
            const qsizetype at = pos > 0 ? pos : input.size();
            // A character outside the basic plane is two UTF-16 units; both go together, since
            // half a pair is not valid text.
            const qsizetype n = at > 1 && input[at - 1].isLowSurrogate() && input[at - 2].isHighSurrogate() ? 2 : 1;
            input.remove(at - n, n);
            if (pos > 0) pos -= static_cast<int>(n);
        }
        return Acceptable;
    }

private:
    int limit_;
};

}  // namespace

// DialogWindow also builds its Tab chain from this when the resource gives no order of its own.
bool takesFocus(ControlKind k) {
    return k != ControlKind::Static && k != ControlKind::Group && k != ControlKind::Icon && k != ControlKind::Progress;
}

// The parent owns the new widget. List items, the check mark and the progress range are not set
// here; showControl fills them in from the model.
QWidget* makeControlWidget(const ControlResource& c, const std::string& text, const QFont& font, const BaseUnits& units,
                           bool usesTabStops, QWidget* parent) {
    const QRect r = mapDialogRect(units, c.x, c.y, c.w, c.h);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* b = new QPushButton(qs(text), parent);
        b->setAutoDefault(true);
        if (c.kind == ControlKind::DefaultButton) b->setDefault(true);
        if (c.style & kLeftText) b->setStyleSheet(QStringLiteral("text-align:left; padding-left:4px"));
        w = b;
        break;
    }
    case ControlKind::CheckBox: w = new QCheckBox(qs(text), parent); break;
    case ControlKind::Edit: {
        auto* e = new QLineEdit(qs(text), parent);
        e->setReadOnly(c.style & kReadOnly);
        if (c.limit > 0) {
            e->setMaxLength(c.limit);
            // setMaxLength counts UTF-16 units, the validator bytes: with a limit of 8, eight "é"
            // pass the first but take 16 bytes, so the validator cuts them to four. The field is
            // the validator's parent and deletes it.
            e->setValidator(new Utf8ByteLimit(c.limit, e));
        }
        if (c.style & kReadOnly) {
            // A read-only field shows the window's colour, as a dialog's does.
            QPalette pal = e->palette();
            pal.setColor(QPalette::Base, pal.color(QPalette::Window));
            e->setPalette(pal);
        }
        w = e;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(parent);
        // Left to detect the format itself, a label could take text with tags in it for rich text.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment((c.style & kCenter) ? (Qt::AlignHCenter | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
        l->setText(staticText(text));
        w = l;
        break;
    }
    case ControlKind::Group: {
        auto* g = new QGroupBox(qs(text), parent);
        g->setFocusPolicy(Qt::NoFocus);
        w = g;
        break;
    }
    case ControlKind::ListBox: w = new QListWidget(parent); break;
    case ControlKind::DropList: {
        auto* cb = new QComboBox(parent);
        cb->setEditable(false);
        w = cb;
        break;
    }
    case ControlKind::Progress: {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        w = p;
        break;
    }
    case ControlKind::Icon: {
        auto* l = new QLabel(parent);
        l->setPixmap(programPixmap(32));
        w = l;
        break;
    }
    }
    // The font must be set before the size hint of a drop-down list is asked for below, as the
    // hint depends on it.
    w->setFont(font);
    QRect g = r;
    if (c.kind == ControlKind::DropList) {
        // The resource height of a drop-down list includes its open list; the
        // closed box is as high as its font makes it.
        auto* cb = static_cast<QComboBox*>(w);
        const int boxH = cb->sizeHint().height();
        const int itemH = QFontMetrics(font).height() + 2;
        // With a resource height of 100, a closed box of 24 and rows of 16, the open list shows
        // (100 - 24) / 16 = 4 rows. It never gets fewer than three.
        cb->setMaxVisibleItems(std::max(3, (r.height() - boxH) / std::max(1, itemH)));
        g.setHeight(boxH);
    } else if (c.kind == ControlKind::Icon) {
        g.setSize(QSize(32, 32));
    }
    w->setGeometry(g);
    // Once any control of the window has the tab stop style, those without it take focus by click
    // only. If none has it, the widgets keep Qt's own policies, so Tab still works.
    if (takesFocus(c.kind) && usesTabStops && !(c.style & kTabStop)) w->setFocusPolicy(Qt::ClickFocus);
    if (!takesFocus(c.kind)) w->setFocusPolicy(Qt::NoFocus);
    return w;
}

// The widget must have been made for the same kind, as the casts are unchecked. Values are
// compared before they are set, so a repeated call leaves an unchanged widget alone.
void showControl(QWidget* w, const ControlState& s, const QFont& f) {
    const QString text = qs(s.text);
    if (w->isEnabled() != s.enabled) w->setEnabled(s.enabled);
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
        // setText moves the cursor to the end, which would disturb an operator typing in the
        // middle, so equal text is left as it is.
        if (e->text() != text) {
            QSignalBlocker block(e);
            e->setText(text);
        }
        break;
    }
    case ControlKind::Static: {
        auto* l = static_cast<QLabel*>(w);
        // The label holds the text without its marks, so the comparison must be with that form.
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
        // DialogWindow reports currentRowChanged to the model as the operator's choice; unblocked,
        // the clearing and selecting below would be reported as well.
        QSignalBlocker block(l);
        bool same = l->count() == static_cast<int>(s.items.size());
        // The counts are compared first, so the index stays within the model's items; the loop
        // stops at the first difference.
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
        // Filling an empty combo box selects its first entry by itself, so the model's selection
        // has to be set after the items.
        if (cb->currentIndex() != s.selection) cb->setCurrentIndex(s.selection);
        break;
    }
    case ControlKind::Progress: {
        auto* p = static_cast<QProgressBar*>(w);
        // The model's bounds may come in either order, while clamp needs them sorted. Bounds of
        // 100 and 0 with a position of 120 give the range 0 to 100 and the value 100.
        const int low = std::min(s.rangeLow, s.rangeHigh), high = std::max(s.rangeLow, s.rangeHigh);
        if (p->minimum() != low || p->maximum() != high) p->setRange(low, high);
        const int pos = std::clamp(s.pos, low, high);
        if (p->value() != pos) p->setValue(pos);
        break;
    }
    case ControlKind::Icon: break;
    }
}

}  // namespace ui::qt
