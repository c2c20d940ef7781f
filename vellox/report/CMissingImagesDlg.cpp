/*
 * Describes the report window in code and fills its list when the window is initialised. The lines
 * come from missingImageLines, which gets the plan, the profile path and two process-wide values,
 * reportServerMode and reportServerNumber. Those two must therefore be set before the dialog
 * opens.
 */
#include "vellox/report/CMissingImagesDlg.h"

#include <utility>

#include "vellox/plan/CImagePlan.h"
#include "vellox/plan/MissingImageLines.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

ui::DialogResource CMissingImagesDlg::resource() {
    using ui::ControlKind;
    ui::DialogResource r;
    r.id = 311;
    r.caption = "Vellox";
    r.w = 252;
    r.h = 186;
    r.icon = 128;
    r.controls = {
        {ui::kNoId, ControlKind::Static,
         "The following supported or locally added images used in this profile are not available.  You cannot "
         "proceed without these images.",
         7, 7, 238, 18, 0, 0},
        {ui::kNoId, ControlKind::Static, "For supported images, return to Step 1 to create the installation images.", 7,
         29, 238, 10, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "For locally added applications, make sure the installation files have been copied into a subdirectory of "
         "the image directory.",
         7, 43, 238, 18, 0, 0},
        {kList, ControlKind::ListBox, "", 7, 65, 238, 94, ui::kBorder | ui::kVScroll | ui::kTabStop, 0},
        {ui::IDOK, ControlKind::DefaultButton, "OK", 135, 165, 52, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 193, 165, 52, 14, ui::kTabStop, 0},
    };
    return r;
}

// The templates and the plan are kept as references and must outlive the dialog; the path is moved
// into a string of its own.
CMissingImagesDlg::CMissingImagesDlg(ui::Dialog* parent, CInfo& server, CInfo& client, CImagePlan& p, std::string path)
    : ui::Dialog(resource(), parent), serverInfo(server), clientInfo(client), plan(p), profilePath(std::move(path)) {}

bool CMissingImagesDlg::onInitDialog() {
    const std::string about = velloxString(101);
    // velloxString gives an empty string for an unknown number, and then no menu item is added.
    if (!about.empty()) addAboutMenuItem(about);
    // Emptied first, so the list holds only this run's lines.
    resetList(kList);
    for (const std::string& line : missingImageLines(plan, profilePath.c_str(), reportServerMode, reportServerNumber))
        addListItem(kList, line);
    setFocus(ui::IDOK);
    return false;  // the focus is set
}
