/*
 * Switches a file dialog to Qt's own widgets, then widens its detail columns, and the dialog with
 * them, to fit typical sizes, types and dates. The tree view is looked up by name after the
 * switch; without it the widths stay as they are.
 */
#include "ui/qt/FileChooser.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <algorithm>

namespace ui::qt {

void setUpChooser(QFileDialog& fd) {
    fd.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* tree = fd.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    const QFontMetrics fm(tree->font());
    const int pad = fm.horizontalAdvance(QStringLiteral("MM"));
    const QString date = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    const int widths[] = {
        fm.horizontalAdvance(QStringLiteral("1,023 bytes")),
        fm.horizontalAdvance(QStringLiteral("plain text document")),
        std::max(fm.horizontalAdvance(date), fm.horizontalAdvance(QStringLiteral("28/12/2000 23:58")))};
    int added = 0;
    for (int i = 0; i < 3 && i + 1 < header->count(); ++i) {
        const int want = widths[i] + pad;
        // Columns only grow: one at 100 wanting 140 adds 40 to the dialog, one at 150 adds
        // nothing.
        added += std::max(0, want - header->sectionSize(i + 1));
        header->resizeSection(i + 1, std::max(want, header->sectionSize(i + 1)));
    }
    fd.resize(fd.sizeHint().width() + added, fd.sizeHint().height());
}

}  // namespace ui::qt
