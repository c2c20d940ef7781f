// A window built from a resource, with numbered controls. The Dialog holds
// the state of its controls (the model); the backend shows it and feeds the
// operator's input back into it. Everything here runs on the interface
// thread, except the post* methods, which any thread may call.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/resource.h"

namespace ui {

enum Result { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

constexpr int kHelpCommand = 57670;  // the Help button
constexpr int kAboutCommand = 16;    // the system menu's About item

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;  // pixels
};

struct ControlState {
    ControlResource res;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> items;
    int selection = -1;
    int rangeLow = 0, rangeHigh = 100, pos = 0;
    std::string fontFace;  // empty: the dialog's font
    int fontPoints = 0;
};

class DialogPeer;  // the backend's side of an open window

class Dialog {
public:
    explicit Dialog(const DialogResource& res, Dialog* parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the window modally; returns the result given to endDialog.
    int doModal();
    void endDialog(int result);
    bool isOpen() const { return open_; }
    bool isEnding() const { return ending_; }
    int result() const { return result_; }

    const DialogResource& resource() const { return res_; }
    int id() const { return res_.id; }
    Dialog* parent() const { return parent_; }
    std::string caption() const { return caption_; }
    void setCaption(const std::string& c);

    // The reason behind what the window says, when the program knows one
    // (shown apart from the designed controls; empty: none). Set before the
    // window opens.
    void setDetailText(const std::string& detail);
    const std::string& detailText() const { return detail_; }
    // A prompt for a medium in drive letter: the desktop backend offers a
    // button that inserts one there (an addition to the window's layout,
    // left of its buttons); 0: none.
    void offerMedium(char letter) { offeredMedium_ = letter; }
    char offeredMedium() const { return offeredMedium_; }

    // The system menu: "text" under a separator, command kAboutCommand.
    void addAboutMenuItem(const std::string& text);
    const std::string& aboutMenuText() const { return aboutText_; }

    // Handlers.
    virtual bool onInitDialog() { return true; }
    // Dispatches: IDOK -> onOK, IDCANCEL -> onCancel, kHelpCommand -> onHelp.
    virtual void onCommand(int id);
    virtual void onOK() { endDialog(IDOK); }
    virtual void onCancel() { endDialog(IDCANCEL); }
    virtual void onHelp();
    virtual void onTimer(int /*timerId*/) {}
    // A system command; kAboutCommand (low four bits cleared) calls onAbout.
    virtual void onSysCommand(int command);
    virtual void onAbout();
    virtual void onDestroy() {}
    // Help topic of this window (the dialog id by default).
    virtual int helpTopic() const { return res_.id; }

    // Controls.
    bool hasControl(int id) const;
    ControlState& control(int id);  // the model; aborts on an unknown id
    const ControlState& control(int id) const;
    const std::vector<int>& controlOrder() const { return order_; }

    std::string text(int id) const;
    void setText(int id, const std::string& text);
    bool isEnabled(int id) const;
    void enable(int id, bool on = true);
    bool isChecked(int id) const;
    void setChecked(int id, bool on);
    void setFont(int id, const std::string& face, int points);
    void setFocus(int id);
    int focus() const { return focus_; }

    void resetList(int id);
    // Adds at the end, or in alphabetical place (without regard to case) for a sorted list.
    void addListItem(int id, const std::string& item);
    const std::vector<std::string>& listItems(int id) const;
    int listSelection(int id) const;
    void setListSelection(int id, int index);
    // The selected item's text; empty when nothing is selected.
    std::string listText(int id) const;

    void setProgressRange(int id, int low, int high);
    void setProgressPos(int id, int pos);
    void advanceProgress(int id, int delta);
    int progressPos(int id) const;

    // From any thread; never waits. Dropped when the window has closed.
    void postProgressRange(int id, int low, int high);
    void postProgressPos(int id, int pos);
    void postProgressAdvance(int id, int delta);

    // Geometry in pixels, as the backend lays the window out.
    Rect controlRect(int id) const;
    void setControlRect(int id, const Rect& r);
    // Width in pixels of text drawn with the control's drawing surface as it comes.
    int textWidth(int id, const std::string& text) const;
    // Puts a text made at run time (a name in a title, a title in a prompt)
    // into a static control in face at points, or, where it would not fit
    // the control whole, at the largest smaller size at which it does (never
    // below kSmallestFittedPoints): the text is shown whole, never cut. An
    // empty face and 0 points stand for the dialog's font.
    void setTextFitted(int id, const std::string& text, const std::string& face, int points);
    static constexpr int kSmallestFittedPoints = 6;

    // Timers (the framework's clock).
    void setTimer(int timerId, unsigned ms);
    void killTimer(int timerId);
    bool hasTimer(int timerId) const;
    const std::map<int, unsigned>& timers() const { return timers_; }

    // The backend's side; set while the window is open.
    DialogPeer* peer() const { return peer_; }
    void attachPeer(DialogPeer* p) { peer_ = p; }

    // Called by backends: an operator action on a control.
    void operatorClicked(int id);  // a check box toggles first, then onCommand
    // What was typed or pasted into a field, without control characters and
    // cut to the field's limit in bytes, after the last whole UTF-8 character
    // that fits; bytes that form no UTF-8 character are kept as they come.
    void operatorTyped(int id, const std::string& text);
    void operatorSelected(int id, int index);

    // A token that outlives the window, so that posted work can tell it is gone.
    std::shared_ptr<bool> aliveToken() const { return alive_; }

    // Used by the framework when the window opens and closes.
    void markOpen(bool open) { open_ = open; }
    void clearEnding() { ending_ = false; }

private:
    void changed(int id);
    DialogResource res_;
    Dialog* parent_;
    std::string caption_;
    std::string aboutText_;
    std::string detail_;
    char offeredMedium_ = 0;
    std::map<int, ControlState> controls_;
    std::vector<int> order_;
    std::map<int, unsigned> timers_;
    std::map<int, Rect> rects_;
    DialogPeer* peer_ = nullptr;
    int focus_ = kNoId;
    bool open_ = false;
    bool ending_ = false;
    int result_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace ui
