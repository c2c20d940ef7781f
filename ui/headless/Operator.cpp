// The operator of a play: the script's steps taken on what is in front.
#include "Operator.h"

#include <algorithm>
#include <filesystem>

#include "Faces.h"
#include "Transcript.h"
#include "platform/blankdiskette.h"
#include "platform/host.h"
#include "ui/backend.h"
#include "ui/dialog.h"

namespace ui::headless {

namespace {

// Plays the script against the open faces, one step per turn. takeTurn() passes the step at next_
// to the handler for its kind, which moves next_ on and returns Applied, returns Pending while the
// program may still get there, or fails the play through the transcript. A wait step leaves state
// in waiting_ that later turns must clear before the script goes on. stuck() turns too long a
// standstill into a failure that names what was met, and finish() settles the steps left when the
// program ends.
bool isList(ControlKind k) { return k == ControlKind::ListBox || k == ControlKind::DropList; }

bool isPressable(ControlKind k) {
    return k == ControlKind::Button || k == ControlKind::DefaultButton || k == ControlKind::CheckBox;
}

}  // namespace

Operator::Operator(Script script, Faces& faces, Transcript& transcript)
    : script_(std::move(script)), faces_(faces), transcript_(transcript) {}

// The handlers rely on this not returning: after a failed check they go straight on to use the
// control or button they checked for.
[[noreturn]] void Operator::fail(int line, const std::string& what) { transcript_.fail(line, what); }

void Operator::write(const std::string& line) { transcript_.write(line); }

std::string Operator::describeStep(const Step& s) const {
    switch (s.face) {
    case Face::Window: return "window " + std::to_string(s.window);
    case Face::Message: return "message " + quote(s.message.written());
    case Face::File: return "file";
    default: return s.source;
    }
}

// Returning means keep waiting. Pass the result of the latest turn: with no wait active, next_ is
// sure to index a step only if that turn was Pending.
void Operator::stuck(Turn t, double idle, double limit, double expectLimit) {
    if (t == Turn::Ended) {
        // An ended script is no failure in itself; the program gets the full limit to finish
        // without the operator.
        if (idle < limit) return;
        // No step is left to blame, so the line after the last is reported: 13 for a script of 12
        // lines.
        fail(script_.lineCount + 1, "the script ended, but " + faces_.describeFront() + " waits for the operator");
    }
    const Step* s = waiting_.active ? nullptr : &script_.steps[next_];
    // An expectation that does not match on its window, open and usable, is
    // given up sooner; until that window is there the step waits for its face
    // like any other (the window may come only after a long copy).
    if (s && s->isExpect()) {
        auto face = faces_.topWindow(s->window);
        // With a limit of 30 and an expectLimit of 5, a mismatch on a usable window fails at 5,
        // while a missing or disabled window is given the whole 30.
        if (face && !faces_.isDisabled(*face)) limit = std::min(limit, expectLimit);
    }
    if (idle < limit) return;
    if (waiting_.active) {
        fail(waiting_.line, "waited on " + Faces::describe(*waiting_.face) + ", but nothing else came in front");
    }
    if (s->isExpect()) {
        // Looks from the newest face back for a live window with this id and control, and reports
        // the value found there. If there is none, the general message below names what is in
        // front instead.
        for (auto it = faces_.all().rbegin(); it != faces_.all().rend(); ++it) {
            const FaceState& f = **it;
            if (f.kind != FaceState::Window || !Faces::isLive(f) || f.dlg->id() != s->window ||
                !f.dlg->hasControl(s->control))
                continue;
            const ControlState& c = f.dlg->control(s->control);
            std::string found;
            switch (s->action) {
            case Action::ExpectText: found = quote(f.dlg->text(s->control)); break;
            case Action::ExpectEnabled:
            case Action::ExpectDisabled: found = c.enabled ? "enabled" : "disabled"; break;
            default: found = c.checked ? "checked" : "unchecked"; break;
            }
            fail(s->line, s->source + ": found " + found);
        }
    }
    fail(s->line, "expected " + describeStep(*s) + ", met " + faces_.describeFront());
}

Operator::Turn Operator::takeTurn() {
    // The opening count catches a face that has already closed again: if it was 4 when the wait
    // began and a box came and went, it is 5 now and the wait is over, although the same window is
    // back in front.
    if (waiting_.active) {
        // Over once something else is in front of the window: whatever opened
        // meanwhile, or was already above it, or the window itself is gone.
        bool other = faces_.openedCount() > waiting_.openedBefore || faces_.topLive() != waiting_.face;
        bool gone = !Faces::isLive(*waiting_.face);
        if (!other && !gone) return Turn::Pending;
        // Dropping the wait uses up this turn; the next script step is taken on the following one.
        waiting_ = Waiting{};
        transcript_.progressed();
        return Turn::Applied;
    }
    if (next_ >= script_.steps.size()) return Turn::Ended;
    const Step& s = script_.steps[next_];
    switch (s.face) {
    case Face::Insert:
    case Face::Eject:
    case Face::NewImage: return mediumStep(s);
    case Face::Window: return windowStep(s);
    case Face::Message: return messageStep(s);
    case Face::File: return fileStep(s);
    }
    return Turn::Pending;
}

// Takes the next step only if it is a wait on a live, enabled window, and otherwise changes
// nothing. With those checks made first, windowStep() goes straight to its wait case and cannot
// fail the play.
void Operator::takeWait() {
    if (waiting_.active || next_ >= script_.steps.size()) return;
    const Step& s = script_.steps[next_];
    if (s.face != Face::Window || s.action != Action::Wait) return;
    std::shared_ptr<FaceState> face = faces_.topWindow(s.window);
    if (face && !faces_.isDisabled(*face)) windowStep(s);
}

Operator::Turn Operator::mediumStep(const Step& s) {
    // These steps need no face, so they are used up at once and do not return Pending. The loop in
    // finish() counts on that to move forward.
    ++next_;
    if (s.face == Face::NewImage) {
        // A blank diskette image made and inserted, as from the window menu;
        // a script never answers an overwrite question, so an existing file stays.
        write(std::string("new-image ") + s.drive + ": " + quote(s.text));
        platform::DriveMap& drives = platform::Host::current().drives;
        std::string problem;
        if (drives.get(s.drive).kind != platform::DriveKind::Diskette)
            fail(s.line, std::string("drive ") + s.drive + ": is not a diskette drive");
        else if (!platform::diskette::makeBlankImage(s.text, false, problem))
            fail(s.line, "the blank diskette image cannot be made: " + problem);
        else
            drives.insertMedium(s.drive, s.text);
        mediaChanged();
        return Turn::Applied;
    }
    // Ejecting is inserting an empty path. The result is checked after the transcript line is
    // written, so a refused step still shows there before its error.
    bool ok = platform::Host::current().drives.insertMedium(s.drive, s.face == Face::Insert ? s.text : "");
    if (s.face == Face::Insert)
        write(std::string("insert ") + s.drive + ": " + quote(s.text));
    else
        write(std::string("eject ") + s.drive + ":");
    if (!ok) fail(s.line, std::string("drive ") + s.drive + ": is not a diskette or CD-ROM drive");
    mediaChanged();
    return Turn::Applied;
}

void Operator::mediaChanged() {
    // An open box that follows the drive map tells its new detail at once,
    // as its Show Details would now.
    for (const std::shared_ptr<FaceState>& f : faces_.all()) {
        // The loop runs over the live list, so a detail function must not open or close a face.
        if (f->kind != FaceState::Box || f->answered || !f->detailNow) continue;
        std::string now = f->detailNow();
        // A drive change that leaves the text the same writes nothing.
        if (now == f->detail) continue;
        f->detail = std::move(now);
        transcript_.detail(f->detail);
    }
}

Operator::Turn Operator::windowStep(const Step& s) {
    std::shared_ptr<FaceState> face = faces_.topWindow(s.window);
    bool byBox = false;
    // A box in the way fails the step at once, whether it disables the window or is open while the
    // window is missing. The lesser obstacles fall through to Pending.
    if (!face || faces_.isDisabled(*face, &byBox)) {
        // A box waits only for the operator: while one is in front that this
        // step does not reach, the script and the program have parted ways.
        if (byBox)
            fail(s.line,
                 "window " + std::to_string(s.window) + " is disabled by " + Faces::describe(*faces_.topPrompt()));
        if (!face && faces_.topPrompt())
            fail(s.line, "expected " + describeStep(s) + ", met " + Faces::describe(*faces_.topPrompt()));
        // Either the window is not there and no prompt is open, or another window alone disables
        // it; the program can still change both without the operator.
        return Turn::Pending;
    }
    // A busy window is waited for; a wait asks nothing of the window.
    if (s.action != Action::Wait && hasPostedWork()) return Turn::Pending;
    Dialog& d = *face->dlg;
    std::string id = std::to_string(d.id());
    // A missing control fails at once, even for an expectation, rather than being waited for.
    // Negative numbers are refused even if the dialog has such a control.
    auto needControl = [&]() -> ControlState& {
        if (!d.hasControl(s.control) || s.control < 0)
            fail(s.line, "window " + id + " has no control " + std::to_string(s.control));
        return d.control(s.control);
    };
    switch (s.action) {
    case Action::ExpectText:
    case Action::ExpectEnabled:
    case Action::ExpectDisabled:
    case Action::ExpectChecked:
    case Action::ExpectUnchecked: {
        ControlState& c = needControl();
        bool ok = false;
        switch (s.action) {
        case Action::ExpectText: ok = s.expected.matches(d.text(s.control)); break;
        case Action::ExpectEnabled: ok = c.enabled; break;
        case Action::ExpectDisabled: ok = !c.enabled; break;
        case Action::ExpectChecked: ok = c.checked; break;
        default: ok = !c.checked; break;
        }
        if (!ok) return Turn::Pending;  // it may still change; stuck() decides
        ++next_;
        // A met expectation writes no transcript line, so the progress is reported here
        // explicitly.
        transcript_.progressed();
        return Turn::Applied;
    }
    case Action::Click: {
        ControlState& c = needControl();
        if (!isPressable(c.res.kind))
            fail(s.line, "control " + std::to_string(s.control) + " of window " + id + " is not a button");
        if (!c.enabled) fail(s.line, "control " + std::to_string(s.control) + " of window " + id + " is disabled");
        // Moved on before the click is delivered: the click may open a dialog, and a turn taken
        // while it is up must find the next step, not this one again. The other actions keep the
        // same order.
        ++next_;
        write("do " + id + " click " + std::to_string(s.control));
        d.operatorClicked(s.control);
        return Turn::Applied;
    }
    case Action::Type: {
        ControlState& c = needControl();
        if (c.res.kind != ControlKind::Edit)
            fail(s.line, "control " + std::to_string(s.control) + " of window " + id + " is not an edit field");
        if (!c.enabled || (c.res.style & kReadOnly))
            fail(s.line, "edit field " + std::to_string(s.control) + " of window " + id + " takes no typing");
        ++next_;
        write("do " + id + " type " + std::to_string(s.control) + " " + quote(s.text));
        d.operatorTyped(s.control, s.text);
        return Turn::Applied;
    }
    case Action::Select: {
        ControlState& c = needControl();
        if (!isList(c.res.kind))
            fail(s.line, "control " + std::to_string(s.control) + " of window " + id + " is not a list");
        if (!c.enabled) fail(s.line, "list " + std::to_string(s.control) + " of window " + id + " is disabled");
        // The entry must match in full, and the first of equal entries wins. The dialog is given
        // its index: with "Low" and "High" listed, selecting "High" passes 1.
        auto it = std::find(c.items.begin(), c.items.end(), s.text);
        if (it == c.items.end())
            fail(s.line, "list " + std::to_string(s.control) + " has no entry " + quote(s.text) + "; it holds " +
                             quoteList(c.items));
        ++next_;
        write("do " + id + " select " + std::to_string(s.control) + " " + quote(s.text));
        d.operatorSelected(s.control, static_cast<int>(it - c.items.begin()));
        return Turn::Applied;
    }
    case Action::Wait:
        ++next_;
        write("do " + id + " wait");
        // Records the opening count as it stands now, for takeTurn() to compare. The shared
        // pointer keeps the face valid for that comparison even after it has left the list.
        waiting_ = Waiting{true, s.line, face, faces_.openedCount()};
        return Turn::Applied;
    case Action::Close:
    case Action::Esc:
        ++next_;
        write("do " + id + (s.action == Action::Close ? " close" : " esc"));
        // Closing and Esc reach the dialog as the same cancel command; they differ only in the
        // transcript.
        d.onCommand(IDCANCEL);
        return Turn::Applied;
    case Action::About:
        if (d.aboutMenuText().empty()) fail(s.line, "window " + id + " has no About command");
        ++next_;
        write("do " + id + " about");
        d.onSysCommand(kAboutCommand);
        return Turn::Applied;
    case Action::Enter: {
        ++next_;
        write("do " + id + " enter");
        // Enter presses the default button; a disabled one ignores it.
        for (int key : d.controlOrder()) {
            // The first default button in control order decides. If it is disabled the step still
            // counts as taken and nothing is pressed; IDOK is sent only when the window has no
            // default button at all.
            const ControlState& c = d.control(key);
            if (c.res.kind != ControlKind::DefaultButton) continue;
            if (c.enabled) d.operatorClicked(key);
            return Turn::Applied;
        }
        d.onCommand(IDOK);
        return Turn::Applied;
    }
    default: break;
    }
    fail(s.line, "not an action for a window");
}

Operator::Turn Operator::messageStep(const Step& s) {
    // Finds the newest live box whose text matches, even if another prompt lies above it. With no
    // match, an open prompt fails the step, since it waits for an answer this step does not give;
    // with no prompt open the box may still come.
    std::shared_ptr<FaceState> box = faces_.topBox([&](const std::string& text) { return s.message.matches(text); });
    if (!box) {
        if (auto p = faces_.topPrompt()) fail(s.line, "expected " + describeStep(s) + ", met " + Faces::describe(*p));
        return Turn::Pending;
    }
    // Zero stands for a button the box lacks, as the real button ids are not zero. Yes on an
    // OK/Cancel box leaves it 0 and fails below, with the word set in the switch naming the
    // button.
    int result = 0;
    const char* word = "";
    Buttons b = box->buttons;
    switch (s.action) {
    case Action::Ok:
        if (b == Buttons::Ok || b == Buttons::OkCancel) result = IDOK;
        word = "ok";
        break;
    case Action::Cancel:
        // Esc on a box with only OK gives OK.
        if (b == Buttons::OkCancel || b == Buttons::RetryCancel) result = IDCANCEL;
        if (b == Buttons::Ok) result = IDOK;
        word = "cancel";
        break;
    case Action::Yes:
        if (b == Buttons::YesNo) result = IDYES;
        word = "yes";
        break;
    case Action::No:
        if (b == Buttons::YesNo) result = IDNO;
        word = "no";
        break;
    case Action::Retry:
        if (b == Buttons::RetryCancel) result = IDRETRY;
        word = "retry";
        break;
    default: break;
    }
    if (result == 0) fail(s.line, std::string("the box has no ") + word + " button (" + buttonsWord(b) + ")");
    ++next_;
    write(std::string("answer ") + word);
    // The answer is stored in the face for whoever still holds it, and the face leaves the list
    // before the callback runs, so code started by the callback does not meet this box in front.
    box->answered = true;
    box->result = result;
    faces_.remove(box);
    transcript_.progressed();
    if (box->done) {
        // Moved out first, so the face no longer holds the callback while it runs and cannot call
        // it twice.
        auto done = std::move(box->done);
        done(result);
    }
    return Turn::Applied;
}

Operator::Turn Operator::fileStep(const Step& s) {
    std::shared_ptr<FaceState> dlg = faces_.topFile();
    if (!dlg) {
        if (auto p = faces_.topPrompt()) fail(s.line, "expected file, met " + Faces::describe(*p));
        return Turn::Pending;
    }
    // Every action other than Choose is taken as cancelling, and the path then stays empty.
    bool chosen = s.action == Action::Choose;
    std::string path;
    if (chosen) {
        namespace fs = std::filesystem;
        // With the default extension "ima" and the current folder /work, "a/../disk" becomes
        // /work/disk.ima, while "disk.img" keeps its own extension. The extension is added before
        // the existence checks, so they test the name that is handed back.
        fs::path p(s.text);
        // A name typed without an extension gets the dialog's default one.
        if (!dlg->request.defaultExtension.empty() && !p.filename().empty() && !p.filename().has_extension())
            p += "." + dlg->request.defaultExtension;
        std::error_code ec;
        // Made absolute before the folder check: a bare "disk.ima" has an empty parent path, which
        // is not a directory.
        if (p.is_relative()) p = fs::current_path(ec) / p;
        p = p.lexically_normal();
        // With the error code passed in, a file system error does not throw but counts as the
        // folder not existing.
        if (dlg->request.pathMustExist && !fs::is_directory(p.parent_path(), ec))
            fail(s.line, "the folder of " + quote(s.text) + " does not exist");
        if (dlg->request.fileMustExist && !fs::is_regular_file(p, ec))
            fail(s.line, "the file " + quote(s.text) + " does not exist");
        path = p.string();
    }
    ++next_;
    // The transcript gets the text as the script has it, not the resolved path, so the line does
    // not depend on the current folder.
    write(chosen ? "choose " + quote(s.text) : std::string("answer cancel"));
    dlg->answered = true;
    dlg->fileChosen = chosen;
    dlg->chosen = path;
    faces_.remove(dlg);
    transcript_.progressed();
    // Same order as for a box: marked answered, taken off the list, and only then reported to the
    // callback.
    if (dlg->fileDone) {
        auto done = std::move(dlg->fileDone);
        done(chosen, path);
    }
    return Turn::Applied;
}

int Operator::finish() {
    // Drive steps at the end of a script need no window, so they are still carried out after the
    // program has ended. The first step of another kind stops the loop.
    while (next_ < script_.steps.size()) {
        const Step& s = script_.steps[next_];
        if (s.face != Face::Insert && s.face != Face::Eject && s.face != Face::NewImage) break;
        takeTurn();
    }
    if (next_ < script_.steps.size()) {
        const Step& s = script_.steps[next_];
        // Written as an error line rather than through fail(), so that control returns to the
        // caller with 1; 0 means every step was used.
        write("error " + std::to_string(s.line) + " " + quote("the program ended before the script: " + s.source));
        return 1;
    }
    return 0;
}

}  // namespace ui::headless
