// The about box (dialog 301), opened from the system menu of every window.
#pragma once

#include "ui/dialog.h"

class CAboutDlg : public ui::Dialog {
public:
    explicit CAboutDlg(ui::Dialog* parent = nullptr);
    static ui::DialogResource resource();
};
