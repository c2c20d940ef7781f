// The Qt backend on real widgets (offscreen platform): windows built from
// resources, the model and the widgets in step, the keys and the close box,
// timers, boxes and their owners, and worker prompts answered while the
// interface thread waits for that worker.
// Mouse clicks go through the window system, so that a window blocked by a
// modal one does not get them.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "tests/support/testutil.h"
#include "ui/qt/ServerFolder.h"

#include "platform/worker.h"
#include "tests/ui_qt/QtTestSupport.h"
#include "ui/backend.h"
#include "ui/framework.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/Fonts.h"
#include "ui/qt/LoopHold.h"
#include "ui/qt/QtBackend.h"

using namespace ui;
using ui::qt::DialogWindow;
using ui::qt::QtBackend;

namespace {

QApplication& app() { return ui::qt::testApplication("test_ui_qt"); }

ControlResource ctl(int id, ControlKind kind, std::string text, int x, int y, int w, int h, unsigned style = 0,
                    int limit = 0) {
    ControlResource c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.style = style;
    c.limit = limit;
    return c;
}

// One control of every kind, laid out as a small form.
DialogResource sampleResource() {
    DialogResource r;
    r.id = 900;
    r.caption = "Sample window";
    r.w = 263;
    r.h = 200;
    r.icon = 128;
    r.controls = {
        ctl(kNoId, ControlKind::Static, "First line.\nSecond line && more.", 13, 14, 230, 23),
        ctl(1012, ControlKind::Edit, "", 129, 42, 115, 14, kBorder | kAutoHScroll | kTabStop, 5),
        ctl(1001, ControlKind::Edit, "fixed", 15, 60, 100, 14, kReadOnly | kTabStop),
        ctl(kNoId, ControlKind::Group, "Frame", 15, 80, 231, 52),
        ctl(1007, ControlKind::CheckBox, "&Server category", 25, 95, 69, 10, kTabStop),
        ctl(1005, ControlKind::DropList, "", 99, 94, 143, 63, kSorted | kVScroll | kTabStop),
        ctl(1010, ControlKind::Button, "   Step &1.  Build", 25, 110, 120, 14, kLeftText | kDisabled | kTabStop),
        ctl(1020, ControlKind::ListBox, "", 150, 110, 90, 20, kTabStop),
        ctl(1003, ControlKind::Progress, "Progress1", 15, 140, 231, 10),
        ctl(1019, ControlKind::Static, "Static", 15, 155, 8, 8),
        ctl(kNoId, ControlKind::Icon, "128", 230, 155, 21, 20),
        ctl(1, ControlKind::DefaultButton, "&OK", 40, 176, 50, 14, kTabStop),
        ctl(2, ControlKind::Button, "&Cancel", 106, 176, 50, 14, kTabStop),
        ctl(57670, ControlKind::Button, "&Help", 172, 176, 50, 14, kTabStop),
    };
    return r;
}

// A window that records what reaches it.
class RecordingDialog : public Dialog {
public:
    using Dialog::Dialog;
    std::vector<int> commands;
    std::function<bool(RecordingDialog&)> init;
    std::function<void(RecordingDialog&, int)> timer;
    bool destroyed = false;
    int cancels = 0;
    bool onInitDialog() override { return init ? init(*this) : true; }
    void onCommand(int id) override {
        commands.push_back(id);
        Dialog::onCommand(id);
    }
    void onCancel() override {
        ++cancels;
        Dialog::onCancel();
    }
    void onTimer(int id) override {
        if (timer) timer(*this, id);
    }
    void onDestroy() override { destroyed = true; }
};

class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        installBackend(&backend);
    }
    // Runs dlg modally; then runs with its shown window, inside the loop.
    int runWith(Dialog& dlg, std::function<void(DialogWindow&)> then) {
        backend.setWindowShown([then, &dlg](DialogWindow& w) {
            if (&w.dialog() == &dlg) QTimer::singleShot(0, &w, [&w, then] { then(w); });
        });
        const int r = dlg.doModal();
        backend.setWindowShown(nullptr);
        return r;
    }
    // Runs fn once the box that the interface thread is about to open is up.
    static void whenBoxOpens(std::function<void(QMessageBox&)> fn) { ui::qt::whenShown<QMessageBox>(std::move(fn)); }
    static void click(QMessageBox& box, QMessageBox::StandardButton b) {
        QTest::mouseClick(box.button(b), Qt::LeftButton);
    }
    QtBackend backend;
};

template <class W>
W* as(ui::qt::TestWindow& t, int id) {
    W* w = qobject_cast<W*>(t.control(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// ---------------------------------------------------------------------------

TEST_F(QtBackendTest, BuildsEveryKindAsItsWidgetWithTextsAndStates) {
    auto t = ui::qt::buildForTest(sampleResource());
    DialogWindow& win = t->window();
    EXPECT_EQ(win.windowTitle(), "Sample window");
    EXPECT_FALSE(win.windowIcon().isNull());

    auto* ok = as<QPushButton>(*t, 1);
    auto* cancel = as<QPushButton>(*t, 2);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(ok->text(), "&OK");  // a button keeps its mnemonic

    auto* step = as<QPushButton>(*t, 1010);
    EXPECT_FALSE(step->isEnabled());
    EXPECT_TRUE(step->styleSheet().contains("text-align:left"));

    auto* edit = as<QLineEdit>(*t, 1012);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_EQ(edit->maxLength(), 5);
    auto* fixed = as<QLineEdit>(*t, 1001);
    EXPECT_TRUE(fixed->isReadOnly());
    EXPECT_EQ(fixed->text(), "fixed");

    EXPECT_EQ(as<QCheckBox>(*t, 1007)->text(), "&Server category");
    EXPECT_FALSE(as<QComboBox>(*t, 1005)->isEditable());
    as<QListWidget>(*t, 1020);
    auto* bar = as<QProgressBar>(*t, 1003);
    EXPECT_FALSE(bar->isTextVisible());

    // Controls without an id: the fixed text (a static shows '&&' as '&'
    // and keeps its line breaks), the frame and the icon.
    std::vector<QWidget*> unnamed;
    for (auto& [res, w] : win.widgets())
        if (res->id == kNoId) unnamed.push_back(w);
    ASSERT_EQ(unnamed.size(), 3u);
    auto* text = qobject_cast<QLabel*>(unnamed[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "First line.\nSecond line & more.");
    EXPECT_TRUE(text->wordWrap());
    auto* frame = qobject_cast<QGroupBox*>(unnamed[1]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), "Frame");
    auto* icon = qobject_cast<QLabel*>(unnamed[2]);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());

    // The frame lies behind the controls it frames, so that they get the clicks.
    const QPoint inBox = as<QCheckBox>(*t, 1007)->geometry().center();
    EXPECT_EQ(win.childAt(inBox), t->control(1007));
}

TEST_F(QtBackendTest, StaticTextsShowMnemonicsAsADialogDoes) {
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"&Name", "Name"},  {"Fish && Chips", "Fish & Chips"}, {"a&&&b", "a&b"}, {"trailing&", "trailing"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::qt::staticText(c.in), QString(c.shown)) << c.in;
}

TEST_F(QtBackendTest, GeometryComesFromDialogUnitsOfTheDialogFont) {
    for (int points : {8, 12}) {
        DialogResource res = sampleResource();
        res.fontPoints = points;
        auto t = ui::qt::buildForTest(res);
        const ui::qt::BaseUnits u = ui::qt::baseUnits(ui::qt::mapFont(res.fontFace, points));
        EXPECT_EQ(t->window().units().cx, u.cx);
        EXPECT_EQ(t->window().size(), QSize(ui::qt::mapX(u, 263), ui::qt::mapY(u, 200)));
        for (int id : {1, 2, 57670, 1012, 1010}) {
            const ControlResource& c = t->dialog().control(id).res;
            EXPECT_EQ(t->control(id)->geometry(), ui::qt::mapDialogRect(u, c.x, c.y, c.w, c.h))
                << "control " << id << " at " << points << " points";
        }
        // The model asks the window for its geometry.
        const Rect r = t->dialog().controlRect(1);
        EXPECT_EQ(QRect(r.x, r.y, r.w, r.h), t->control(1)->geometry());
        // A drop-down list is as high as its closed box, not as its open list.
        EXPECT_LT(t->control(1005)->height(), ui::qt::mapY(u, 63));
    }
    // Bigger fonts give bigger units; the system font is bold.
    const auto small = ui::qt::baseUnits(ui::qt::mapFont("MS Sans Serif", 8));
    const auto big = ui::qt::baseUnits(ui::qt::mapFont("System", 14));
    EXPECT_GT(big.cx, small.cx);
    EXPECT_GT(big.cy, small.cy);
    EXPECT_TRUE(ui::qt::mapFont("System", 12).bold());
    EXPECT_FALSE(ui::qt::mapFont("MS Sans Serif", 8).bold());
    EXPECT_EQ(ui::qt::mapFont("No Such Face Anywhere", 8).family(), ui::qt::mapFont("MS Sans Serif", 8).family());
}

TEST_F(QtBackendTest, ControlsThatTouchInDialogUnitsTouchOnTheScreen) {
    // Each edge is mapped on its own: rounding the width separately would
    // open gaps or overlaps between neighbours.
    for (const auto u : {ui::qt::BaseUnits{6, 13}, ui::qt::BaseUnits{7, 15}, ui::qt::BaseUnits{9, 19}}) {
        for (int x = 0; x < 40; ++x) {
            const QRect a = ui::qt::mapDialogRect(u, x, x, 7, 5);
            const QRect b = ui::qt::mapDialogRect(u, x + 7, x + 5, 7, 5);
            EXPECT_EQ(a.x() + a.width(), b.x());
            EXPECT_EQ(a.y() + a.height(), b.y());
        }
    }
}

TEST_F(QtBackendTest, ModelChangesReachTheWidgets) {
    auto t = ui::qt::buildForTest(sampleResource());
    Dialog& d = t->dialog();
    d.setText(1001, "office");
    d.enable(1010, true);
    d.setChecked(1007, true);
    d.setCaption("Renamed");
    for (const char* name : {"Word", "access", "Excel"}) d.addListItem(1005, name);
    d.setListSelection(1005, 2);
    d.addListItem(1020, "one");
    d.addListItem(1020, "two");
    d.setListSelection(1020, 1);
    d.setProgressRange(1003, 0, 65535);
    d.setProgressPos(1003, 30000);
    d.setFont(1019, "System", 14);

    EXPECT_EQ(as<QLineEdit>(*t, 1001)->text(), "office");
    EXPECT_TRUE(t->control(1010)->isEnabled());
    EXPECT_TRUE(as<QCheckBox>(*t, 1007)->isChecked());
    EXPECT_EQ(t->window().windowTitle(), "Renamed");
    auto* combo = as<QComboBox>(*t, 1005);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "access");  // sorted by the model, shown as it is
    EXPECT_EQ(combo->currentText(), "Word");
    EXPECT_EQ(as<QListWidget>(*t, 1020)->currentRow(), 1);
    auto* bar = as<QProgressBar>(*t, 1003);
    EXPECT_EQ(bar->maximum(), 65535);
    EXPECT_EQ(bar->value(), 30000);
    EXPECT_TRUE(t->control(1019)->font().bold());

    // A path is clipped at the label's edge, never broken at a backslash;
    // a sentence wraps between its words.
    d.setText(1019, "C:\\IMAGES\\");
    EXPECT_FALSE(as<QLabel>(*t, 1019)->wordWrap());
    d.setText(1019, "two words");
    EXPECT_TRUE(as<QLabel>(*t, 1019)->wordWrap());

    d.resetList(1005);
    EXPECT_EQ(combo->count(), 0);
    d.setControlRect(1019, Rect{20, 150, 77, 13});
    EXPECT_EQ(t->control(1019)->geometry(), QRect(20, 150, 77, 13));
    d.setFocus(1012);
    EXPECT_EQ(t->window().focusWidget(), t->control(1012));
}

TEST_F(QtBackendTest, OperatorInputReachesTheModel) {
    RecordingDialog d(sampleResource());
    for (const char* name : {"b", "a"}) d.addListItem(1005, name);
    auto t = ui::qt::buildForTest(d, false);

    auto* edit = as<QLineEdit>(*t, 1012);
    edit->setFocus();
    QTest::keyClicks(edit, "abcdefgh");  // the field takes five
    EXPECT_EQ(d.text(1012), "abcde");
    EXPECT_EQ(edit->text(), "abcde");

    QTest::mouseClick(t->control(1007), Qt::LeftButton);
    EXPECT_TRUE(d.isChecked(1007));
    QTest::mouseClick(t->control(1007), Qt::LeftButton);
    EXPECT_FALSE(d.isChecked(1007));
    EXPECT_EQ(d.commands, (std::vector<int>{1007, 1007}));

    auto* combo = as<QComboBox>(*t, 1005);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(d.listSelection(1005), combo->currentIndex());
    EXPECT_NE(d.listSelection(1005), -1);

    // A disabled button gives no command.
    QTest::mouseClick(t->control(1010), Qt::LeftButton);
    EXPECT_EQ(d.commands.size(), 2u);
}

// The field refuses what the dialog would not keep of its five bytes, so that
// with characters of more than one byte the operator sees what is kept.
TEST_F(QtBackendTest, FieldsTakeNoMoreUtf8BytesThanTheDialogKeeps) {
    RecordingDialog d(sampleResource());
    auto t = ui::qt::buildForTest(d, false);
    auto* edit = as<QLineEdit>(*t, 1012);
    edit->setFocus();
    const struct {
        const char* before;
        int cursor;
        const char* input;
        bool paste;
        const char* kept;
    } cases[] = {
        {"", 0, "B\xC3\xBCrosoftware", false, "B\xC3\xBCro"},  // typed past the limit
        {"", 0, "B\xC3\xBCrosoftware", true, "B\xC3\xBCro"},   // pasted past it
        {"", 0, "\xC3\xA9\xC3\xA9\xC3\xA9", false, "\xC3\xA9\xC3\xA9"},
        {"", 0, "\xE2\x82\xAC\xE2\x82\xAC", true, "\xE2\x82\xAC"},
        {"xy", 1, "\xE2\x82\xAC\xE2\x82\xAC", true, "x\xE2\x82\xACy"},  // pasted into the middle
        {"B\xC3\xBCro", 1, "\xC3\xA9", false, "B\xC3\xBCro"},           // typed into a full field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        d.setText(1012, c.before);
        edit->setCursorPosition(c.cursor);
        if (c.paste) {
            QApplication::clipboard()->setText(QString::fromUtf8(c.input));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Key by key, with the text of each; QTest's key clicks take ASCII only.
            for (QChar ch : QString::fromUtf8(c.input)) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(edit, &key);
            }
        }
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.kept));
        EXPECT_EQ(d.text(1012), c.kept);
    }
}

TEST_F(QtBackendTest, EscCloseBoxAndEnterGiveTheirCommands) {
    struct Case {
        const char* what;
        std::function<void(DialogWindow&)> act;
        int result;
        std::vector<int> commands;
    };
    const Case cases[] = {
        {"Esc", [](DialogWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, IDCANCEL, {IDCANCEL}},
        {"close box", [](DialogWindow& w) { w.close(); }, IDCANCEL, {IDCANCEL}},
        {"Enter in a field",
         [](DialogWindow& w) {
             w.control(1012)->setFocus();
             QTest::keyClick(w.control(1012), Qt::Key_Return);
         },
         IDOK,
         {IDOK}},
        {"Enter on a focused button",
         [](DialogWindow& w) {
             w.control(57670)->setFocus();
             QTest::keyClick(w.control(57670), Qt::Key_Return);
             w.dialog().endDialog(IDABORT);
         },
         IDABORT,
         {kHelpCommand}},
    };
    for (const Case& c : cases) {
        RecordingDialog d(sampleResource());
        d.init = [](RecordingDialog&) { return true; };
        const int r = runWith(d, c.act);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(d.commands, c.commands) << c.what;
        EXPECT_TRUE(d.destroyed) << c.what;
        EXPECT_FALSE(d.isOpen()) << c.what;
        EXPECT_EQ(d.peer(), nullptr) << c.what;
    }
}

TEST_F(QtBackendTest, DisabledCancelAndDefaultButtonsTakeTheirKeysWithThem) {
    RecordingDialog d(sampleResource());
    d.init = [](RecordingDialog& self) {
        self.enable(IDCANCEL, false);
        self.enable(IDOK, false);
        return true;
    };
    const int r = runWith(d, [](DialogWindow& w) {
        QTest::keyClick(&w, Qt::Key_Escape);
        w.close();
        w.control(1012)->setFocus();
        QTest::keyClick(w.control(1012), Qt::Key_Return);
        w.dialog().endDialog(IDRETRY);
    });
    EXPECT_EQ(r, IDRETRY);
    EXPECT_TRUE(d.commands.empty());
}

// When a window closes, the window it belongs to gets the keyboard back (the
// step window after a step: its mnemonics work without a click first).
TEST_F(QtBackendTest, OwnerIsActiveAgainWhenItsWindowCloses) {
    RecordingDialog owner(sampleResource());
    QWidget* ownerWindow = nullptr;
    bool activeAfter = false;
    runWith(owner, [&](DialogWindow& w) {
        ownerWindow = &w;
        RecordingDialog child(sampleResource(), &owner);
        QWidget other;
        runWith(child, [&other](DialogWindow& c) {
            // Another window has the activation when the child ends (a
            // worker's box without an owner, answered just before).
            other.show();
            other.activateWindow();
            (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 2000);
            c.dialog().endDialog(IDOK);
        });
        other.hide();
        activeAfter = QTest::qWaitFor([&] { return QApplication::activeWindow() == ownerWindow; }, 2000);
        owner.endDialog(IDOK);
    });
    EXPECT_TRUE(activeAfter);
}

TEST_F(QtBackendTest, WindowEndedWhileOpeningNeverRunsItsLoop) {
    RecordingDialog d(sampleResource());
    d.init = [](RecordingDialog& self) {
        self.endDialog(IDNO);
        return true;
    };
    bool shown = false;
    backend.setWindowShown([&](DialogWindow&) { shown = true; });
    EXPECT_EQ(d.doModal(), IDNO);
    backend.setWindowShown(nullptr);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(d.destroyed);
    // The same Dialog opens again (the media prompt is reused).
    d.init = nullptr;
    EXPECT_EQ(runWith(d, [](DialogWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }), IDCANCEL);
}

TEST_F(QtBackendTest, FocusSetWhileOpeningSurvivesTheShowing) {
    // A window that puts the focus into a control of its choice while it
    // opens keeps it there; one that does not starts at its first tab stop.
    for (int chosen : {1020, kNoId}) {
        RecordingDialog d(sampleResource());
        d.init = [chosen](RecordingDialog& self) {
            if (chosen == kNoId) return true;
            self.setFocus(chosen);
            return false;
        };
        bool right = false;
        runWith(d, [&](DialogWindow& w) {
            right = w.focusWidget() == w.control(chosen == kNoId ? 1012 : chosen);
            w.dialog().endDialog(IDOK);
        });
        EXPECT_TRUE(right) << chosen;
    }
}

TEST_F(QtBackendTest, TimersTickUntilKilledAndMayEndTheWindow) {
    RecordingDialog d(sampleResource());
    int ticks1 = 0, ticks2 = 0;
    d.init = [](RecordingDialog& self) {
        self.setTimer(1, 10);
        self.setTimer(2, 10);
        return true;
    };
    d.timer = [&](RecordingDialog& self, int id) {
        if (id == 2 && ++ticks2 == 2) self.killTimer(2);
        if (id == 1 && ++ticks1 == 6) self.endDialog(IDOK);
    };
    EXPECT_EQ(d.doModal(), IDOK);
    EXPECT_EQ(ticks1, 6);
    EXPECT_EQ(ticks2, 2);
}

TEST_F(QtBackendTest, PostedProgressFromAWorkerReachesTheBar) {
    RecordingDialog d(sampleResource());
    auto t = ui::qt::buildForTest(d, false);
    auto* bar = as<QProgressBar>(*t, 1003);
    std::thread worker([&] {
        d.postProgressRange(1003, 0, 48);
        for (int i = 0; i < 12; ++i) d.postProgressAdvance(1003, 4);
    });
    worker.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    backend.runUntil([&] { return bar->value() == 48 || std::chrono::steady_clock::now() > deadline; });
    EXPECT_EQ(bar->maximum(), 48);
    EXPECT_EQ(bar->value(), 48);
    EXPECT_EQ(d.progressPos(1003), 48);
}

TEST_F(QtBackendTest, AnOwnedBoxBlocksItsOwnerAndAnUnownedOneDoesNot) {
    for (bool owned : {true, false}) {
        RecordingDialog d(sampleResource());
        int answer = 0;
        runWith(d, [&](DialogWindow& w) {
            whenBoxOpens([&, owned](QMessageBox& box) {
                EXPECT_EQ(box.windowModality(), owned ? Qt::WindowModal : Qt::NonModal);
                EXPECT_EQ(box.parentWidget(), owned ? static_cast<QWidget*>(&w) : nullptr);
                EXPECT_EQ(box.text(), "Sure?");
                EXPECT_EQ(box.windowTitle(), "Vellox");
                EXPECT_EQ(box.icon(), QMessageBox::Warning);
                // The operator tries the window behind the box.
                QTest::mouseClick(w.control(57670), Qt::LeftButton);
                click(box, QMessageBox::Yes);
            });
            answer = messageBox(owned ? &d : nullptr, "Sure?", "Vellox", Icon::Exclamation, Buttons::YesNo);
            d.endDialog(IDOK);
        });
        EXPECT_EQ(answer, IDYES);
        EXPECT_EQ(d.commands, owned ? std::vector<int>{} : std::vector<int>{kHelpCommand})
            << (owned ? "owned" : "unowned");
    }
}

TEST_F(QtBackendTest, BoxAnswersForEveryButtonSet) {
    const struct {
        Buttons buttons;
        QMessageBox::StandardButton press;  // NoButton: Esc
        int answer;
    } cases[] = {
        {Buttons::Ok, QMessageBox::Ok, IDOK},
        {Buttons::Ok, QMessageBox::NoButton, IDOK},
        {Buttons::OkCancel, QMessageBox::Cancel, IDCANCEL},
        {Buttons::OkCancel, QMessageBox::NoButton, IDCANCEL},
        {Buttons::YesNo, QMessageBox::No, IDNO},
        {Buttons::RetryCancel, QMessageBox::Retry, IDRETRY},
        {Buttons::RetryCancel, QMessageBox::NoButton, IDCANCEL},
    };
    for (const auto& c : cases) {
        whenBoxOpens([&](QMessageBox& box) {
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                click(box, c.press);
        });
        EXPECT_EQ(messageBox(nullptr, "text", "caption", Icon::None, c.buttons), c.answer)
            << static_cast<int>(c.buttons) << " " << c.press;
    }
}

// A worker that asks the operator something and then ends.
class AskingWorker : public platform::Worker {
public:
    std::function<void()> body;
    std::atomic<bool> asked{false};

protected:
    void run() override {
        asked = true;
        body();
    }
};

TEST_F(QtBackendTest, AWorkersPromptIsAnsweredWhileTheWindowWaitsForThatWorker) {
    // The window waits without limit for its worker while the worker's box
    // (or window) is open: the answer must still reach the worker.
    DialogResource prompt = sampleResource();
    prompt.id = 309;
    prompt.systemModal = true;
    for (bool window : {false, true}) {
        RecordingDialog owner(sampleResource());
        RecordingDialog asked(prompt);
        int answer = 0;
        AskingWorker worker;
        worker.body = [&] {
            answer = window ? asked.doModal()
                            : messageBox(nullptr, "Insert the CD", "Vellox", Icon::None, Buttons::OkCancel);
        };
        runWith(owner, [&](DialogWindow&) {
            ASSERT_TRUE(worker.createSuspended());
            worker.resume();
            // Answer once the prompt is up; meanwhile this thread waits.
            auto poll = std::make_shared<std::function<void()>>();
            *poll = [&, poll] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (!w->isVisible()) continue;
                    if (auto* box = qobject_cast<QMessageBox*>(w)) return click(*box, QMessageBox::Ok);
                    if (auto* dw = dynamic_cast<DialogWindow*>(w); dw && &dw->dialog() == &asked) {
                        EXPECT_TRUE(dw->windowFlags() & Qt::WindowStaysOnTopHint);
                        return QTest::mouseClick(dw->control(IDOK), Qt::LeftButton);
                    }
                }
                QTimer::singleShot(5, qApp, *poll);
            };
            QTimer::singleShot(0, qApp, *poll);
            waitForWorker(worker);
            owner.endDialog(IDOK);
        });
        EXPECT_EQ(answer, IDOK) << (window ? "window" : "box");
        EXPECT_TRUE(worker.hasEnded());
        if (window) {
            EXPECT_TRUE(asked.destroyed);
        }
    }
}

TEST_F(QtBackendTest, TheSurfaceWidthLeavesRoomForTheTextLessTenPixels) {
    // A label made as wide as the measured width less 10 pixels still shows
    // its text in the dialog font.
    auto t = ui::qt::buildForTest(sampleResource());
    const QFontMetrics label(t->control(1019)->font());
    for (const char* text :
         {"C:\\IMAGES\\", "D:\\...Images\\Share\\x\\", "E:\\...\\Installat...\\", "\\\\server\\images$\\"}) {
        EXPECT_GE(t->dialog().textWidth(1019, text) - 10, label.horizontalAdvance(text)) << text;
    }
}

TEST_F(QtBackendTest, TheWindowMenuHoldsAboutOnlyWhereTheWindowHasIt) {
    struct AboutDialog : RecordingDialog {
        using RecordingDialog::RecordingDialog;
        int abouts = 0;
        void onAbout() override { ++abouts; }
    };
    for (bool withAbout : {true, false}) {
        AboutDialog d(sampleResource());
        if (withAbout) d.addAboutMenuItem("&About Vellox...");
        int items = -1;
        runWith(d, [&](DialogWindow& w) {
            // Alt+Space opens the window menu; its last item is chosen.
            QTimer::singleShot(0, qApp, [&] {
                QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                items = static_cast<int>(menu->actions().size());
                if (withAbout)
                    EXPECT_EQ(menu->actions().last()->text(), "&About Vellox...");
                else
                    EXPECT_EQ(menu->actions().last()->text(), "&Close");
                menu->setActiveAction(menu->actions().last());
                QTest::keyClick(menu, Qt::Key_Return);
            });
            QTest::keyClick(&w, Qt::Key_Space, Qt::AltModifier);
            w.dialog().endDialog(IDOK);
        });
        EXPECT_EQ(items, withAbout ? 3 : 1);  // Close[, separator, About]
        EXPECT_EQ(d.abouts, withAbout ? 1 : 0);
        // Close is the Cancel command, as the close box is.
        EXPECT_EQ(d.cancels, withAbout ? 0 : 1);
    }
}

}  // namespace

namespace {

// A window's detail text (the reason behind what it asks) is its tooltip and
// the window menu's "Show Details...", which shows it in a box.
TEST_F(QtBackendTest, DetailTextOfAWindowIsShownOnRequest) {
    RecordingDialog d(sampleResource());
    d.setDetailText("/srv/cd.iso holds no readable ISO 9660 file system");
    std::string tip, shown;
    runWith(d, [&](DialogWindow& w) {
        tip = w.toolTip().toStdString();
        whenBoxOpens([&](QMessageBox& box) {
            shown = box.text().toStdString();
            click(box, QMessageBox::Ok);
        });
        QTimer::singleShot(0, qApp, [&] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                if (a->text() == "Show &Details...") menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(&w, Qt::Key_Space, Qt::AltModifier);
        w.dialog().endDialog(IDOK);
    });
    EXPECT_EQ(tip, "/srv/cd.iso holds no readable ISO 9660 file system");
    EXPECT_EQ(shown, tip);
}

// Where nothing can open the help file, or the desktop's opener fails (it
// ends with a failure status when no viewer takes the file), Help says so in
// a box rather than doing nothing; an opener that succeeds shows no box.
TEST_F(QtBackendTest, HelpThatCannotBeShownSaysSoInABox) {
    const QByteArray path = qgetenv("PATH");
    const std::string dir = ::testing::TempDir() + "vx-help-nowhere";
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/rezazor.hlp";
    { std::ofstream(file) << "help\n"; }
    struct Case {
        const char* opener;  // the script standing for xdg-open; null: none on PATH
        const char* said;    // what the box says after "cannot be shown: ...", empty: no box
    };
    const Case cases[] = {
        {nullptr, "no program on this machine opens it."},
        {"exit 3", "no program on this machine opens it (xdg-open ended with exit status 3)."},
        {"exit 0", ""},
    };
    qputenv("PATH", QByteArray::fromStdString(dir));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener ? c.opener : "no opener");
        const std::string opener = dir + "/xdg-open", ran = dir + "/ran";
        std::filesystem::remove(opener);
        std::filesystem::remove(ran);
        if (c.opener) {
            std::ofstream(opener) << "#!/bin/sh\n: > '" << ran << "'\n" << c.opener << "\n";
            std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        }
        if (*c.said) {
            std::string text;
            bool boxShown = false;
            whenBoxOpens([&](QMessageBox& box) {
                boxShown = true;
                text = box.text().toStdString();
                click(box, QMessageBox::Ok);
            });
            ui::showHelp(file, 306);
            ASSERT_TRUE(QTest::qWaitFor([&] { return boxShown; }, 10000));
            EXPECT_NE(text.find("The help file " + file + " cannot be shown: " + c.said), std::string::npos) << text;
        } else {
            ui::showHelp(file, 306);
            ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(ran); }, 10000));
            QTest::qWait(300);
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << w->windowTitle().toStdString();
        }
    }
    qputenv("PATH", path);
    std::filesystem::remove_all(dir);
}

// The server's folder: the working folder when it holds the templates, else
// the one named for scripts, else the one chosen before; else a box names
// the folder and what it lacks and offers the chooser, and the folder chosen
// is remembered for the next start (the desktop menu's, in the home folder).
TEST_F(QtBackendTest, ServerFolderIsFoundNamedRememberedOrChosen) {
    namespace fs = std::filesystem;
    const std::string root = ::testing::TempDir() + "vx-server-folder";
    fs::remove_all(root);
    const std::string home = root + "/home", server = root + "/srv/corvane", other = root + "/srv/other";
    for (const auto& d : {home, server, other}) fs::create_directories(d);
    std::ofstream(server + "/Client.TPL") << "";
    std::ofstream(server + "/server.tpl") << "";
    std::ofstream(other + "/client.tpl") << "";
    const QString cwd = QDir::currentPath();
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
    EXPECT_EQ(ui::qt::rememberedServerFolderFile(), root + "/config/vellox/server-folder");
    EXPECT_EQ(ui::qt::missingTemplates(home), "client.tpl and server.tpl are");
    EXPECT_EQ(ui::qt::missingTemplates(other), "server.tpl is");
    EXPECT_EQ(ui::qt::missingTemplates(server), "");

    // Started in the home folder: the box, then the chooser; a folder
    // without the templates is said so in turn, the server's is taken.
    QDir::setCurrent(QString::fromStdString(home));
    std::vector<std::string> boxes;
    int choosers = 0;
    std::function<void(QMessageBox&)> answerBox = [&](QMessageBox& box) {
        boxes.push_back(box.text().toStdString());
        for (QAbstractButton* b : box.buttons())
            if (b->text() == "&Choose folder...") QTest::mouseClick(b, Qt::LeftButton);
    };
    std::function<void(QFileDialog&)> answerChooser = [&](QFileDialog& fd) {
        fd.setDirectory(QString::fromStdString(++choosers == 1 ? other : server));
        QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
        if (choosers == 1) {
            ui::qt::whenShown<QMessageBox>(answerBox);
            ui::qt::whenShown<QFileDialog>(answerChooser);
        }
    };
    ui::qt::whenShown<QMessageBox>(answerBox);
    ui::qt::whenShown<QFileDialog>(answerChooser);
    EXPECT_EQ(ui::qt::enterServerFolder("Vellox"), server);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Vellox works in the installation server's folder, where the templates are kept. The folder " +
                            home + " holds no templates: client.tpl and server.tpl are missing.\n\nChoose the "
                                   "server's folder?");
    EXPECT_NE(boxes[1].find("The folder " + other + " holds no templates: server.tpl is missing."), std::string::npos);
    EXPECT_EQ(vxtest::readFile(root + "/config/vellox/server-folder"), server + "\n");

    // The next start from the home folder goes there without a word; the
    // working folder wins when it holds the templates; the folder named
    // for scripts wins over both.
    QDir::setCurrent(QString::fromStdString(home));
    EXPECT_EQ(ui::qt::enterServerFolder("Vellox"), server);
    fs::copy_file(server + "/server.tpl", other + "/server.tpl");
    QDir::setCurrent(QString::fromStdString(other));
    EXPECT_EQ(ui::qt::enterServerFolder("Vellox"), other);
    qputenv("VELLOX_SERVER_FOLDER", QByteArray::fromStdString(server));
    EXPECT_EQ(ui::qt::enterServerFolder("Quembry"), server);
    qunsetenv("VELLOX_SERVER_FOLDER");

    QDir::setCurrent(cwd);
    if (config.isEmpty()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", config);
    fs::remove_all(root);
}

// A window disposed of while a loop over it runs (its own, or one of a box
// inside it) goes only when the last such loop has returned; one that no
// loop holds goes at once.
TEST_F(QtBackendTest, WindowDisposedWhileALoopHoldsItGoesAfterTheLastLoop) {
    QPointer<QWidget> owner = new QWidget;
    QPointer<QWidget> box = new QWidget(owner);
    auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(1);
    };
    {
        ui::qt::LoopHold ownerMenu(owner);
        {
            ui::qt::LoopHold boxMenu(box);
            ui::qt::disposeWhenIdle(owner);
            ui::qt::disposeWhenIdle(box);
            settle();
            EXPECT_TRUE(box && owner) << "held by the box's loop";
            EXPECT_FALSE(owner->isVisible());
        }
        settle();
        EXPECT_TRUE(owner) << "still held by its own loop";
        EXPECT_FALSE(box) << "the box's last hold went";
    }
    settle();
    EXPECT_FALSE(owner);

    QPointer<QWidget> free = new QWidget;
    ui::qt::disposeWhenIdle(free);
    settle();
    EXPECT_FALSE(free);
}

}  // namespace

namespace {

// The window menu's keys reach the window whatever control has the focus: a
// focused button took Alt+Space for its own Space and was pressed.
TEST_F(QtBackendTest, WindowMenuKeysOnAFocusedButtonOpenTheMenuAndPressNothing) {
    const struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Alt+Space", Qt::Key_Space, Qt::AltModifier},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDialog d(sampleResource());
        d.init = [](RecordingDialog&) { return true; };
        bool menuSeen = false;
        runWith(d, [&](DialogWindow& w) {
            QTimer::singleShot(0, qApp, [&] {
                if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    menuSeen = true;
                    menu->close();
                }
            });
            w.control(57670)->setFocus();
            QTest::keyClick(w.control(57670), c.key, c.modifiers);
            w.dialog().endDialog(IDABORT);
        });
        EXPECT_TRUE(menuSeen);
        EXPECT_EQ(d.commands, std::vector<int>{}) << "the focused Help button was pressed";
    }
}

}  // namespace

namespace {

// A window blocked by its own modal window or box that the operator clicks
// (the window manager activates it) hands the keyboard on to what blocks it:
// Esc and Enter reached the blocked window and were dropped there, the box
// stayed open without the keys.
TEST_F(QtBackendTest, BlockedWindowActivatedHandsTheKeyboardToWhatBlocksIt) {
    RecordingDialog owner(sampleResource());
    QWidget* activeAfterChild = nullptr;
    QWidget* childWindow = nullptr;
    bool boxActive = false;
    runWith(owner, [&](DialogWindow& w) {
        RecordingDialog child(sampleResource(), &owner);
        runWith(child, [&](DialogWindow& c) {
            childWindow = &c;
            (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &c; }, 2000);
            w.activateWindow();
            QTest::qWait(200);
            activeAfterChild = QApplication::activeWindow();
            c.dialog().endDialog(IDOK);
        });
        ui::qt::whenShown<QMessageBox>([&](QMessageBox& box) {
            (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &box; }, 2000);
            w.activateWindow();
            QTest::qWait(200);
            boxActive = QApplication::activeWindow() == &box;
            box.button(QMessageBox::Ok)->click();
        });
        ui::messageBox(&owner, "Are you sure?", "Vellox", ui::Icon::None);
        owner.endDialog(IDOK);
    });
    EXPECT_EQ(activeAfterChild, childWindow);
    EXPECT_TRUE(boxActive);
}

}  // namespace
