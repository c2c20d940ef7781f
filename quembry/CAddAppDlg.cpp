/*
 * Shows a dialog that takes an application's title, setup command, arguments and categories, and
 * adds it to the client template, the server template or both. Opening it loads the two templates,
 * which fill the category lists and give the image path shown before the command field. The OK
 * command checks the entries against both templates and writes only after the last check has
 * passed; a refusal returns early and leaves the dialog open. The templates are held until the
 * dialog is destroyed.
 */
#include "quembry/CAddAppDlg.h"

#include <optional>

#include "quembry/CQuembryApp.h"
#include "quembry/TemplateAdder.h"
#include "ui/framework.h"

namespace {

// Every box of the dialog: OK only, the program's title as its caption.
void tell(ui::Dialog* owner, unsigned id, const std::string& a1 = "") {
    ui::stringBox(owner, id, ui::Icon::None, ui::Buttons::Ok, a1);
}

}  // namespace

// Paths of up to 25 characters, leading blanks counted, only lose those blanks. Longer drive paths
// are cut in one of two ways. A last component of 15 or more characters keeps its first 9:
// "D:\images\applications2024\" becomes "D:\...\applicati...\". Otherwise the last 15 characters
// of the path are kept, wherever they begin: "D:\images\setup\application\" becomes
// "D:\...up\application\".
std::string shortenImagePath(const std::string& path) {
    const std::size_t first = path.find_first_not_of(' ');
    const std::string p = first == std::string::npos ? std::string() : path.substr(first);
    if (path.size() <= 25) return p;
    // Network paths (two backslashes first) are shown however long they are.
    if (p.size() < 2 || p[1] != ':') return p;
    // The last component keeps the path's closing character.
    const std::size_t slash = p.find_last_of('\\', p.size() - 2);
    const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    const std::string drive(1, p[0]);
    if (last.size() >= 15) return drive + ":\\...\\" + last.substr(0, 9) + "...\\";
    // Only leading blanks made it long: there is nothing to leave out.
    if (p.size() <= 15) return p;
    return drive + ":\\..." + p.substr(p.size() - 15);
}

// The text "Static" and the width of 8 given to kImageDirLabel are placeholders: onInitDialog sets
// the real path and fits the width to it.
ui::DialogResource CAddAppDlg::resource() {
    using ui::ControlKind;
    const unsigned edit = ui::kBorder | ui::kAutoHScroll | ui::kTabStop;
    const unsigned drop = ui::kSorted | ui::kVScroll | ui::kTabStop;
    ui::DialogResource r;
    r.id = 202;
    r.caption = "Adding to the list of applications";
    r.w = 263;
    r.h = 259;
    r.fontFace = "MS Sans Serif";
    r.fontPoints = 8;
    r.controls = {
        {ui::kNoId, ControlKind::Static, "You can add an application to any category for client, server, or both.", 15,
         163, 225, 13, 0, 0},
        {kServerBox, ControlKind::CheckBox, "&Server category", 25, 198, 69, 10, ui::kTabStop, 0},
        {kServerCategoryList, ControlKind::DropList, "", 99, 197, 143, 63, drop, 0},
        {kClientBox, ControlKind::CheckBox, "C&lient category", 25, 216, 69, 10, ui::kTabStop, 0},
        {kClientCategoryList, ControlKind::DropList, "", 99, 212, 143, 79, drop, 0},
        {ui::IDOK, ControlKind::DefaultButton, "&OK", 40, 238, 50, 14, ui::kTabStop, 0},
        {ui::IDCANCEL, ControlKind::Button, "&Cancel", 106, 238, 50, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 172, 238, 50, 14, ui::kTabStop, 0},
        {ui::kNoId, ControlKind::Static, "Enter the title of the application.", 15, 43, 109, 13, 0, 0},
        {kTitle, ControlKind::Edit, "", 129, 42, 115, 14, edit, 100},
        {ui::kNoId, ControlKind::Static,
         "Specify the setup command for this application using its path relative to the IMAGES directory.  ", 15, 65,
         220, 20, 0, 0},
        {kSetupCommand, ControlKind::Edit, "", 27, 92, 219, 14, edit, 100},
        {ui::kNoId, ControlKind::Group, "Add the application to these categories ", 15, 181, 231, 52, 0, 0},
        {kImageDirLabel, ControlKind::Static, "Static", 15, 95, 8, 8, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "Enter information about the application you want to add to the list.  As soon as you add it, you can "
         "use it in this and all other profiles.",
         13, 14, 230, 23, 0, 0},
        {ui::kNoId, ControlKind::Static, "Specify setup command arguments, if any.", 15, 117, 134, 8, 0, 0},
        {kSetupArguments, ControlKind::Edit, "", 17, 134, 228, 14, edit, 200},
    };
    // The controls marked kTabStop, in the order they have above; the static texts and the group
    // are left out.
    r.tabOrder = {kServerBox,   kServerCategoryList, kClientBox, kClientCategoryList, ui::IDOK,
                  ui::IDCANCEL, ui::kHelpCommand,    kTitle,     kSetupCommand,       kSetupArguments};
    return r;
}

CAddAppDlg::CAddAppDlg(ui::Dialog* parent) : ui::Dialog(resource(), parent) {}

CAddAppDlg::~CAddAppDlg() = default;

bool CAddAppDlg::onInitDialog() {
    clientTemplate = std::make_unique<CInfo>(".\\client.tpl");
    serverTemplate = std::make_unique<CInfo>(".\\server.tpl");
    fillCategories(kClientCategoryList, *clientTemplate);
    fillCategories(kServerCategoryList, *serverTemplate);
    applyEnablingRule();
    // The text must be set before fitImageDirLabel, which measures what the label holds.
    setText(kImageDirLabel, shortenImagePath(ResolveImagePath(*clientTemplate)));
    fitImageDirLabel();
    setFocus(kTitle);
    return false;  // the focus is set
}

void CAddAppDlg::fillCategories(int list, const CInfo& info) {
    resetList(list);
    for (const std::string& name : ListCategories(info)) addListItem(list, name);
}

void CAddAppDlg::fitImageDirLabel() {
    // Measured with the label's drawing surface as it comes; the label is
    // made that wide less 10 pixels, and the setup-command field starts at
    // its new right edge, keeping its own right edge.
    const int width = textWidth(kImageDirLabel, text(kImageDirLabel));
    ui::Rect label = controlRect(kImageDirLabel);
    label.w = width - 10;
    setControlRect(kImageDirLabel, label);
    ui::Rect field = controlRect(kSetupCommand);
    // Taken before x moves, or the right edge would be lost. With a text 110 wide, the label at 20
    // and the field ending at 400, the label becomes 100 wide and the field runs from 120 with a
    // width of 280.
    const int right = field.x + field.w;
    field.x = label.x + label.w;
    field.w = right - field.x;
    setControlRect(kSetupCommand, field);
}

// Each list can be used only while its box is checked. It runs once at opening and again at each
// click on a box, so the two stay in step; onOK likewise ignores the list of an unchecked box.
void CAddAppDlg::applyEnablingRule() {
    enable(kServerCategoryList, isChecked(kServerBox));
    enable(kClientCategoryList, isChecked(kClientBox));
}

void CAddAppDlg::onCommand(int id) {
    if (id == kServerBox || id == kClientBox) {
        applyEnablingRule();
        return;
    }
    ui::Dialog::onCommand(id);
}

// The checks go from the fields alone to the templates and last to the setup program, and the
// first one that fails shows its message and ends the command.
void CAddAppDlg::onOK() {
    title = text(kTitle);
    setupCommand = text(kSetupCommand);
    setupArguments = text(kSetupArguments);
    const bool server = isChecked(kServerBox);
    const bool client = isChecked(kClientBox);

    if (title.empty()) return tell(this, 104);
    if (setupCommand.empty()) return tell(this, 105);
    if (!server && !client) return tell(this, 107);
    if (server && listText(kServerCategoryList).empty()) return tell(this, 103);
    if (client && listText(kClientCategoryList).empty()) return tell(this, 103);
    // Both templates, whichever boxes are checked.
    if (!IsTitleFree(*clientTemplate, title) || !IsTitleFree(*serverTemplate, title)) return tell(this, 109);
    // Comes before the directory name is taken: "\apps\setup.exe" has nothing before its first
    // backslash and would give an empty name.
    if (IsAbsoluteCommand(setupCommand)) return tell(this, 110, GetCommandHead(setupCommand));
    // The part before the first backslash: "myapp\setup\setup.exe -v" gives "myapp", and a command
    // without a backslash is taken whole.
    const std::string dirName = GetImageDirName(setupCommand);
    if (!IsImageDirFree(*clientTemplate, dirName) || !IsImageDirFree(*serverTemplate, dirName))
        return tell(this, 106, dirName);
    // AddToTemplate stores the directory name as the short name too, so it must also be unused
    // there; the message is the same.
    if (!IsShortNameFree(*clientTemplate, dirName) || !IsShortNameFree(*serverTemplate, dirName))
        return tell(this, 106, dirName);

    std::string tested;
    // A missing program is a question, not a refusal, since the files may be copied later. The
    // call also fills tested with the full path that was tried, for the message.
    if (!SetupProgramExists(*clientTemplate, setupCommand, tested)) {
        const std::string question = ui::formatString(108, tested) + ui::loadString(57345);
        if (ui::messageBox(this, question, ui::loadString(ui::kTitleString), ui::Icon::None, ui::Buttons::YesNo) !=
            ui::IDYES) {
            // Any answer but Yes clears the command alone; the other entries stay for another try.
            setupCommand.clear();
            setText(kSetupCommand, "");
            return;
        }
    }

    // No selection becomes nullopt, for which AddToTemplate returns without writing anything.
    auto chosen = [this](int list) -> std::optional<std::string> {
        if (listSelection(list) < 0) return std::nullopt;
        return listText(list);
    };
    // The server template first; each entry records both boxes.
    if (server)
        AddToTemplate(*serverTemplate, chosen(kServerCategoryList), title, setupCommand, setupArguments, client,
                      server);
    if (client)
        AddToTemplate(*clientTemplate, chosen(kClientCategoryList), title, setupCommand, setupArguments, client,
                      server);
    endDialog(ui::IDOK);
}

void CAddAppDlg::onHelp() { ui::showHelp(theQuembryApp().helpFilePath, helpTopic()); }

void CAddAppDlg::onDestroy() {
    serverTemplate.reset();
    clientTemplate.reset();
}
