// Dialog resources: what a window is built from.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
    Button,         // push button
    DefaultButton,  // default push button (Enter presses it)
    CheckBox,       // automatic check box
    Edit,
    Static,
    Group,     // group box
    ListBox,   // list box (lines added at the end unless Sorted)
    DropList,  // drop-down list without an edit part
    Progress,
    Icon,  // a static icon (resource id in `text`, e.g. "128")
};

enum ControlStyle : unsigned {
    kDisabled = 1u << 0,
    kReadOnly = 1u << 1,
    kSorted = 1u << 2,
    kTabStop = 1u << 3,
    kLeftText = 1u << 4,  // push button text aligned left
    kBorder = 1u << 5,
    kAutoHScroll = 1u << 6,
    kVScroll = 1u << 7,
    kCenter = 1u << 8,  // centred static text
};

constexpr int kNoId = -1;  // controls without an id (fixed texts, frames)

struct ControlResource {
    int id = kNoId;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    unsigned style = 0;
    int limit = 0;  // edit: most bytes of UTF-8 text accepted (0: none)
};

struct DialogResource {
    int id = 0;
    std::string caption;
    int w = 0, h = 0;  // dialog units
    std::string fontFace = "MS Sans Serif";
    int fontPoints = 8;
    bool systemModal = false;  // stays above all other windows
    int icon = 0;              // title-bar icon resource (128), 0 for none
    std::vector<ControlResource> controls;
    // Tab order by control id when it differs from the control order.
    std::vector<int> tabOrder;
};

}  // namespace ui
