// The control model of a window and the dispatch of its commands.
#include "ui/dialog.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/text.h"
#include "platform/worker.h"
#include "ui/backend.h"
#include "ui/framework.h"

namespace ui {

// The framework's side of help and About (framework.cpp).
const std::string& defaultHelpFile();
void runAboutHandler(Dialog& from);

namespace {

// Controls without an id (fixed texts, frames) are kept under keys below
// kNoId (-1, -2, ...), so that every control of the resource has a place in
// the model and in controlOrder(); their resource keeps kNoId.
int nextFreeKey(const std::map<int, ControlState>& controls) {
    int key = kNoId;
    while (controls.count(key)) --key;
    return key;
}

bool isList(const ControlState& c) { return c.res.kind == ControlKind::ListBox || c.res.kind == ControlKind::DropList; }

// Dialog units to pixels with the base units of the 8-point dialog font,
// used until a backend lays the window out.
Rect resourceRect(const ControlResource& r) {
    constexpr int kBaseX = 6, kBaseY = 13;
    return Rect{r.x * kBaseX / 4, r.y * kBaseY / 8, r.w * kBaseX / 4, r.h * kBaseY / 8};
}

// Bytes of a UTF-8 sequence that starts at text[i] and is whole; a byte that
// starts no whole sequence counts as one character of its own.
size_t sequenceLength(const std::string& text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 1;
    for (size_t k = 1; k < n; ++k)
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// How many leading bytes of text are whole characters within limit bytes.
size_t wholeCharsWithin(const std::string& text, size_t limit) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t n = sequenceLength(text, end);
        if (end + n > limit) break;
        end += n;
    }
    return end;
}

}  // namespace

Dialog::Dialog(const DialogResource& res, Dialog* parent)
    : res_(res), parent_(parent), caption_(res.caption), alive_(std::make_shared<bool>(true)) {
    for (const ControlResource& cr : res_.controls) {
        int key = cr.id;
        if (key < 0 || controls_.count(key)) key = nextFreeKey(controls_);
        ControlState st;
        st.res = cr;
        st.text = cr.text;
        st.enabled = (cr.style & kDisabled) == 0;
        controls_.emplace(key, std::move(st));
        order_.push_back(key);
    }
}

Dialog::~Dialog() {
    *alive_ = false;
    alive_.reset();
}

int Dialog::doModal() {
    if (!isInterfaceThread()) {
        // A window asked for by a worker runs on the interface thread; the
        // worker passes its pause gate and waits for the result.
        platform::Worker::checkpoint();
        struct Wait {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            int result = 0;
        };
        auto w = std::make_shared<Wait>();
        Dialog* self = this;
        post([w, self] {
            self->clearEnding();
            self->result_ = 0;
            backend().runModalForWorker(*self, [w](int r) {
                std::lock_guard<std::mutex> lk(w->m);
                w->result = r;
                w->done = true;
                w->cv.notify_all();
            });
        });
        std::unique_lock<std::mutex> lk(w->m);
        w->cv.wait(lk, [&] { return w->done; });
        return w->result;
    }
    clearEnding();
    result_ = 0;
    return backend().runModal(*this);
}

void Dialog::endDialog(int result) {
    if (!isInterfaceThread()) {
        std::weak_ptr<bool> alive = alive_;
        Dialog* self = this;
        post([alive, self, result] {
            auto a = alive.lock();
            if (a && *a) self->endDialog(result);
        });
        return;
    }
    result_ = result;
    if (!open_) return;
    ending_ = true;
    backend().dialogEnded(*this);
}

void Dialog::setCaption(const std::string& c) {
    caption_ = c;
    if (peer_) peer_->captionChanged();
}

void Dialog::addAboutMenuItem(const std::string& text) { aboutText_ = text; }

void Dialog::setDetailText(const std::string& detail) {
    if (detail == detail_) return;
    detail_ = detail;
    if (peer_) peer_->detailChanged();
}

void Dialog::onCommand(int id) {
    switch (id) {
    case IDOK: onOK(); break;
    case IDCANCEL: onCancel(); break;
    case kHelpCommand: onHelp(); break;
    default: break;
    }
}

void Dialog::onHelp() { showHelp(defaultHelpFile(), helpTopic()); }

void Dialog::onSysCommand(int command) {
    // The low four bits of a system command are the platform's own.
    if ((command & ~0xF) == kAboutCommand) onAbout();
}

void Dialog::onAbout() { runAboutHandler(*this); }

bool Dialog::hasControl(int id) const { return controls_.count(id) != 0; }

ControlState& Dialog::control(int id) {
    auto it = controls_.find(id);
    if (it == controls_.end()) {
        std::fprintf(stderr, "dialog %d has no control %d\n", res_.id, id);
        std::abort();
    }
    return it->second;
}

const ControlState& Dialog::control(int id) const { return const_cast<Dialog*>(this)->control(id); }

void Dialog::changed(int id) {
    if (peer_) peer_->controlChanged(id);
}

std::string Dialog::text(int id) const {
    const ControlState& c = control(id);
    if (isList(c)) return listText(id);
    return c.text;
}

void Dialog::setText(int id, const std::string& text) {
    ControlState& c = control(id);
    if (c.text == text) return;
    c.text = text;
    changed(id);
}

bool Dialog::isEnabled(int id) const { return control(id).enabled; }

void Dialog::enable(int id, bool on) {
    ControlState& c = control(id);
    if (c.enabled == on) return;
    c.enabled = on;
    changed(id);
}

bool Dialog::isChecked(int id) const { return control(id).checked; }

void Dialog::setChecked(int id, bool on) {
    ControlState& c = control(id);
    if (c.checked == on) return;
    c.checked = on;
    changed(id);
}

void Dialog::setFont(int id, const std::string& face, int points) {
    ControlState& c = control(id);
    if (c.fontFace == face && c.fontPoints == points) return;
    c.fontFace = face;
    c.fontPoints = points;
    changed(id);
}

void Dialog::setFocus(int id) {
    focus_ = id;
    if (peer_) peer_->focusChanged();
}

void Dialog::resetList(int id) {
    ControlState& c = control(id);
    if (c.items.empty() && c.selection == -1) return;
    c.items.clear();
    c.selection = -1;
    changed(id);
}

void Dialog::addListItem(int id, const std::string& item) {
    ControlState& c = control(id);
    auto pos = c.items.end();
    if (c.res.style & kSorted) {
        // After the entries that sort equal, so that equal names keep the order they came in.
        pos = std::find_if(c.items.begin(), c.items.end(),
                           [&](const std::string& s) { return platform::text::compareNoCase(s, item) > 0; });
    }
    int index = static_cast<int>(pos - c.items.begin());
    c.items.insert(pos, item);
    // The selected entry stays selected when one is put in front of it.
    if (c.selection >= index) ++c.selection;
    changed(id);
}

const std::vector<std::string>& Dialog::listItems(int id) const { return control(id).items; }

int Dialog::listSelection(int id) const { return control(id).selection; }

void Dialog::setListSelection(int id, int index) {
    ControlState& c = control(id);
    if (index < 0 || index >= static_cast<int>(c.items.size())) index = -1;
    if (c.selection == index) return;
    c.selection = index;
    changed(id);
}

std::string Dialog::listText(int id) const {
    const ControlState& c = control(id);
    if (c.selection < 0 || c.selection >= static_cast<int>(c.items.size())) return {};
    return c.items[c.selection];
}

void Dialog::setProgressRange(int id, int low, int high) {
    ControlState& c = control(id);
    int pos = std::clamp(c.pos, std::min(low, high), std::max(low, high));
    if (c.rangeLow == low && c.rangeHigh == high && c.pos == pos) return;
    c.rangeLow = low;
    c.rangeHigh = high;
    c.pos = pos;
    changed(id);
}

void Dialog::setProgressPos(int id, int pos) {
    ControlState& c = control(id);
    // A bar shows no more than full and no less than empty.
    pos = std::clamp(pos, std::min(c.rangeLow, c.rangeHigh), std::max(c.rangeLow, c.rangeHigh));
    if (c.pos == pos) return;
    c.pos = pos;
    changed(id);
}

void Dialog::advanceProgress(int id, int delta) {
    const ControlState& c = control(id);
    setProgressPos(id, static_cast<int>(
                           std::clamp<long long>(static_cast<long long>(c.pos) + delta, -2147483647LL, 2147483647LL)));
}

int Dialog::progressPos(int id) const { return control(id).pos; }

namespace {
// Runs fn on the interface thread for a window that may have closed by then.
template <class Fn>
void postToWindow(const std::shared_ptr<bool>& token, Dialog* dlg, int id, Fn fn) {
    std::weak_ptr<bool> alive = token;
    post([alive, dlg, id, fn] {
        auto a = alive.lock();
        if (!a || !*a || !dlg->isOpen() || !dlg->hasControl(id)) return;
        fn(*dlg);
    });
}
}  // namespace

void Dialog::postProgressRange(int id, int low, int high) {
    postToWindow(alive_, this, id, [id, low, high](Dialog& d) { d.setProgressRange(id, low, high); });
}

void Dialog::postProgressPos(int id, int pos) {
    postToWindow(alive_, this, id, [id, pos](Dialog& d) { d.setProgressPos(id, pos); });
}

void Dialog::postProgressAdvance(int id, int delta) {
    postToWindow(alive_, this, id, [id, delta](Dialog& d) { d.advanceProgress(id, delta); });
}

Rect Dialog::controlRect(int id) const {
    if (peer_) return peer_->controlRect(id);
    auto it = rects_.find(id);
    if (it != rects_.end()) return it->second;
    return resourceRect(control(id).res);
}

void Dialog::setControlRect(int id, const Rect& r) {
    rects_[id] = r;
    if (peer_) peer_->setControlRect(id, r);
}

int Dialog::textWidth(int id, const std::string& text) const {
    if (peer_) return peer_->textWidth(id, text);
    return static_cast<int>(text.size()) * 7;
}

namespace {

// The estimate of a backend without fonts: 7 pixels a character and 16 a
// line at 12 points, lines broken at line breaks and wherever they are full.
bool estimatedFit(const Rect& r, const std::string& text, int points) {
    const long long charWidth = 7LL * points, lineHeight = 16LL * points;  // both times 12
    const long long width = 12LL * r.w, height = 12LL * r.h;
    long long lines = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const long long n = static_cast<long long>((end == std::string::npos ? text.size() : end) - start);
        if (n * charWidth > width && charWidth > width) return false;
        lines += n == 0 ? 1 : (n * charWidth + width - 1) / width;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines * lineHeight <= height;
}

}  // namespace

bool DialogPeer::textFits(int id, const std::string& text, const std::string& face, int points) const {
    (void)face;
    return estimatedFit(controlRect(id), text, points);
}

void Dialog::setTextFitted(int id, const std::string& text, const std::string& face, int points) {
    setText(id, text);
    const std::string f = face.empty() && points <= 0 ? resource().fontFace : face;
    int p = points > 0 ? points : (resource().fontPoints > 0 ? resource().fontPoints : 8);
    const Rect r = controlRect(id);
    // A control that has no size yet (no window lays it out) keeps the size asked for.
    auto fits = [&](int size) {
        if (r.w <= 0 || r.h <= 0) return true;
        return peer_ ? peer_->textFits(id, text, f, size) : estimatedFit(r, text, size);
    };
    while (p > kSmallestFittedPoints && !fits(p)) --p;
    setFont(id, f, p);
}

void Dialog::setTimer(int timerId, unsigned ms) {
    timers_[timerId] = ms;
    if (peer_) peer_->timersChanged();
}

void Dialog::killTimer(int timerId) {
    if (timers_.erase(timerId) && peer_) peer_->timersChanged();
}

bool Dialog::hasTimer(int timerId) const { return timers_.count(timerId) != 0; }

void Dialog::operatorClicked(int id) {
    ControlState& c = control(id);
    if (c.res.kind == ControlKind::CheckBox) {
        c.checked = !c.checked;
        changed(id);
    }
    onCommand(id);
}

void Dialog::operatorTyped(int id, const std::string& typed) {
    const ControlState& c = control(id);
    // A field is one line: control characters (a line break, a tab) typed or
    // pasted into it are dropped, so that what it shows is what the program
    // checks and writes.
    std::string text;
    for (char ch : typed)
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) text += ch;
    // The field takes no more bytes than its limit, its value's buffer size,
    // and is cut after the last whole character that fits.
    if (c.res.limit > 0) text.resize(wholeCharsWithin(text, static_cast<size_t>(c.res.limit)));
    setText(id, text);
}

void Dialog::operatorSelected(int id, int index) { setListSelection(id, index); }

}  // namespace ui
