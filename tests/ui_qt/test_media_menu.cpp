// The media items of the window menu on real widgets (offscreen platform):
// while Step 1's CD prompt is open, the operator inserts a disc image through
// the prompt's own menu, and OK at the prompt accepts it and the copy runs.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/template/CInfo.h"
#include "platform/host.h"
#include "tests/support/testutil.h"
#include "tests/ui_qt/QtTestSupport.h"
#include "ui/backend.h"
#include "ui/framework.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/MediaMenu.h"
#include "ui/qt/QtBackend.h"
#include "vellox/images/CApThread.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"

using ui::qt::DialogWindow;
using vxtest::readFile;
using vxtest::writeFile;

namespace {

QApplication& app() { return ui::qt::testApplication("test_media_menu"); }

using ui::qt::whenShown;

// Step 1's build window (not shown) and its worker over a workspace of the
// test's own, with the Qt backend; the worker's copier runs on a thread of
// its own while the interface thread plays the operator.
class MediaMenu : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ui::installBackend(&backend);
        ui::setStringTable(velloxString);
        writeFile(dir / "dakTPL.ini",
                  "[Directories]\nRootDir=" + dir.path() + "\nImageDir=" + dir.path() + "/images\n");
        writeFile(dir / "client.tpl",
                  "[WIN95]\nImageDir=WIN95\nInstallMedia=CD\nCDTitle=Windows 95\nCDTagFile=win95.tag\n"
                  "CDDirsToCopy=1\nCDDir1=WIN95\n"
                  "[Cat1.App1]\nImageDir=NAV\nInstallMedia=FLOPPY\nNumOfDisks=1\nFloppyTitle1=NAV Disk 1\n"
                  "FloppyTagFile1=disk1.tag\n");
        writeFile(dir / "server.tpl", "");
        std::filesystem::create_directories(dir / "images");
        host.drives.set('A', {platform::DriveKind::Diskette, "", false});
        host.drives.set('D', {platform::DriveKind::CdRom, "", false, platform::CdForm::Directory});
        window.titleShown.store(1);  // no window timer here to show the title
    }
    void TearDown() override {
        backend.setWindowShown(nullptr);
        ui::installBackend(nullptr);
    }
    // Runs copy on a thread while the interface thread serves the operator.
    bool runCopier(std::function<bool()> copy) {
        std::atomic<bool> done{false};
        bool copied = false;
        std::thread t([&] {
            copied = copy();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                ui::runPostedWork();
                return done.load();
            },
            30000));
        t.join();
        return copied;
    }
    // Answers the next chooser with path.
    static void chooseInNextChooser(const std::string& path) {
        whenShown<QFileDialog>([path](QFileDialog& fd) {
            fd.selectFile(QString::fromStdString(path));
            QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
        });
    }

    // Right-clicks box and takes "Insert into D:..." from its menu.
    static void insertFromBoxMenu(QMessageBox& box, char drive) {
        const QString item = QStringLiteral("Insert into %1:...").arg(QChar(drive));
        whenShown<QMenu>([item](QMenu& menu) {
            for (QAction* a : menu.actions())
                if (a->text() == item) menu.setActiveAction(a);
            QTest::keyClick(&menu, Qt::Key_Return);
        });
        emit box.customContextMenuRequested(QPoint(5, 5));
    }

    ui::qt::QtBackend backend;
    vxtest::TempDir dir;
    vxtest::ScopedCwd cwd{dir.path()};
    platform::Host host;
    platform::ScopedHost scoped{host};
    CInfo client{".\\client.tpl"};
    CInfo server{".\\server.tpl"};
    CImagePlan plan{server, client, ".\\none.zpf", "none"};
    CBuildImagesDlg window{nullptr, server, client, plan};
    CApThread worker{window};
};

TEST_F(MediaMenu, ImageInsertedThroughThePromptsMenuIsAcceptedAtOk) {
    writeFile(dir / "cd/WIN95.TAG", "Windows 95 CD-ROM\r\n");
    writeFile(dir / "cd/Win95/Setup.Exe", std::string(70000, 'S'));
    std::string out;
    ASSERT_EQ(vxtest::run({"genisoimage", "-quiet", "-J", "-o", dir / "win95.iso", dir / "cd"}, &out), 0) << out;

    int prompts = 0;
    std::string firstText, insertItem, ejectBefore;
    backend.setWindowShown([&](DialogWindow& w) {
        if (w.dialog().id() != 309) return;
        if (++prompts > 1) {  // the image was not accepted: give it up
            QTimer::singleShot(0, &w,
                               [&w] { QTest::mouseClick(qobject_cast<QPushButton*>(w.control(2)), Qt::LeftButton); });
            return;
        }
        firstText = w.dialog().text(1014);
        QTimer::singleShot(0, &w, [&] {
            // The chooser that Insert opens: the image is chosen in it.
            chooseInNextChooser(dir / "win95.iso");
            whenShown<QMenu>([&](QMenu& menu) {
                for (QAction* a : menu.actions()) {
                    if (a->text().startsWith("Eject D:")) ejectBefore = a->text().toStdString();
                    if (a->text() == "Insert into D:...") {
                        insertItem = a->text().toStdString();
                        menu.setActiveAction(a);
                    }
                }
                QTest::keyClick(&menu, Qt::Key_Return);
            });
            QTest::keyClick(&w, Qt::Key_Space, Qt::AltModifier);  // the window menu
            // Back from the menu (and its chooser): OK at the prompt.
            QTest::mouseClick(qobject_cast<QPushButton*>(w.control(1)), Qt::LeftButton);
        });
    });

    const bool copied = runCopier([&] { return worker.copyFromCd("WIN95", false); });

    EXPECT_EQ(firstText, "Insert the CD titled \"Windows 95\" into drive D: and click OK. ");
    EXPECT_EQ(ejectBefore, "Eject D: (no medium)");
    EXPECT_EQ(insertItem, "Insert into D:...");
    EXPECT_EQ(host.drives.get('D').target, dir / "win95.iso");
    EXPECT_EQ(prompts, 1) << "OK found the medium at once";
    EXPECT_TRUE(copied);
    EXPECT_EQ(readFile(dir / "images/WIN95/WIN95/Setup.Exe"), std::string(70000, 'S'));
}

// A worker's prompt answered while its window menu is open (OK clicked just
// before the right-click, the answer handed on inside the menu's loop): the
// window, let go there, must outlive the menu it is running. It went at once
// before, and the menu, a child on the stack, with it: freed twice.
TEST_F(MediaMenu, PromptAnsweredWhileItsMenuIsOpenOutlivesTheMenu) {
    int prompts = 0;
    bool aliveAfterMenu = false, hiddenAfterMenu = false;
    backend.setWindowShown([&](DialogWindow& w) {
        if (w.dialog().id() != 309) return;
        QPointer<DialogWindow> win(&w);
        const bool first = ++prompts == 1;
        QTimer::singleShot(0, &w, [&, win, first] {
            if (!first) {
                QTest::mouseClick(qobject_cast<QPushButton*>(win->control(2)), Qt::LeftButton);
                return;
            }
            whenShown<QMenu>([win](QMenu& menu) {
                if (win) win->dialog().endDialog(ui::IDOK);
                QTimer::singleShot(50, &menu, [&menu] { QTest::keyClick(&menu, Qt::Key_Escape); });
            });
            QTest::keyClick(win, Qt::Key_Space, Qt::AltModifier);
            aliveAfterMenu = !win.isNull();
            hiddenAfterMenu = win && !win->isVisible();
        });
    });
    const bool copied = runCopier([&] { return worker.copyFromCd("WIN95", false); });
    EXPECT_TRUE(aliveAfterMenu);
    EXPECT_TRUE(hiddenAfterMenu);
    EXPECT_EQ(prompts, 2) << "the empty drive is asked for again, then given up";
    EXPECT_FALSE(copied);
}

// A diskette prompt is a message box that blocks the window behind it: the
// box's own right-click menu puts the diskette in, and OK accepts it.
TEST_F(MediaMenu, DiskettePromptTakesTheImageFromItsOwnMenu) {
    ASSERT_TRUE(vxtest::makeFat(dir / "disk1.img"));
    writeFile(dir / "tag", "Disk 1\r\n");
    std::string out;
    ASSERT_EQ(vxtest::run({"mcopy", "-i", dir / "disk1.img", dir / "tag", "::/DISK1.TAG"}, &out), 0) << out;

    std::vector<std::string> boxes;
    // The last look for a box outlives the test: it must then do nothing.
    auto live = std::make_shared<bool>(true);
    std::function<void(QMessageBox&)> answer = [&, live](QMessageBox& box) {
        if (!*live) return;
        boxes.push_back(box.text().toStdString());
        if (boxes.size() == 1) {
            chooseInNextChooser(dir / "disk1.img");
            insertFromBoxMenu(box, 'A');
        }
        QTest::mouseClick(box.button(boxes.size() == 1 ? QMessageBox::Ok : QMessageBox::Cancel), Qt::LeftButton);
        if (boxes.size() < 3) whenShown<QMessageBox>(answer);
    };
    whenShown<QMessageBox>(answer);
    const bool copied = runCopier([&] { return worker.copyFromDiskettes("Cat1.App1", false); });
    *live = false;

    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], "Insert the diskette titled \"NAV Disk 1\" into drive A: and click OK.");
    EXPECT_EQ(boxes.size(), 1u) << "OK found the diskette at once";
    EXPECT_TRUE(copied);
    EXPECT_EQ(host.drives.get('A').target, dir / "disk1.img");
    EXPECT_EQ(readFile(dir / "images/NAV/Disk1/DISK1.TAG"), "Disk 1\r\n");
}

// A worker's box answered by type-ahead while the chooser opened from its own
// menu is closing (the chooser hidden, its loop not yet returned): the box
// must outlive the menu whose handler runs the chooser, and go after it. It
// went inside the chooser's loop before, and Qt's menu code went on in the
// freed menu (a heap corrupted, seen only without the sanitizers).
TEST_F(MediaMenu, BoxAnsweredWhileItsChooserClosesOutlivesItsMenu) {
    QPointer<QMessageBox> first;
    bool aliveAfterAnswer = false, chooserSeen = false;
    std::vector<std::string> boxes;
    auto live = std::make_shared<bool>(true);
    std::function<void(QMessageBox&)> answer = [&, live](QMessageBox& box) {
        if (!*live) return;
        boxes.push_back(box.text().toStdString());
        if (boxes.size() == 1) {
            first = &box;
            whenShown<QFileDialog>([&](QFileDialog& fd) {
                chooserSeen = true;
                fd.reject();
                // The operator's Esc, typed ahead, reaches the box at once.
                QTest::keyClick(first, Qt::Key_Escape);
                QTest::qWait(30);
                aliveAfterAnswer = !first.isNull();
            });
            insertFromBoxMenu(box, 'A');
        } else {
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        }
        if (boxes.size() < 2) whenShown<QMessageBox>(answer);
    };
    whenShown<QMessageBox>(answer);
    const bool copied = runCopier([&] { return worker.copyFromDiskettes("Cat1.App1", false); });
    *live = false;
    QTest::qWait(30);

    EXPECT_TRUE(chooserSeen);
    EXPECT_TRUE(aliveAfterAnswer) << "the box went while its menu's handler still ran";
    EXPECT_TRUE(first.isNull()) << "the box stays after its menu returned";
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "The image for diskette titled \"NAV Disk 1\" will not be built at this time.");
    EXPECT_FALSE(copied);
}

// Each media prompt offers a visible Insert button (an addition to the
// layouts; the box stays open); what goes in is told in the prompt's detail
// at once, and the keyboard focus is back on OK, so Enter accepts it.
TEST_F(MediaMenu, PromptsInsertThroughTheirButtonAndTellWhatWentIn) {
    writeFile(dir / "cd/WIN95.TAG", "Windows 95 CD-ROM\r\n");
    writeFile(dir / "cd/Win95/Setup.Exe", "S");
    ASSERT_TRUE(vxtest::makeFat(dir / "disk1.img"));
    writeFile(dir / "tag", "Disk 1\r\n");
    std::string out;
    ASSERT_EQ(vxtest::run({"mcopy", "-i", dir / "disk1.img", dir / "tag", "::/DISK1.TAG"}, &out), 0) << out;

    // The CD prompt, asked again after OK with the drive empty.
    int prompts = 0;
    std::string detailBefore, detailAfter, tipAfter;
    bool okFocused = false;
    backend.setWindowShown([&](DialogWindow& w) {
        if (w.dialog().id() != 309 || ++prompts != 2) {
            if (w.dialog().id() == 309 && prompts == 1)
                QTimer::singleShot(0, &w, [&w] {
                    QTest::mouseClick(qobject_cast<QPushButton*>(w.control(1)), Qt::LeftButton);
                });
            return;
        }
        QPointer<DialogWindow> win(&w);
        QTimer::singleShot(0, &w, [&, win] {
            detailBefore = win->dialog().detailText();
            auto* insert = win->findChild<QPushButton*>("insertMedium");
            ASSERT_NE(insert, nullptr);
            EXPECT_EQ(insert->text(), "&Insert into D:...");
            chooseInNextChooser(dir / "cd");  // the folder standing for the CD
            whenShown<QFileDialog>([&](QFileDialog& fd) {
                QTest::mouseClick(fd.findChild<QPushButton*>("useFolder"), Qt::LeftButton);
            });
            QTest::mouseClick(insert, Qt::LeftButton);
            ASSERT_TRUE(win);
            EXPECT_TRUE(QTest::qWaitFor([&] { return win && win->dialog().detailText() != detailBefore; }, 3000));
            detailAfter = win->dialog().detailText();
            tipAfter = win->toolTip().toStdString();
            okFocused = QApplication::focusWidget() == win->control(1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
    });
    host.drives.set('D', {platform::DriveKind::CdRom, "", false, platform::CdForm::Any});
    EXPECT_TRUE(runCopier([&] { return worker.copyFromCd("WIN95", false); }));
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(detailBefore,
              "there is no medium in drive D:; insert one from the window menu (the CD asked for is known by its tag "
              "file win95.tag)");
    EXPECT_EQ(detailAfter, "Drive D: now holds the CD asked for (the folder " + dir / "cd" + "): click OK.");
    EXPECT_EQ(tipAfter, detailAfter);
    EXPECT_TRUE(okFocused);

    // A diskette prompt: a message box, whose Insert button leaves it open.
    std::vector<std::string> boxes;
    std::string boxDetailAfter;
    bool boxOkFocused = false, firstHasInsert = false;
    std::function<void(QMessageBox&)> answer = [&](QMessageBox& box) {
        boxes.push_back(box.text().toStdString());
        if (boxes.size() == 1) {  // "Insert the diskette...": OK with A: empty
            firstHasInsert = box.findChild<QPushButton*>("insertMedium") != nullptr;
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
            whenShown<QMessageBox>(answer);
            return;
        }
        QPointer<QMessageBox> b(&box);
        auto* insert = box.findChild<QPushButton*>("insertMedium");
        ASSERT_NE(insert, nullptr);
        chooseInNextChooser(dir / "disk1.img");
        QTest::mouseClick(insert, Qt::LeftButton);
        ASSERT_TRUE(b && b->isVisible()) << "the Insert button leaves the box open";
        EXPECT_TRUE(QTest::qWaitFor([&] { return b && b->detailedText().startsWith("Drive A: now holds"); }, 3000));
        boxDetailAfter = b->detailedText().toStdString();
        boxOkFocused = QApplication::focusWidget() == b->button(QMessageBox::Ok);
        QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
    };
    whenShown<QMessageBox>(answer);
    EXPECT_TRUE(runCopier([&] { return worker.copyFromDiskettes("Cat1.App1", false); }));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxDetailAfter, "Drive A: now holds the diskette asked for (" + dir / "disk1.img" + "): click OK.");
    EXPECT_TRUE(boxOkFocused);
    EXPECT_TRUE(firstHasInsert) << "the first diskette prompt has the Insert button too";
}

// A box lays itself out anew whenever its detail is set: the Insert button
// of a prompt whose detail follows the drive must stay in its layout, inside
// the box and clear of the box's own buttons (it fell out before and was cut
// off at the box's lower edge, or sat over the buttons).
TEST_F(MediaMenu, InsertButtonStaysInThePromptWhenItsDetailFollowsTheDrive) {
    ASSERT_TRUE(vxtest::makeFat(dir / "disk1.img"));
    const struct Case {
        const char* what;
        std::string detailAfter;  // what the detail says once A: holds disk1.img
    } cases[] = {
        {"a new detail", "A: holds disk1.img"},
        {"no detail any more", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.drives.set('A', {platform::DriveKind::Diskette, "", false});
        bool followed = false, inLayout = false, inside = false, clear = true;
        whenShown<QMessageBox>([&](QMessageBox& box) {
            QPointer<QMessageBox> b(&box);
            ASSERT_TRUE(host.drives.insertMedium('A', dir / "disk1.img"));
            followed = QTest::qWaitFor([&] { return b && b->detailedText().toStdString() == c.detailAfter; }, 3000);
            QTest::qWait(50);  // the layout settles
            ASSERT_TRUE(b);
            auto* insert = b->findChild<QPushButton*>("insertMedium");
            ASSERT_NE(insert, nullptr);
            auto* grid = qobject_cast<QGridLayout*>(b->layout());
            inLayout = grid && grid->indexOf(insert) >= 0;
            inside = b->rect().contains(insert->geometry());
            for (QAbstractButton* other : b->buttons())
                if (other->isVisible() && other->geometry().intersects(insert->geometry())) clear = false;
            b->button(QMessageBox::Cancel)->click();
        });
        const int answer = ui::messageBoxFollowingMedia(
            nullptr, "Insert the diskette into drive A: and click OK.", "Building images", ui::Icon::None,
            ui::Buttons::OkCancel, 'A', [&] {
                return host.drives.get('A').target.empty() ? std::string("drive A: is empty") : c.detailAfter;
            });
        EXPECT_EQ(answer, ui::IDCANCEL);
        EXPECT_TRUE(followed);
        EXPECT_TRUE(inLayout);
        EXPECT_TRUE(inside);
        EXPECT_TRUE(clear);
    }
}

// A box blocks the window behind it, so its own menu of media is reached by
// the keys of a window menu as well as by a right-click.
TEST_F(MediaMenu, BoxMenuOpensByTheWindowMenuKeys) {
    const struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
        {"Alt+Space", Qt::Key_Space, Qt::AltModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList items;
        whenShown<QMessageBox>([&](QMessageBox& box) {
            QPointer<QMessageBox> b(&box);
            whenShown<QMenu>([&](QMenu& menu) {
                for (QAction* a : menu.actions()) items << a->text();
                menu.close();
            });
            box.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
            QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, c.key, c.modifiers);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !items.isEmpty(); }, 3000));
            if (b) b->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(ui::messageBox(nullptr, "Insert the diskette into drive A: and click OK.", "Building images",
                                 ui::Icon::None, ui::Buttons::OkCancel),
                  ui::IDCANCEL);
        EXPECT_TRUE(items.contains("Insert into A:...")) << items.join(", ").toStdString();
    }
}

// "Use this folder" takes the folder the operator means: one selected in the
// list (a CD's folder picked with one click), else a folder name typed into
// the name field, else the folder shown.
TEST_F(MediaMenu, UseThisFolderTakesTheFolderMeant) {
    for (const char* cd : {"cd-a", "cd-b"}) writeFile(dir / ("media/" + std::string(cd) + "/TAG"), "x");
    writeFile(dir / "media/disc.iso", "x");
    struct Case {
        const char* what;
        const char* selected;  // in the list; empty: nothing
        const char* typed;     // into the name field
        std::string chosen;
    };
    const Case cases[] = {
        {"nothing selected", "", "", dir / "media"},
        {"a folder selected", "cd-b", "", dir / "media/cd-b"},
        {"a disc image selected", "disc.iso", "", dir / "media"},
        {"a folder name typed", "", "cd-a", dir / "media/cd-a"},
        {"a name typed that is no folder", "", "cd-z", dir / "media"},
    };
    // The chooser opens where the drive's medium is: in media/.
    host.drives.set('D', {platform::DriveKind::CdRom, dir / "media/cd-a", false, platform::CdForm::Directory});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        whenShown<QFileDialog>([&](QFileDialog& fd) {
            if (*c.selected) {
                for (QAbstractItemView* view : fd.findChildren<QAbstractItemView*>()) {
                    auto* model = qobject_cast<QFileSystemModel*>(view->model());
                    if (!view->isVisible() || !model) continue;
                    const QModelIndex i =
                        model->index(QString::fromStdString(dir / ("media/" + std::string(c.selected))));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(i.parent()) == 3; }, 5000));
                    view->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                }
            }
            if (*c.typed) fd.findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
            QTest::mouseClick(fd.findChild<QPushButton*>("useFolder"), Qt::LeftButton);
        });
        std::string chosen;
        ASSERT_TRUE(ui::qt::chooseMedium(nullptr, 'D', chosen));
        EXPECT_EQ(chosen, c.chosen);
    }
}


// A name typed into the chooser opens the completion list under the name
// field: "Use this folder" stays in sight and can be clicked meanwhile.
TEST_F(MediaMenu, CompletionListLeavesUseThisFolderInSight) {
    for (const char* cd : {"cd-a", "cd-b"}) writeFile(dir / ("media/" + std::string(cd) + "/TAG"), "x");
    host.drives.set('D', {platform::DriveKind::CdRom, dir / "media/cd-a", false, platform::CdForm::Directory});
    bool popupShown = false, overlaps = true;
    whenShown<QFileDialog>([&](QFileDialog& fd) {
        auto* name = fd.findChild<QLineEdit*>("fileNameEdit");
        auto* useFolder = fd.findChild<QPushButton*>("useFolder");
        ASSERT_TRUE(name && useFolder && name->completer());
        // The folder's listing is read in the background: complete once it is in.
        for (QAbstractItemView* view : fd.findChildren<QAbstractItemView*>()) {
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            if (!view->isVisible() || !model) continue;
            const QModelIndex media = model->index(QString::fromStdString(dir / "media"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(media) == 2; }, 5000));
        }
        fd.activateWindow();
        name->setFocus();
        QTest::keyClicks(name, "cd");
        QWidget* popup = name->completer()->popup();
        // The list fills from the background reading of the folder: asked
        // again until it has the names.
        popupShown = QTest::qWaitFor(
            [&] {
                if (!popup->isVisible()) name->completer()->complete();
                return popup->isVisible();
            },
            5000);
        const QRect list(popup->mapToGlobal(QPoint(0, 0)), popup->size());
        const QRect button(useFolder->mapToGlobal(QPoint(0, 0)), useFolder->size());
        overlaps = list.intersects(button);
        popup->hide();
        fd.reject();
    });
    std::string chosen;
    EXPECT_FALSE(ui::qt::chooseMedium(nullptr, 'D', chosen));
    EXPECT_TRUE(popupShown);
    EXPECT_FALSE(overlaps) << "the completion list covers Use this folder";
}


// "New blank diskette image..." (diskette drives only): a save dialog, the
// image made where it names (the default extension added), inserted into the
// drive at once; an existing file only after the dialog's question.
// The window the new-image chooser belongs to goes while it is open (a
// worker's prompt ended): the chooser goes with it, once, and nothing is made.
TEST_F(MediaMenu, NewImageChooserWhoseWindowGoesMakesNothing) {
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    whenShown<QFileDialog>([owner](QFileDialog&) {
        QTimer::singleShot(0, [owner] { delete owner.data(); });
    });
    EXPECT_FALSE(ui::qt::newBlankImage(owner, 'A'));
    EXPECT_TRUE(owner.isNull());
    EXPECT_EQ(host.drives.get('A').target, "");
}

TEST_F(MediaMenu, NewBlankDisketteImageIsMadeAndInsertedAtOnce) {
    QWidget owner;
    QMenu menu;
    ASSERT_TRUE(ui::qt::addMediaItems(menu, &owner));
    QStringList items;
    for (QAction* a : menu.actions())
        if (a->data().toString().startsWith("new-image")) items << a->data().toString() + " " + a->text();
    EXPECT_EQ(items, QStringList{"new-image A: New blank diskette image..."});

    whenShown<QFileDialog>([&](QFileDialog& fd) {
        EXPECT_EQ(fd.acceptMode(), QFileDialog::AcceptSave);
        fd.selectFile(QString::fromStdString(dir / "client1"));
        QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(ui::qt::newBlankImage(nullptr, 'A'));
    const std::string img = dir / "client1.img";
    EXPECT_EQ(readFile(img).size(), 1474560u);
    EXPECT_EQ(host.drives.get('A').target, img);

    // An existing file: the dialog asks; No keeps the file and the drive.
    writeFile(dir / "kept.img", "kept");
    whenShown<QFileDialog>([&](QFileDialog& fd) {
        whenShown<QMessageBox>([&fd](QMessageBox& box) {
            box.button(QMessageBox::No) ? box.button(QMessageBox::No)->click() : box.reject();
            QMetaObject::invokeMethod(&fd, "reject", Qt::QueuedConnection);
        });
        fd.selectFile(QString::fromStdString(dir / "kept.img"));
        QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
    });
    EXPECT_FALSE(ui::qt::newBlankImage(nullptr, 'A'));
    EXPECT_EQ(readFile(dir / "kept.img"), "kept");
    EXPECT_EQ(host.drives.get('A').target, img);
    // Yes replaces it.
    whenShown<QFileDialog>([&](QFileDialog& fd) {
        whenShown<QMessageBox>([](QMessageBox& box) {
            ASSERT_NE(box.button(QMessageBox::Yes), nullptr);
            box.button(QMessageBox::Yes)->click();
        });
        fd.selectFile(QString::fromStdString(dir / "kept.img"));
        QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(ui::qt::newBlankImage(nullptr, 'A'));
    EXPECT_EQ(readFile(dir / "kept.img").size(), 1474560u);
    EXPECT_EQ(host.drives.get('A').target, dir / "kept.img");
}

}  // namespace
