// Media for the drives of the drive map, put in and taken out from the
// window menu of every window: "Insert into A:..." and "Eject A: (disk1.img)"
// for each diskette and CD-ROM drive, the current medium named, and for a
// diskette drive "New blank diskette image...". Insertion changes the
// program's drive map in memory, as an operator changing a disc does, so a
// prompt that is open finds the medium at its next look.
#pragma once

#include <string>

class QMenu;
class QWidget;

namespace ui::qt {

// Appends the items (under a separator) for each diskette and CD-ROM drive
// of the current Host's drive map; nothing when it has none. Returns whether
// any were added.
bool addMediaItems(QMenu& menu, QWidget* parent);

// What the items call the medium of a drive: the file or folder name of an
// image or stand-in folder, the device of a drive, "no medium" when empty.
std::string mediumName(char letter);

// The chooser of a drive: diskette images, or disc images and folders.
// True when the operator chose one; its full path in chosen.
bool chooseMedium(QWidget* parent, char letter, std::string& chosen);

// The chooser of a drive, and what is chosen inserted into it; then the
// keyboard focus goes back to the default button of parent (a prompt, where
// Enter then means OK). True when a medium went in.
bool insertFromChooser(QWidget* parent, char letter);

// "New blank diskette image...": a save dialog (which asks before an existing
// file is replaced), then a formatted, empty 1.44 MB image made there and
// inserted into the drive. False when the operator cancelled or the image
// could not be made (a box has said why).
bool newBlankImage(QWidget* parent, char letter);

}  // namespace ui::qt
