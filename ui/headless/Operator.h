// The operator of a play: takes the script's steps in order, each on the
// face it names (a window, a box, the file dialog) or on a drive, and says
// why when the script and the program part ways.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ui/headless/Script.h"

namespace ui::headless {

class Faces;
struct FaceState;
class Transcript;

class Operator {
public:
    enum class Turn { Applied, Pending, Ended };

    Operator(Script script, Faces& faces, Transcript& transcript);

    // Takes the next step if it can be taken now.
    Turn takeTurn();
    // Takes the next step only if it is a wait whose window can be used now.
    void takeWait();

    // Nothing could be taken in this pass (t) and nothing has happened for
    // idleSeconds: past limit (past expectLimit, when shorter, for an
    // expectation that does not match on its open window), the run fails with
    // what the step expected and what is in front instead.
    void stuck(Turn t, double idleSeconds, double limit, double expectLimit);

    // After the program has returned: takes the media lines left at the
    // end. Returns 0 when every step was used, or 1 after writing an error
    // line for the first one left.
    int finish();

private:
    Turn windowStep(const Step& s);
    Turn messageStep(const Step& s);
    Turn fileStep(const Step& s);
    Turn mediumStep(const Step& s);
    // Open boxes that follow the drive map tell what it now holds.
    void mediaChanged();
    std::string describeStep(const Step& s) const;
    [[noreturn]] void fail(int line, const std::string& what);
    void write(const std::string& line);

    Script script_;
    std::size_t next_ = 0;  // the next step
    Faces& faces_;
    Transcript& transcript_;

    // A "wait" step in progress.
    struct Waiting {
        bool active = false;
        int line = 0;
        std::shared_ptr<FaceState> face;
        long long openedBefore = 0;
    } waiting_;
};

}  // namespace ui::headless
