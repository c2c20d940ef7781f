// The words of the transcript.
#include "Transcript.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/framework.h"
#include "ui/headless/Script.h"

namespace ui::headless {

namespace {

// Two pairs of kinds share a word: Icon prints as "static" and DropList as "list", so a transcript
// line does not tell them apart. With no default case, a value outside the enum falls through to
// "static".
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

const char* iconWord(Icon i) {
    switch (i) {
    case Icon::Error: return "error";
    case Icon::Exclamation: return "exclamation";
    case Icon::Information: return "information";
    case Icon::None: return "none";
    }
    return "none";
}

// Only IDOK and IDCANCEL get words; any other result prints as its number, so a window ended with
// IDRETRY closes with "4" and one ended with IDYES with "6".
std::string resultWord(int r) {
    if (r == IDOK) return "ok";
    if (r == IDCANCEL) return "cancel";
    return std::to_string(r);
}

}  // namespace

const char* buttonsWord(Buttons b) {
    switch (b) {
    case Buttons::Ok: return "ok";
    case Buttons::OkCancel: return "okcancel";
    case Buttons::YesNo: return "yesno";
    case Buttons::RetryCancel: return "retrycancel";
    }
    return "ok";
}

// The comma goes before every item but the first, so {"a", "b"} gives ["a","b"] and an empty list
// gives [].
std::string quoteList(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ',';
        s += quote(items[i]);
    }
    return s + "]";
}

void Transcript::write(const std::string& line) {
    {
        // Held over text, newline and flush together, so lines written by different threads cannot
        // mix within a line.
        std::lock_guard<std::mutex> lk(outMutex_);
        out_ << line << '\n';
        out_.flush();
    }
    // lastProgress_ is not guarded by outMutex_, so a worker's line must not touch it; that line
    // therefore leaves the idle time running.
    if (isInterfaceThread()) progressed();
}

void Transcript::window(const Dialog& d) {
    write("open " + std::to_string(d.id()) + " " + quote(d.caption()));
    // Each control is a separate write, so another thread's line may land between two of them. The
    // number printed is res.id, which is -1 for a control left at kNoId.
    for (int key : d.controlOrder()) {
        const ControlState& c = d.control(key);
        std::string line = "  control " + std::to_string(c.res.id) + " " + kindWord(c.res.kind) + " " + quote(c.text) +
                           (c.enabled ? " enabled" : " disabled");
        if (c.res.kind == ControlKind::CheckBox && c.checked) line += " checked";
        if (c.res.style & kReadOnly) line += " readonly";
        if (c.res.kind == ControlKind::ListBox || c.res.kind == ControlKind::DropList) {
            // The default selection of -1, or an index past the end, prints as an empty quoted
            // text instead of indexing outside items.
            std::string sel = c.selection >= 0 && c.selection < static_cast<int>(c.items.size()) ? c.items[c.selection]
                                                                                                 : std::string();
            line += " items=" + quoteList(c.items) + " selected=" + quote(sel);
        }
        if (c.res.kind == ControlKind::Progress)
            line += " range=" + std::to_string(c.rangeLow) + ".." + std::to_string(c.rangeHigh) +
                    " pos=" + std::to_string(c.pos);
        write(line);
    }
    if (!d.detailText().empty()) detail(d.detailText());
}

void Transcript::detail(const std::string& text) { write("detail " + quote(text)); }

void Transcript::closed(int id, int result) { write("close " + std::to_string(id) + " " + resultWord(result)); }

void Transcript::box(const MessageBoxRequest& r) {
    write("message " + quote(r.caption) + " " + iconWord(r.icon) + " " + buttonsWord(r.buttons) + " " + quote(r.text));
    // The reason behind the box's text, shown apart from it.
    if (!r.detail.empty()) detail(r.detail);
}

void Transcript::file(const OpenFileRequest& request) {
    std::string filters;
    // Pairs are flattened with bars: ("Text", "*.txt") and ("All", "*.*") become
    // Text|*.txt|All|*.*.
    for (const auto& [name, pattern] : request.filters) {
        if (!filters.empty()) filters += '|';
        filters += name + "|" + pattern;
    }
    write("file " + quote(request.title.empty() ? "Open" : request.title) + " filter=" + quote(filters) +
          " dir=" + quote(request.initialDirectory));
}

void Transcript::started(const platform::StartedProgram& p) {
    // A console program's line leaves out the wait flag, whatever its value.
    if (p.console)
        write("console " + quoteList(p.argv));
    else
        write(std::string("start ") + (p.wait ? "wait " : "nowait ") + quoteList(p.argv));
}

[[noreturn]] void Transcript::fail(int line, const std::string& what) {
    write("error " + std::to_string(line) + " " + quote(what));
    // _Exit runs no destructors or exit handlers and need not flush stdio, so text still buffered
    // in stdout has to be pushed out first or the error line could be lost.
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace ui::headless
