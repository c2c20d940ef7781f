// Every window of both programs built as a real Qt window: each control is
// its widget, lies inside the window, keeps clear of the other controls, and
// its fixed text is not cut off in the dialog font.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui_qt/ProgramWindows.h"
#include "tests/ui_qt/QtTestSupport.h"

#include <filesystem>
#include <fstream>

#if __has_include("vellox/install/CInstallServerDlg.h") && __has_include("vellox/diskettes/CServerDiskDlg.h")
#include "platform/host.h"
#include "vellox/diskettes/CClientDiskDlg.h"
#include "vellox/diskettes/CServerDiskDlg.h"
#include "vellox/images/CMediaPromptDlg.h"
#include "vellox/install/CInstallServerDlg.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"
#define VX_HAVE_WINDOW_CLASSES
#endif
#if __has_include("vellox/images/CBuildImagesDlg.h")
#include "vellox/images/CBuildImagesDlg.h"
#endif
#include "ui/framework.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/QtBackend.h"

using namespace ui;

namespace {

// Measures real widgets against the dialog resources they were built from. The parameterised test
// takes one entry of programWindows() at a time and walks the pairs of control resource and widget
// that the window hands out; isKind, interactive and neededWidth decide what is expected of each
// pair. Where the window class headers are present, further tests build dialog objects with
// extreme names and titles, and follow the tab order of one window. Every test needs the
// application from app() and an installed QtBackend before it builds a window: the fixture sees to
// that in SetUp, the plain tests do it themselves.
QApplication& app() { return ui::qt::testApplication("test_ui_qt_windows"); }

const char* kindName(ControlKind k) {
    switch (k) {
    case ControlKind::Button: return "button";
    case ControlKind::DefaultButton: return "default button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::Edit: return "edit";
    case ControlKind::Static: return "static";
    case ControlKind::Group: return "group";
    case ControlKind::ListBox: return "list box";
    case ControlKind::DropList: return "drop list";
    case ControlKind::Progress: return "progress";
    case ControlKind::Icon: return "icon";
    }
    return "?";
}

// Qt has one class for both sorts of push button and one for both text and icon labels, so the
// class alone does not settle the kind: isDefault() tells the buttons apart, and a label counts as
// an icon only when it holds a pixmap. An icon whose picture failed to load therefore fails as
// Icon instead of passing as an empty label.
bool isKind(QWidget* w, ControlKind k) {
    switch (k) {
    case ControlKind::Button: return qobject_cast<QPushButton*>(w) && !static_cast<QPushButton*>(w)->isDefault();
    case ControlKind::DefaultButton: return qobject_cast<QPushButton*>(w) && static_cast<QPushButton*>(w)->isDefault();
    case ControlKind::CheckBox: return qobject_cast<QCheckBox*>(w);
    case ControlKind::Edit: return qobject_cast<QLineEdit*>(w);
    case ControlKind::Static: return qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->pixmap().isNull();
    case ControlKind::Group: return qobject_cast<QGroupBox*>(w);
    case ControlKind::ListBox: return qobject_cast<QListWidget*>(w);
    case ControlKind::DropList: return qobject_cast<QComboBox*>(w);
    case ControlKind::Progress: return qobject_cast<QProgressBar*>(w);
    case ControlKind::Icon: return qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->pixmap().isNull();
    }
    return false;
}

// Groups are left out because a frame surrounds other controls on purpose, and an overlap with it
// is no fault. A progress bar does count, although nobody types into it.
bool interactive(ControlKind k) {
    return k != ControlKind::Static && k != ControlKind::Group && k != ControlKind::Icon;
}

// Width the text of a push button or check box needs beside its decoration.
int neededWidth(QWidget* w, ControlKind k, const QString& text) {
    const QFontMetrics fm(w->font());
    int lineWidth = 0;
    // Measured as shown, not as written: staticText drops the mnemonic mark, so "&OK" is measured
    // as "OK" and "a && b" as "a & b". Of several lines the widest one decides.
    for (const QString& line : qt::staticText(text.toStdString()).split(QLatin1Char('\n')))
        lineWidth = std::max(lineWidth, fm.horizontalAdvance(line));
    if (k == ControlKind::CheckBox)
        return lineWidth + w->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
               w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // Push buttons get 4 pixels beyond the widest line, so even an empty text asks for 4.
    return lineWidth + 4;
}

}  // namespace

// GoogleTest finds this through the type of its argument when it prints a test parameter. Inside
// the unnamed namespace that lookup would miss it.
void PrintTo(const ProgramWindow& w, std::ostream* os) { *os << w.name; }

namespace {

class ProgramWindowTest : public ::testing::TestWithParam<ProgramWindow> {
protected:
    void SetUp() override {
        app();
        installBackend(&backend);
    }
    // GoogleTest makes a new fixture object for each test, so each window gets its own backend and
    // SetUp has to install it again.
    qt::QtBackend backend;
};

TEST_P(ProgramWindowTest, BuildsEveryControlInsideTheWindowWithItsTextShown) {
    const DialogResource& res = GetParam().resource;
    auto t = qt::buildForTest(res);
    qt::DialogWindow& win = t->window();
    EXPECT_EQ(win.windowTitle().toStdString(), res.caption);
    // The loop below walks the widgets, so a control that got no widget would go unnoticed there;
    // only this count catches it.
    ASSERT_EQ(win.widgets().size(), res.controls.size());
    // Starts at 0,0 in the window's own coordinates, the same ones in which the geometry of its
    // child widgets is given.
    const QRect client = win.rect();

    for (size_t i = 0; i < win.widgets().size(); ++i) {
        const ControlResource& c = *win.widgets()[i].first;
        QWidget* w = win.widgets()[i].second;
        const std::string what = "control " + std::to_string(c.id) + " (" + kindName(c.kind) + " \"" + c.text + "\")";
        EXPECT_TRUE(isKind(w, c.kind)) << what;
        EXPECT_TRUE(client.contains(w->geometry())) << what << " lies outside the window";
        EXPECT_EQ(w->isEnabled(), !(c.style & kDisabled)) << what;

        // Texts the window shows as they are (texts of controls with an id
        // are usually replaced when the window opens).
        const QString text = QString::fromStdString(c.text);
        if (c.kind == ControlKind::Static && c.id == kNoId && !text.trimmed().isEmpty()) {
            auto* l = static_cast<QLabel*>(w);
            // Blank lines at the end show nothing, so they may fall outside.
            QString shown = l->text();
            while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
            const QFontMetrics fm(l->font());
            const int flags = Qt::AlignLeft | Qt::AlignTop | (l->wordWrap() ? Qt::TextWordWrap : 0);
            // The height of 100000 sets no real limit, so the result is the full height the text
            // needs at the label's width. With word wrap on, the width can only be exceeded by a
            // single piece that cannot be broken.
            const QRect need = fm.boundingRect(QRect(0, 0, l->width(), 100000), flags, shown);
            EXPECT_LE(need.height(), l->height()) << what << " is cut off at the bottom";
            EXPECT_LE(need.width(), l->width()) << what << " is cut off at the right";
        }
        if (c.kind == ControlKind::Button || c.kind == ControlKind::DefaultButton || c.kind == ControlKind::CheckBox) {
            EXPECT_LE(neededWidth(w, c.kind, text), w->width()) << what << " is cut off";
        }
        if (c.kind == ControlKind::Group && !text.isEmpty()) {
            // The title is measured as written, so an '&' in it adds to the width asked for.
            EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text), w->width()) << what;
        }

        // Controls the operator works with keep clear of one another.
        for (size_t j = i + 1; j < win.widgets().size(); ++j) {
            const ControlResource& o = *win.widgets()[j].first;
            if (!interactive(c.kind) || !interactive(o.kind)) continue;
            // Controls that merely touch pass: one at x 10 with width 50 covers pixels 10 to 59
            // and does not intersect a neighbour starting at 60.
            EXPECT_FALSE(w->geometry().intersects(win.widgets()[j].second->geometry()))
                << what << " overlaps control " << o.id << " (\"" << o.text << "\")";
        }
    }
}

#if defined(VX_HAVE_WINDOW_CLASSES)
// Titles that carry a computer name: shown whole for the longest name a
// computer can have (15 characters, of the widest letter), in the size asked
// for where it fits and smaller where it does not, measured with the
// label's real font.
TEST(ProgramWindowTitles, NamesAreShownWholeInTheLabelsOwnFont) {
    app();
    qt::QtBackend backend;
    installBackend(&backend);
    // Set before the strings are asked for by number, 202 just below and 1139 and 1137 for the CD
    // prompt.
    setStringTable(velloxString);
    // A writable array, because mkdtemp puts the folder's actual name in place of the X's.
    char tmpl[] = "/tmp/vx-titles-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string profile = dir + "/p.zpf";
    char nameKey[kPathSize];
    CInfo::myLoadString(202, nameKey, "");
    CInfo serverInfo((dir + "/server.tpl").c_str());
    CInfo clientInfo((dir + "/client.tpl").c_str());

    for (const std::string& name : {std::string("DB1"), std::string(15, 'W'), std::string(15, 'M')}) {
        SCOPED_TRACE(name);
        {
            // The unnamed stream is destroyed at the end of this statement, so the profile is
            // written and closed before the dialogs get its path. Each round replaces the previous
            // name.
            std::ofstream(profile) << "[Server.1]\n"
                                   << nameKey << "=" << name << "\n[Client.1]\n"
                                   << nameKey << "=" << name << "\n";
        }
        platform::Host host;
        host.computerNameOverride = name;
        // Declared after host and before the dialogs: the dialogs are constructed with the
        // override in place, and on leaving the round scoped goes before the host it refers to.
        platform::ScopedHost scoped(host);
        CServerDiskDlg server(1, nullptr, "p", serverInfo, profile.c_str());
        CClientDiskDlg client(1, nullptr, profile.c_str(), clientInfo);
        CInstallServerDlg install(nullptr, profile.c_str(), "p", serverInfo);
        struct Title {
            Dialog& dlg;
            int id;
            // The size asked for, expected unchanged only where the name is short.
            int points;
        };
        for (const Title& t : {Title{server, CServerDiskDlg::kTitle, 12}, Title{client, CClientDiskDlg::kTitle, 12},
                               Title{install, CInstallServerDlg::kTitle, 14}}) {
            auto w = qt::buildForTest(t.dlg);
            auto* label = qobject_cast<QLabel*>(w->control(t.id));
            ASSERT_NE(label, nullptr);
            const std::string what = "dialog " + std::to_string(t.dlg.resource().id);
            // Finding the name in one piece shows that it was neither shortened nor split by a
            // line break.
            EXPECT_NE(label->text().indexOf(QString::fromStdString(name)), -1) << what;
            const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect need =
                QFontMetrics(label->font()).boundingRect(QRect(0, 0, label->width(), 100000), flags, label->text());
            EXPECT_LE(need.width(), label->width()) << what;
            EXPECT_LE(need.height(), label->height()) << what;
            EXPECT_TRUE(label->font().bold()) << what;
            // Only "DB1" is this short. The names of 15 letters may have been made smaller, so for
            // them just the lower bound below holds.
            if (name.size() < 4) {
                EXPECT_EQ(t.dlg.control(t.id).fontPoints, t.points) << what << ": a short name fits";
            }
            EXPECT_GE(t.dlg.control(t.id).fontPoints, Dialog::kSmallestFittedPoints) << what;
        }
    }
    std::filesystem::remove_all(dir);

    // The CD prompt after a wrong CD, for the longest CD title a template
    // can give (259 characters): smaller, whole.
    std::string title;
    while (title.size() < 259) title += "Microsoft Office 97 Professional ";
    // The phrase has 33 characters, so the loop stops after eight rounds at 264; cutting to 259
    // removes the last five and the title ends in "Professi".
    title.resize(259);
    // The prompt's constructor takes no text, so this global has to be filled before the dialog is
    // made.
    mediaPromptText = formatString(1139, "D") + formatString(1137, title, "D");
    CMediaPromptDlg prompt;
    auto w = qt::buildForTest(prompt);
    auto* label = qobject_cast<QLabel*>(w->control(CMediaPromptDlg::kText));
    ASSERT_NE(label, nullptr);
    // Blank space at the end shows nothing and is trimmed, so that it does not count towards the
    // height.
    const QRect need = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, label->width(), 100000),
                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text().trimmed());
    EXPECT_LE(need.height(), label->height()) << label->font().pointSize();
    EXPECT_LE(need.width(), label->width());
}
#endif

#if __has_include("vellox/images/CBuildImagesDlg.h")
TEST(ProgramWindowTabOrder, BuildImagesGoesBuildCancelHelp) {
    app();
    qt::QtBackend backend;
    installBackend(&backend);
    auto t = qt::buildForTest(CBuildImagesDlg::resource());
    QWidget* build = t->control(CBuildImagesDlg::kBuild);
    ASSERT_NE(build, nullptr);
    std::vector<QWidget*> chain;
    // The focus chain is a ring that also runs through widgets Tab does not stop at, such as
    // labels; these are filtered out. The walk ends on coming back to the Build button, or once 20
    // tab stops are collected.
    for (QWidget* w = build->nextInFocusChain(); w != build && chain.size() < 20; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    // Build itself is not in the list, so exactly two stops may follow it; an extra tab stop fails
    // the test as a wrong order does.
    EXPECT_EQ(chain, (std::vector<QWidget*>{t->control(IDCANCEL), t->control(kHelpCommand)}));
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, ProgramWindowTest, ::testing::ValuesIn(programWindows()),
                         [](const ::testing::TestParamInfo<ProgramWindow>& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores, so "Disk
                             // (2)" becomes "Disk__2_". Two windows whose names differ only in
                             // punctuation would get the same test name, which GoogleTest rejects.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             for (char ch : info.param.name)
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

}  // namespace
