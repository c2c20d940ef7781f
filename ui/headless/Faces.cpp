// What is in front of the operator.
#include "Faces.h"

#include <algorithm>

#include "ui/dialog.h"
#include "ui/headless/Script.h"

namespace ui::headless {

// Keeps the open faces in opening order, so the searches walk from the back and the first live
// match is the frontmost. Liveness is worked out at each question, because a face can stop being
// live while still listed. The opening count is not lowered by removal, which lets a wait notice a
// face that came and went.
void Faces::add(std::shared_ptr<FaceState> f) {
    faces_.push_back(std::move(f));
    ++opened_;
}

void Faces::remove(const std::shared_ptr<FaceState>& f) {
    faces_.erase(std::remove(faces_.begin(), faces_.end(), f), faces_.end());
}

// A window that is not closed must have its dialog set, since the dialog is asked whether it is
// ending.
bool Faces::isLive(const FaceState& f) {
    if (f.kind == FaceState::Window) return !f.closed && !f.dlg->isEnding();
    return !f.answered;
}

bool Faces::isDisabled(const FaceState& f, bool* byBox) const {
    bool disabled = false;
    if (byBox) *byBox = false;
    for (const auto& g : faces_) {
        // Direct ownership alone counts: if A owns B and B owns C, C disables B and B disables A.
        // Pass a window, because a null dlg would match every live face without an owner. The loop
        // runs on after a hit so that byBox also learns of a box further along.
        if (g.get() == &f || !isLive(*g)) continue;
        Dialog* owner = g->kind == FaceState::Window ? g->dlg->parent() : g->owner;
        if (owner != f.dlg) continue;
        disabled = true;
        if (g->kind != FaceState::Window && byBox) *byBox = true;
    }
    return disabled;
}

std::shared_ptr<FaceState> Faces::topLive() const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if (isLive(**it)) return *it;
    return nullptr;
}

std::shared_ptr<FaceState> Faces::topPrompt() const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if ((*it)->kind != FaceState::Window && isLive(**it)) return *it;
    return nullptr;
}

std::shared_ptr<FaceState> Faces::topWindow(int id) const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if ((*it)->kind == FaceState::Window && isLive(**it) && (*it)->dlg->id() == id) return *it;
    return nullptr;
}

std::shared_ptr<FaceState> Faces::topBox(const std::function<bool(const std::string&)>& textMatches) const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if ((*it)->kind == FaceState::Box && isLive(**it) && textMatches((*it)->text)) return *it;
    return nullptr;
}

std::shared_ptr<FaceState> Faces::topFile() const {
    for (auto it = faces_.rbegin(); it != faces_.rend(); ++it)
        if ((*it)->kind == FaceState::File && isLive(**it)) return *it;
    return nullptr;
}

std::string Faces::describe(const FaceState& f) {
    switch (f.kind) {
    case FaceState::Window: return "window " + std::to_string(f.dlg->id());
    case FaceState::Box: return "message " + quote(f.text);
    case FaceState::File: return "file";
    }
    return "";
}

std::string Faces::describeFront() const {
    auto f = topLive();
    return f ? describe(*f) : "no window";
}

}  // namespace ui::headless
