// The build-images window of Step 1 (dialog 306).
#pragma once

#include "ui/dialog.h"

class CBuildImagesDlg : public ui::Dialog {
public:
    explicit CBuildImagesDlg(ui::Dialog* parent);
};
