// The widget of one control of a window: made from its resource, and shown
// as its model is. The window (DialogWindow) connects what the operator does
// to its Dialog.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <string>

#include "ui/dialog.h"
#include "ui/qt/Fonts.h"

namespace ui::qt {

// '&' mnemonics dropped as a static text shows them: "&&" is one '&'.
QString staticText(const std::string& text);

// Whether a control of that kind takes the keyboard focus at all.
bool takesFocus(ControlKind k);

// The widget of control c with its first text, a child of parent, placed in
// the window's dialog units. In a window whose resource marks tab stops
// (usesTabStops), a control without the mark takes the focus only on a click.
QWidget* makeControlWidget(const ControlResource& c, const std::string& text, const QFont& font, const BaseUnits& units,
                           bool usesTabStops, QWidget* parent);

// Brings widget w (made for s's kind) to what the model s holds, in font f,
// without telling the operator's signals.
void showControl(QWidget* w, const ControlState& s, const QFont& f);

}  // namespace ui::qt
