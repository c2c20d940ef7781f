// The notice that a CD image will not be built (dialog 310): one text and OK.
// Opened from the worker thread without an owner; the text is
// mediaPromptText as it is when the dialog opens.
#pragma once

#include "ui/dialog.h"

class CMediaNoticeDlg : public ui::Dialog {
public:
    CMediaNoticeDlg();
    static ui::DialogResource resource();
    enum : int { kText = 1006 };
    bool onInitDialog() override;
};
