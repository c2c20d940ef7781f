// Reading operator scripts.
#include "ui/headless/Script.h"
#include "platform/text.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace ui::headless {

namespace {

// kind tells which of the other members holds anything; a Colon uses neither.
struct Token {
    enum Kind { Word, Colon, Text } kind = Word;
    std::string word;  // Word
    Pattern text;      // Text
};

// The carriage return counts as blank, so a script with CRLF line ends reads the same as one with
// LF.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into words, colons and quoted texts. False with a reason
// when a quoted text is not closed or holds an unknown escape.
bool tokenize(const std::string& line, std::vector<Token>& out, std::string& why) {
    size_t i = 0, n = line.size();
    while (i < n) {
        char c = line[i];
        if (isBlank(c)) {
            ++i;
        } else if (c == ':') {
            out.push_back(Token{Token::Colon, {}, {}});
            ++i;
        } else if (c == '"') {
            Token t{Token::Text, {}, {}};
            ++i;
            bool closed = false;
            while (i < n) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A bare star is a wildcard, while \* below puts the same character in text with
                // wild false. Both members grow by one entry for each character, since Pattern
                // indexes them together.
                if (d == '*') {
                    t.text.text += '*';
                    t.text.wild.push_back(true);
                    continue;
                }
                if (d != '\\') {
                    t.text.text += d;
                    t.text.wild.push_back(false);
                    continue;
                }
                // A backslash as the last character leaves closed false, so it is reported as an
                // unclosed text and not as an unknown escape.
                if (i >= n) break;
                char e = line[i++];
                char v = 0;
                switch (e) {
                case 'n': v = '\n'; break;
                case 't': v = '\t'; break;
                case 'r': v = '\r'; break;
                case '"': v = '"'; break;
                case '\\': v = '\\'; break;
                case '\'': v = '\''; break;
                case '*': v = '*'; break;
                default:
                    if (e >= '0' && e <= '7') {
                        int val = e - '0';
                        // Takes up to two more octal digits, so \101 runs 1, 8, 65 and gives A. It
                        // stops early at anything else: \18 is the character 1 followed by a plain
                        // 8.
                        for (int k = 0; k < 2 && i < n && line[i] >= '0' && line[i] <= '7'; ++k)
                            val = val * 8 + (line[i++] - '0');
                        v = static_cast<char>(val);
                        break;
                    }
                    why = std::string("unknown escape \\") + e;
                    return false;
                }
                t.text.text += v;
                t.text.wild.push_back(false);
            }
            if (!closed) {
                why = "a quoted text is not closed";
                return false;
            }
            out.push_back(std::move(t));
        } else {
            Token t{Token::Word, {}, {}};
            while (i < n && !isBlank(line[i]) && line[i] != ':' && line[i] != '"') t.word += line[i++];
            out.push_back(std::move(t));
        }
    }
    return true;
}

// Digits only, so a sign is refused. Nine digits reach at most 999999999, which fits a 32-bit int,
// so stoi cannot throw. Leading zeros are accepted: 007 is 7.
std::optional<int> number(const Token& t) {
    if (t.kind != Token::Word || t.word.empty() || t.word.size() > 9) return std::nullopt;
    for (char c : t.word)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return std::stoi(t.word);
}

// An index past the end is simply no match, so callers need not check the length first.
bool isWord(const std::vector<Token>& t, size_t i, const char* w) {
    return i < t.size() && t[i].kind == Token::Word && t[i].word == w;
}

// A drive is two tokens, the letter and its colon, at i and i + 1. The case is folded before the
// range check, and letter is set only on success.
bool driveLetter(const std::vector<Token>& t, size_t i, char& letter) {
    if (i + 1 >= t.size() || t[i].kind != Token::Word || t[i].word.size() != 1 || t[i + 1].kind != Token::Colon)
        return false;
    char c = platform::text::upperAscii(t[i].word[0]);
    if (c < 'A' || c > 'Z') return false;
    letter = c;
    return true;
}

// i is the token after the face's colon, and rest counts what follows the action word. In window
// 12: click 3 the action is token 3 of 5, so rest is 5 - 3 - 1 = 1.
bool parseWindowAction(const std::vector<Token>& t, size_t i, Step& s, std::string& why) {
    if (i >= t.size() || t[i].kind != Token::Word) {
        why = "a window action is missing";
        return false;
    }
    const std::string& a = t[i].word;
    size_t rest = t.size() - i - 1;
    struct Simple {
        const char* name;
        Action action;
    };
    static const Simple simple[] = {{"wait", Action::Wait},
                                    {"close", Action::Close},
                                    {"about", Action::About},
                                    {"enter", Action::Enter},
                                    {"esc", Action::Esc}};
    for (const Simple& k : simple) {
        if (a == k.name) {
            if (rest != 0) {
                why = a + " takes nothing after it";
                return false;
            }
            s.action = k.action;
            return true;
        }
    }
    // Unknown words are turned away before the id is looked for, so that a misspelt action is
    // named as such and not blamed for a missing id.
    if (a != "click" && a != "type" && a != "select" && a != "expect") {
        why = "unknown window action " + a;
        return false;
    }
    // The count is tested first, which keeps t[i + 1] inside the vector; past this check the
    // number is known to be there and can be dereferenced.
    if (rest < 1 || !number(t[i + 1])) {
        why = a + " needs a control id";
        return false;
    }
    s.control = *number(t[i + 1]);
    if (a == "click") {
        if (rest != 1) {
            why = "click takes one control id";
            return false;
        }
        s.action = Action::Click;
        return true;
    }
    if (rest != 2) {
        why = a + " takes a control id and one more word or text";
        return false;
    }
    // rest is exactly 2 here, so this token exists and nothing follows it.
    const Token& arg = t[i + 2];
    if (a == "type" || a == "select") {
        if (arg.kind != Token::Text) {
            why = a + " needs a quoted text";
            return false;
        }
        s.action = a == "type" ? Action::Type : Action::Select;
        s.text = arg.text.text;  // typed and selected texts are taken as written
        return true;
    }
    // Unlike type and select, an expected text keeps its wild marks, so expect 5 "Total*" accepts
    // any ending.
    if (arg.kind == Token::Text) {
        s.action = Action::ExpectText;
        s.expected = arg.text;
        return true;
    }
    static const Simple states[] = {{"enabled", Action::ExpectEnabled},
                                    {"disabled", Action::ExpectDisabled},
                                    {"checked", Action::ExpectChecked},
                                    {"unchecked", Action::ExpectUnchecked}};
    for (const Simple& k : states) {
        if (arg.kind == Token::Word && arg.word == k.name) {
            s.action = k.action;
            return true;
        }
    }
    // Reached by any other word and also by a colon in the last place.
    why = "expect needs a quoted text or enabled, disabled, checked, unchecked";
    return false;
}

// Drive steps come first because their only colon belongs to the drive; the other faces need one
// before their action. A failed call may leave s partly filled, and the caller then drops it.
bool parseLine(const std::vector<Token>& t, Step& s, std::string& why) {
    char letter = 0;
    if (isWord(t, 0, "insert")) {
        // The four tokens are the word, the letter, the colon and the path. The exact count
        // refuses anything trailing and must be tested before t[3] is read.
        if (!driveLetter(t, 1, letter) || t.size() != 4 || t[3].kind != Token::Text) {
            why = "insert needs a drive and a quoted path: insert D: \"PATH\"";
            return false;
        }
        s.face = Face::Insert;
        s.drive = letter;
        s.text = t[3].text.text;
        return true;
    }
    if (isWord(t, 0, "new-image")) {
        if (!driveLetter(t, 1, letter) || t.size() != 4 || t[3].kind != Token::Text) {
            why = "new-image needs a diskette drive and a quoted path: new-image A: \"PATH\"";
            return false;
        }
        s.face = Face::NewImage;
        s.drive = letter;
        s.text = t[3].text.text;
        return true;
    }
    if (isWord(t, 0, "eject")) {
        if (!driveLetter(t, 1, letter) || t.size() != 3) {
            why = "eject needs a drive: eject D:";
            return false;
        }
        s.face = Face::Eject;
        s.drive = letter;
        return true;
    }
    // Index where the face's colon has to stand: 2 after a window id or a message text, 1 after
    // file, which has no operand.
    size_t colon = 0;
    if (isWord(t, 0, "window")) {
        if (t.size() < 2 || !number(t[1])) {
            why = "window needs a dialog id";
            return false;
        }
        s.face = Face::Window;
        s.window = *number(t[1]);
        colon = 2;
    } else if (isWord(t, 0, "message")) {
        if (t.size() < 2 || t[1].kind != Token::Text) {
            why = "message needs a quoted text";
            return false;
        }
        s.face = Face::Message;
        // The whole Pattern is kept, so stars in a message text stay wildcards, while paths take
        // only the characters.
        s.message = t[1].text;
        colon = 2;
    } else if (isWord(t, 0, "file")) {
        s.face = Face::File;
        colon = 1;
    } else {
        why = "a step begins with window, message, file, insert, eject or new-image";
        return false;
    }
    if (colon >= t.size() || t[colon].kind != Token::Colon) {
        why = "a colon must follow what the operator faces";
        return false;
    }
    size_t i = colon + 1;
    if (s.face == Face::Window) return parseWindowAction(t, i, s, why);
    if (i >= t.size() || t[i].kind != Token::Word) {
        why = "an action is missing";
        return false;
    }
    const std::string& a = t[i].word;
    size_t rest = t.size() - i - 1;
    if (s.face == Face::Message) {
        // A word after a valid answer fails the rest test for that entry and ends in the same
        // error as an unknown answer.
        static const std::pair<const char*, Action> answers[] = {{"ok", Action::Ok},
                                                                 {"cancel", Action::Cancel},
                                                                 {"yes", Action::Yes},
                                                                 {"no", Action::No},
                                                                 {"retry", Action::Retry}};
        for (const auto& [name, action] : answers) {
            if (a == name && rest == 0) {
                s.action = action;
                return true;
            }
        }
        why = "a message is answered with ok, cancel, yes, no or retry";
        return false;
    }
    if (a == "cancel" && rest == 0) {
        s.action = Action::Cancel;
        return true;
    }
    // The count comes before t[i + 1] for the same reason as above: a bare choose has no such
    // token and falls through to the error.
    if (a == "choose" && rest == 1 && t[i + 1].kind == Token::Text) {
        s.action = Action::Choose;
        s.text = t[i + 1].text.text;
        return true;
    }
    why = "a file dialog is answered with choose \"PATH\" or cancel";
    return false;
}

}  // namespace

// The pattern must cover all of s, not a part of it. For a*bc on abbc, the star first takes
// nothing, c fails on the second b, the star then takes one b, and bc fits the rest. An empty
// pattern matches only an empty string.
bool Pattern::matches(const std::string& s) const {
    // Stars against any run: keep the last star and retry it one character further.
    size_t p = 0, i = 0, starP = std::string::npos, starI = 0;
    while (i < s.size()) {
        // The wild test comes before the comparison: otherwise a wildcard meeting a real star in s
        // would be used up as that one character.
        if (p < text.size() && wild[p]) {
            starP = p++;
            starI = i;
        } else if (p < text.size() && text[p] == s[i]) {
            ++p;
            ++i;
        } else if (starP != std::string::npos) {
            // Going back to the last star is enough. The part before it already matched as early
            // as it could, and an earlier star taking more would only leave less text for the
            // rest.
            p = starP + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (p < text.size() && wild[p]) ++p;
    // Stars left over match nothing at all, so they are skipped; a literal left over means s was
    // too short.
    return p == text.size();
}

// Gives the pattern back with literal stars as \* and wildcards bare, so the two remain distinct.
// Other characters are copied raw, so a line break stays a line break unless the result is quoted.
std::string Pattern::written() const {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '*' && !wild[i]) out += '\\';
        out += text[i];
    }
    return out;
}

// Stops at the first bad line. The steps before it are then still in script and lineCount has not
// been set, so script is complete only when this returns true.
bool parseScript(const std::string& text, Script& script, ParseError& error) {
    script = Script{};
    int lineNo = 0;
    size_t start = 0;
    // start may equal the size, so that the piece after the final newline is seen. For "a\n" that
    // piece is empty and ends the loop uncounted, giving one line; without a final newline, start
    // passes the size and the loop ends by itself.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        bool last = end == text.size();
        start = end + 1;
        if (last && line.empty()) break;
        // Counted before blank and comment lines are skipped, so the numbers in steps and errors
        // are those of the script as written.
        ++lineNo;
        size_t b = 0;
        while (b < line.size() && isBlank(line[b])) ++b;
        size_t e = line.size();
        while (e > b && isBlank(line[e - 1])) --e;
        line = line.substr(b, e - b);
        // Only a # that opens the trimmed line starts a comment; further along it belongs to a
        // word or a text.
        if (line.empty() || line[0] == '#') continue;
        std::vector<Token> tokens;
        std::string why;
        Step step;
        step.line = lineNo;
        step.source = line;
        // parseLine runs only if tokenize succeeded, so why holds the reason of whichever failed.
        if (!tokenize(line, tokens, why) || !parseLine(tokens, step, why)) {
            error = ParseError{lineNo, why};
            return false;
        }
        script.steps.push_back(std::move(step));
    }
    script.lineCount = lineNo;
    return true;
}

// Keeps any text on one transcript line by escaping line breaks and control characters. Bytes from
// 0x80 up pass unchanged, and a star is left bare.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // The cast matters where char is signed: a byte such as 0xC3 would be negative and
            // count as a control character.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char buf[8];
                // Always three digits, so a digit that follows in the text is not read as part of
                // the escape: byte 1 before a 7 gives \0017. With the backslash and the terminator
                // that is 5 of the 8 bytes.
                std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace ui::headless
