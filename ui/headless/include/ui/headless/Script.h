// Operator scripts: one step a line, what the operator expects to face and
// what they do (docs/operator-scripts.md).
#pragma once

#include <string>
#include <vector>

namespace ui::headless {

// A quoted text of a script. A star matches any run of characters; "\*" in
// the script is a star that matches only itself.
struct Pattern {
    std::string text;        // the decoded characters
    std::vector<bool> wild;  // per character: a star that matches any run
    bool matches(const std::string& s) const;
    // The text with its literal stars escaped again, as the script had it.
    std::string written() const;
};

enum class Face { Window, Message, File, Insert, Eject, NewImage };

enum class Action {
    None,
    // a window
    Click,
    Type,
    Select,
    ExpectText,
    ExpectEnabled,
    ExpectDisabled,
    ExpectChecked,
    ExpectUnchecked,
    Wait,
    Close,
    About,
    Enter,
    Esc,
    // a message box
    Ok,
    Cancel,
    Yes,
    No,
    Retry,
    // a file dialog (and Cancel)
    Choose,
};

struct Step {
    int line = 0;
    Face face = Face::Window;
    int window = 0;   // Face::Window: dialog id
    Pattern message;  // Face::Message: the text of the box
    Action action = Action::None;
    int control = 0;     // click, type, select, expect
    std::string text;    // type, select, choose; insert, new-image: the path
    Pattern expected;    // expect ID "TEXT"
    char drive = 0;      // insert, eject, new-image: upper-case letter
    std::string source;  // the line as written, blanks trimmed

    bool isExpect() const {
        return action == Action::ExpectText || action == Action::ExpectEnabled || action == Action::ExpectDisabled ||
               action == Action::ExpectChecked || action == Action::ExpectUnchecked;
    }
};

struct Script {
    std::vector<Step> steps;
    int lineCount = 0;
};

struct ParseError {
    int line = 0;
    std::string what;
};

// False, with the line and the reason in error, when a line is not a step.
bool parseScript(const std::string& text, Script& script, ParseError& error);

// A text in double quotes with C escapes, as transcripts write texts.
std::string quote(const std::string& s);

}  // namespace ui::headless
