// The operator-script backend.
#include "ui/headless/Player.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "ui/dialog.h"
#include "ui/framework.h"

namespace ui::headless {

namespace {

const char* kindWord(ControlKind k) {
    switch (k) {
    case ControlKind::Button: return "button";
    case ControlKind::DefaultButton: return "default-button";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::Edit: return "edit";
    case ControlKind::Static: return "static";
    case ControlKind::Icon: return "static";
    case ControlKind::Group: return "group";
    case ControlKind::ListBox: return "list";
    case ControlKind::DropList: return "list";
    case ControlKind::Progress: return "progress";
    }
    return "static";
}

bool isList(ControlKind k) { return k == ControlKind::ListBox || k == ControlKind::DropList; }

bool isPressable(ControlKind k) {
    return k == ControlKind::Button || k == ControlKind::DefaultButton || k == ControlKind::CheckBox;
}

const char* iconWord(Icon i) {
    switch (i) {
    case Icon::Error: return "error";
    case Icon::Exclamation: return "exclamation";
    case Icon::Information: return "information";
    case Icon::None: return "none";
    }
    return "none";
}

const char* buttonsWord(Buttons b) {
    switch (b) {
    case Buttons::Ok: return "ok";
    case Buttons::OkCancel: return "okcancel";
    case Buttons::YesNo: return "yesno";
    case Buttons::RetryCancel: return "retrycancel";
    }
    return "ok";
}

std::string resultWord(int r) {
    if (r == IDOK) return "ok";
    if (r == IDCANCEL) return "cancel";
    return std::to_string(r);
}

std::string quoteList(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ',';
        s += quote(items[i]);
    }
    return s + "]";
}

// Dialog units to pixels with the base units of the 8-point dialog font.
Rect pixels(const ControlResource& r) {
    constexpr int kBaseX = 6, kBaseY = 13;
    return Rect{r.x * kBaseX / 4, r.y * kBaseY / 8, r.w * kBaseX / 4, r.h * kBaseY / 8};
}

}  // namespace

struct Player::FaceState {
    enum Kind { Window, Box, File } kind = Window;
    bool forWorker = false;
    // Window
    Dialog* dlg = nullptr;
    std::unique_ptr<Peer> peer;
    struct Timer {
        unsigned interval = 0;
        long long due = 0;
    };
    std::map<int, Timer> timers;
    bool inTimer = false;
    bool closed = false;
    std::function<void(int)> done;  // a worker's window or box
    // Box and file dialog
    Dialog* owner = nullptr;
    std::string text, caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    OpenFileRequest request;
    std::function<void(bool, const std::string&)> fileDone;
    bool answered = false;
    int result = 0;
    bool fileChosen = false;
    std::string chosen;
};

// The headless side of an open window: geometry kept in pixels, text widths
// of a fixed 7 pixels a character, and every change told to the player.
class Player::Peer : public DialogPeer {
public:
    Peer(Player& p, FaceState& f) : player_(p), face_(f) {}
    void controlChanged(int) override { player_.progressed(); }
    void captionChanged() override { player_.progressed(); }
    void timersChanged() override { player_.syncTimers(face_); }
    Rect controlRect(int id) const override {
        auto it = rects_.find(id);
        if (it != rects_.end()) return it->second;
        return pixels(face_.dlg->control(id).res);
    }
    void setControlRect(int id, const Rect& r) override { rects_[id] = r; }
    int textWidth(int, const std::string& text) const override { return static_cast<int>(text.size()) * 7; }

private:
    Player& player_;
    FaceState& face_;
    std::map<int, Rect> rects_;
};

Player::Player(Script script, std::ostream& transcript) : script_(std::move(script)), out_(transcript) {}

Player::~Player() = default;

void Player::setPatience(double patienceSeconds, double graceSeconds) {
    patience_ = patienceSeconds;
    grace_ = graceSeconds;
}

void Player::write(const std::string& line) {
    {
        std::lock_guard<std::mutex> lk(outMutex_);
        out_ << line << '\n';
        out_.flush();
    }
    if (isInterfaceThread()) progressed();
}

void Player::programStarted(const platform::StartedProgram& p) {
    if (p.console)
        write("console " + quoteList(p.argv));
    else
        write(std::string("start ") + (p.wait ? "wait " : "nowait ") + quoteList(p.argv));
}

long long Player::clockMs() const {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
    return us * kClockSpeed / 1000;
}

void Player::progressed() { lastProgress_ = Clock::now(); }

[[noreturn]] void Player::fail(int line, const std::string& what) {
    write("error " + std::to_string(line) + " " + quote(what));
    std::fflush(stdout);
    // The program is somewhere in its windows and may have workers waiting:
    // leave at once, without unwinding it.
    std::_Exit(1);
}

// ---- faces ----------------------------------------------------------------

bool Player::isLive(const FaceState& f) const {
    if (f.kind == FaceState::Window) return !f.closed && !f.dlg->isEnding();
    return !f.answered;
}

bool Player::isDisabled(const FaceState& f, bool* byBox) const {
    bool disabled = false;
    if (byBox) *byBox = false;
    for (const auto& g : faces_) {
        if (g.get() == &f || !isLive(*g)) continue;
        Dialog* owner = g->kind == FaceState::Window ? g->dlg->parent() : g->owner;
        if (owner != f.dlg) continue;
        disabled = true;
        if (g->kind != FaceState::Window && byBox) *byBox = true;
    }
    return disabled;
}

std::shared_ptr<Player::FaceState> Player::topLive() const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if (isLive(**it)) return *it;
    return nullptr;
}

std::shared_ptr<Player::FaceState> Player::topPrompt() const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if ((*it)->kind != FaceState::Window && isLive(**it)) return *it;
    return nullptr;
}

std::string Player::describe(const FaceState& f) const {
    switch (f.kind) {
    case FaceState::Window: return "window " + std::to_string(f.dlg->id());
    case FaceState::Box: return "message " + quote(f.text);
    case FaceState::File: return "file";
    }
    return "";
}

std::string Player::describeFront() const {
    auto f = topLive();
    return f ? describe(*f) : "no window";
}

std::string Player::describeStep(const Step& s) const {
    switch (s.face) {
    case Face::Window: return "window " + std::to_string(s.window);
    case Face::Message: return "message " + quote(s.message.written());
    case Face::File: return "file";
    default: return s.source;
    }
}

void Player::removeFace(const std::shared_ptr<FaceState>& f) {
    faces_.erase(std::remove(faces_.begin(), faces_.end(), f), faces_.end());
    progressed();
}

void Player::writeWindow(const FaceState& f) {
    const Dialog& d = *f.dlg;
    write("open " + std::to_string(d.id()) + " " + quote(d.caption()));
    for (int key : d.controlOrder()) {
        const ControlState& c = d.control(key);
        std::string line = "  control " + std::to_string(c.res.id) + " " + kindWord(c.res.kind) + " " + quote(c.text) +
                           (c.enabled ? " enabled" : " disabled");
        if (c.res.kind == ControlKind::CheckBox && c.checked) line += " checked";
        if (c.res.style & kReadOnly) line += " readonly";
        if (isList(c.res.kind)) {
            std::string sel = c.selection >= 0 && c.selection < static_cast<int>(c.items.size()) ? c.items[c.selection]
                                                                                                 : std::string();
            line += " items=" + quoteList(c.items) + " selected=" + quote(sel);
        }
        if (c.res.kind == ControlKind::Progress)
            line += " range=" + std::to_string(c.rangeLow) + ".." + std::to_string(c.rangeHigh) +
                    " pos=" + std::to_string(c.pos);
        write(line);
    }
    if (!d.detailText().empty()) write("detail " + quote(d.detailText()));
}

void Player::syncTimers(FaceState& f) {
    long long now = clockMs();
    const auto& set = f.dlg->timers();
    for (auto it = f.timers.begin(); it != f.timers.end();) {
        if (!set.count(it->first))
            it = f.timers.erase(it);
        else
            ++it;
    }
    for (const auto& [id, ms] : set) {
        auto it = f.timers.find(id);
        if (it == f.timers.end() || it->second.interval != ms)
            f.timers[id] = FaceState::Timer{ms, now + std::max<long long>(ms, 1)};
    }
}

std::shared_ptr<Player::FaceState> Player::openWindow(Dialog& dlg, std::function<void(int)> done) {
    auto f = std::make_shared<FaceState>();
    f->kind = FaceState::Window;
    f->dlg = &dlg;
    f->forWorker = static_cast<bool>(done);
    f->done = std::move(done);
    f->peer = std::make_unique<Peer>(*this, *f);
    dlg.attachPeer(f->peer.get());
    dlg.markOpen(true);
    faces_.push_back(f);
    ++opened_;
    syncTimers(*f);
    // The operator sees the window once it has initialised itself: its
    // controls as filled in then (a box shown while it initialises comes first).
    dlg.onInitDialog();
    if (!f->closed) writeWindow(*f);
    return f;
}

void Player::closeWindow(const std::shared_ptr<FaceState>& f) {
    if (f->closed) return;
    f->closed = true;
    Dialog& d = *f->dlg;
    f->timers.clear();
    d.onDestroy();
    d.markOpen(false);
    d.attachPeer(nullptr);
    int result = d.result();
    int id = d.id();
    removeFace(f);
    write("close " + std::to_string(id) + " " + resultWord(result));
    // A worker may free its window as soon as it has the result.
    if (f->done) {
        auto done = std::move(f->done);
        f->dlg = nullptr;
        done(result);
    }
}

std::shared_ptr<Player::FaceState> Player::openBox(MessageBoxRequest request) {
    auto f = std::make_shared<FaceState>();
    f->kind = FaceState::Box;
    f->owner = request.owner && request.owner->isOpen() ? request.owner : nullptr;
    f->text = request.text;
    f->caption = request.caption;
    f->icon = request.icon;
    f->buttons = request.buttons;
    f->forWorker = request.fromWorker();
    f->done = std::move(request.done);
    faces_.push_back(f);
    ++opened_;
    write("message " + quote(f->caption) + " " + iconWord(f->icon) + " " + buttonsWord(f->buttons) + " " +
          quote(f->text));
    // The reason behind the box's text, shown apart from it.
    if (!request.detail.empty()) write("detail " + quote(request.detail));
    return f;
}

std::shared_ptr<Player::FaceState> Player::openFileFace(const OpenFileRequest& request,
                                                        std::function<void(bool, const std::string&)> done) {
    auto f = std::make_shared<FaceState>();
    f->kind = FaceState::File;
    f->owner = request.owner && request.owner->isOpen() ? request.owner : nullptr;
    f->request = request;
    f->forWorker = static_cast<bool>(done);
    f->fileDone = std::move(done);
    faces_.push_back(f);
    ++opened_;
    std::string filters;
    for (const auto& [name, pattern] : request.filters) {
        if (!filters.empty()) filters += '|';
        filters += name + "|" + pattern;
    }
    write("file " + quote(request.title.empty() ? "Open" : request.title) + " filter=" + quote(filters) +
          " dir=" + quote(request.initialDirectory));
    return f;
}

// ---- Backend --------------------------------------------------------------

int Player::runModal(Dialog& dlg) {
    auto f = openWindow(dlg, {});
    loop([&] {
        if (!f->closed && dlg.isEnding()) closeWindow(f);
        return f->closed;
    });
    return dlg.result();
}

void Player::dialogEnded(Dialog&) { wake(); }

int Player::messageBox(MessageBoxRequest request) {
    const bool fromWorker = request.fromWorker();
    auto f = openBox(std::move(request));
    if (fromWorker) return 0;
    loop([&] { return f->answered; });
    return f->result;
}

bool Player::openFile(const OpenFileRequest& request, std::string& chosen) {
    auto f = openFileFace(request, {});
    loop([&] { return f->answered; });
    if (f->fileChosen) chosen = f->chosen;
    return f->fileChosen;
}

void Player::showHelp(const std::string& helpFile, int topic) {
    helpOpen_ = true;
    write("help " + std::to_string(topic) + " " + quote(helpFile));
}

void Player::quitHelp() {
    if (!helpOpen_) return;
    helpOpen_ = false;
    write("help quit");
}

void Player::sleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms) * 1000 / kClockSpeed));
}

void Player::runUntil(const std::function<bool()>& done) {
    ++waitingForProgram_;
    loop(done);
    --waitingForProgram_;
}

void Player::wake() {
    std::lock_guard<std::mutex> lk(wakeMutex_);
    woken_ = true;
    wakeCv_.notify_one();
}

void Player::openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) {
    openFileFace(request, std::move(done));
}

void Player::runModalForWorker(Dialog& dlg, std::function<void(int)> done) {
    auto f = openWindow(dlg, std::move(done));
    if (dlg.isEnding()) closeWindow(f);
}

// ---- the loop -------------------------------------------------------------

void Player::loop(const std::function<bool()>& done) {
    int postedInARow = 0;
    for (;;) {
        if (done()) return;
        runPostedWork();
        if (done()) return;
        closeEndedWorkerWindows();
        if (done()) return;
        // A window is acted on only when it has nothing of its own left to do;
        // a poster that never pauses is let through now and then.
        if (hasPostedWork() && ++postedInARow < 50) continue;
        postedInARow = 0;
        // The operator acts on what is in front of them before the next tick:
        // a step that can be taken now is taken in the same pass that showed
        // its window, so that a timer falling due in between cannot change
        // the window under the operator's hand.
        Turn t = takeTurn();
        if (t == Turn::Applied) continue;
        if (done()) return;
        fireTimers();
        closeEndedWorkerWindows();
        if (done()) return;
        if (hasPostedWork()) continue;
        stuck(t);
        // Idle until woken, or until the next timer is due.
        long long wait = 2000;  // microseconds
        long long now = clockMs();
        for (const auto& f : faces_) {
            if (f->kind != FaceState::Window || !isLive(*f)) continue;
            for (const auto& [id, t2] : f->timers)
                wait = std::min(wait, std::max<long long>(0, (t2.due - now) * 1000 / kClockSpeed));
        }
        std::unique_lock<std::mutex> lk(wakeMutex_);
        wakeCv_.wait_for(lk, std::chrono::microseconds(wait), [&] { return woken_; });
        woken_ = false;
    }
}

void Player::fireTimers() {
    std::vector<std::shared_ptr<FaceState>> windows;
    for (const auto& f : faces_)
        if (f->kind == FaceState::Window) windows.push_back(f);
    for (const auto& f : windows) {
        // A tick does not run again inside itself (a box that the tick shows).
        if (!isLive(*f) || f->inTimer) continue;
        std::vector<int> ids;
        for (const auto& [id, t] : f->timers) ids.push_back(id);
        for (int id : ids) {
            if (!isLive(*f)) break;
            auto it = f->timers.find(id);
            if (it == f->timers.end()) continue;
            long long now = clockMs();
            if (now < it->second.due) continue;
            // Ticks that fell due meanwhile are not queued up.
            it->second.due = now + std::max<unsigned>(it->second.interval, 1);
            f->inTimer = true;
            f->dlg->onTimer(id);
            f->inTimer = false;
        }
    }
}

void Player::closeEndedWorkerWindows() {
    std::vector<std::shared_ptr<FaceState>> ended;
    for (const auto& f : faces_)
        if (f->kind == FaceState::Window && f->forWorker && !f->closed && f->dlg->isEnding()) ended.push_back(f);
    for (const auto& f : ended) closeWindow(f);
}

bool Player::somethingCanChange() const {
    if (hasPostedWork() || waitingForProgram_ > 0) return true;
    for (const auto& f : faces_)
        if (f->kind == FaceState::Window && isLive(*f) && !f->timers.empty()) return true;
    return false;
}

void Player::stuck(Turn t) {
    double idle = std::chrono::duration<double>(Clock::now() - lastProgress_).count();
    bool canChange = somethingCanChange();
    double limit = canChange ? patience_ : grace_;
    if (t == Turn::Ended) {
        if (idle < limit) return;
        fail(script_.lineCount + 1, "the script ended, but " + describeFront() + " waits for the operator");
    }
    const Step* s = waiting_.active ? nullptr : &script_.steps[next_];
    if (s && s->isExpect()) limit = std::min(limit, 5.0);
    if (idle < limit) return;
    if (waiting_.active) {
        fail(waiting_.line, "waited on " + describe(*waiting_.face) + ", but nothing else came in front");
    }
    if (s->isExpect()) {
        for (auto it = faces_.rbegin(); it != faces_.rend(); ++it) {
            const FaceState& f = **it;
            if (f.kind != FaceState::Window || !isLive(f) || f.dlg->id() != s->window || !f.dlg->hasControl(s->control))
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
    fail(s->line, "expected " + describeStep(*s) + ", met " + describeFront());
}

// ---- the operator's turn --------------------------------------------------

Player::Turn Player::takeTurn() {
    if (waiting_.active) {
        // Over once something else is in front of the window: whatever opened
        // meanwhile, or was already above it, or the window itself is gone.
        bool other = opened_ > waiting_.openedBefore || topLive() != waiting_.face;
        bool gone = !isLive(*waiting_.face);
        if (!other && !gone) return Turn::Pending;
        waiting_ = Waiting{};
        progressed();
        return Turn::Applied;
    }
    if (next_ >= script_.steps.size()) return Turn::Ended;
    const Step& s = script_.steps[next_];
    switch (s.face) {
    case Face::Insert:
    case Face::Eject: {
        ++next_;
        bool ok = platform::Host::current().drives.insertMedium(s.drive, s.face == Face::Insert ? s.text : "");
        if (s.face == Face::Insert)
            write(std::string("insert ") + s.drive + ": " + quote(s.text));
        else
            write(std::string("eject ") + s.drive + ":");
        if (!ok) fail(s.line, std::string("drive ") + s.drive + ": is not a diskette or CD-ROM drive");
        return Turn::Applied;
    }
    case Face::Window: return windowStep(s);
    case Face::Message: return messageStep(s);
    case Face::File: return fileStep(s);
    }
    return Turn::Pending;
}

Player::Turn Player::windowStep(const Step& s) {
    std::shared_ptr<FaceState> face;
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it) {
        if ((*it)->kind == FaceState::Window && isLive(**it) && (*it)->dlg->id() == s.window) {
            face = *it;
            break;
        }
    }
    bool byBox = false;
    if (!face || isDisabled(*face, &byBox)) {
        // A box waits only for the operator: while one is in front that this
        // step does not reach, the script and the program have parted ways.
        if (byBox) fail(s.line, "window " + std::to_string(s.window) + " is disabled by " + describe(*topPrompt()));
        if (!face && topPrompt()) fail(s.line, "expected " + describeStep(s) + ", met " + describe(*topPrompt()));
        return Turn::Pending;
    }
    if (hasPostedWork()) return Turn::Pending;
    Dialog& d = *face->dlg;
    std::string id = std::to_string(d.id());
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
        progressed();
        return Turn::Applied;
    }
    case Action::Click: {
        ControlState& c = needControl();
        if (!isPressable(c.res.kind))
            fail(s.line, "control " + std::to_string(s.control) + " of window " + id + " is not a button");
        if (!c.enabled) fail(s.line, "control " + std::to_string(s.control) + " of window " + id + " is disabled");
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
        waiting_ = Waiting{true, s.line, face, opened_};
        return Turn::Applied;
    case Action::Close:
    case Action::Esc:
        ++next_;
        write("do " + id + (s.action == Action::Close ? " close" : " esc"));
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

Player::Turn Player::messageStep(const Step& s) {
    std::shared_ptr<FaceState> box;
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it) {
        if ((*it)->kind == FaceState::Box && isLive(**it) && s.message.matches((*it)->text)) {
            box = *it;
            break;
        }
    }
    if (!box) {
        if (auto p = topPrompt()) fail(s.line, "expected " + describeStep(s) + ", met " + describe(*p));
        return Turn::Pending;
    }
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
    box->answered = true;
    box->result = result;
    removeFace(box);
    if (box->done) {
        auto done = std::move(box->done);
        done(result);
    }
    return Turn::Applied;
}

Player::Turn Player::fileStep(const Step& s) {
    std::shared_ptr<FaceState> dlg;
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it) {
        if ((*it)->kind == FaceState::File && isLive(**it)) {
            dlg = *it;
            break;
        }
    }
    if (!dlg) {
        if (auto p = topPrompt()) fail(s.line, "expected file, met " + describe(*p));
        return Turn::Pending;
    }
    bool chosen = s.action == Action::Choose;
    std::string path;
    if (chosen) {
        namespace fs = std::filesystem;
        fs::path p(s.text);
        // A name typed without an extension gets the dialog's default one.
        if (!dlg->request.defaultExtension.empty() && !p.filename().empty() && !p.filename().has_extension())
            p += "." + dlg->request.defaultExtension;
        std::error_code ec;
        if (p.is_relative()) p = fs::current_path(ec) / p;
        p = p.lexically_normal();
        if (dlg->request.pathMustExist && !fs::is_directory(p.parent_path(), ec))
            fail(s.line, "the folder of " + quote(s.text) + " does not exist");
        if (dlg->request.fileMustExist && !fs::is_regular_file(p, ec))
            fail(s.line, "the file " + quote(s.text) + " does not exist");
        path = p.string();
    }
    ++next_;
    write(chosen ? "choose " + quote(s.text) : std::string("answer cancel"));
    dlg->answered = true;
    dlg->fileChosen = chosen;
    dlg->chosen = path;
    removeFace(dlg);
    if (dlg->fileDone) {
        auto done = std::move(dlg->fileDone);
        done(chosen, path);
    }
    return Turn::Applied;
}

int Player::finish(int exitCode) {
    write("exit " + std::to_string(exitCode));
    while (next_ < script_.steps.size()) {
        const Step& s = script_.steps[next_];
        if (s.face != Face::Insert && s.face != Face::Eject) break;
        takeTurn();
    }
    if (next_ < script_.steps.size()) {
        const Step& s = script_.steps[next_];
        write("error " + std::to_string(s.line) + " " + quote("the program ended before the script: " + s.source));
        return 1;
    }
    return 0;
}

}  // namespace ui::headless
