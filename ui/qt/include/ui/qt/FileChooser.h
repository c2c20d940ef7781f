// The file choosers of both programs: Qt's own file dialog, the same on
// every desktop, with its detail columns wide enough for what they show.
#pragma once

class QFileDialog;

namespace ui::qt {

// Sets fd to Qt's own dialog and sizes its detail columns for the dialog's
// font, so that a size ("1,023 bytes"), a type ("plain text document") and a
// date with its time are shown whole; the dialog is widened to match.
void setUpChooser(QFileDialog& fd);

}  // namespace ui::qt
