// The main of an operator-script runner.
#include "ui/headless/Runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/headless/Player.h"

namespace ui::headless {

namespace {

// The same Arguments value drives this text and the argument check in playMain, so the two must
// change together. With Taken the usage line gains [ARG ...] and a paragraph on the argument text;
// otherwise SCRIPT stands alone.
void printHelp(const char* name, Arguments arguments) {
    const bool taken = arguments == Arguments::Taken;
    std::cout << "usage: " << name << " SCRIPT" << (taken ? " [ARG ...]" : "") << "\n"
              << "       " << name << " --help | --version\n"
              << "\n"
              << "Runs the program in the current working directory with an operator script\n"
              << "playing the operator, and writes the transcript of what a person would have\n"
              << "seen and done to standard output. The drive map is vellox-drives.ini there.\n";
    if (taken) {
        std::cout << "The words after SCRIPT, joined by single blanks, are the program's argument\n"
                  << "text (the profile path); only the first argument is read as an option.\n";
    }
    std::cout << "\n"
              << "Exit status: 0 the program ended and the whole script was used; 1 the script\n"
              << "and the program parted ways (the last line is: error LINE \"WHAT\"); 2 the\n"
              << "script cannot be read or the command line is wrong.\n";
}

// A stream onto a descriptor of its own; every flush writes all of its text.
class DescriptorBuf : public std::streambuf {
public:
    // Takes ownership of fd, which the destructor closes. No put area is ever set, so characters
    // reach pending_ only through overflow and xsputn.
    explicit DescriptorBuf(int fd) : fd_(fd) {}
    ~DescriptorBuf() override {
        // Whatever was written since the last flush goes out here, and it must go before the
        // descriptor is closed.
        sync();
        ::close(fd_);
    }

protected:
    int_type overflow(int_type c) override {
        // An eof argument carries no character to store; not_eof then turns it into a value that
        // still reports success.
        if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    // Writes pending_ from the front until all of it is out. A short write moves done on and the
    // loop sends the rest: 10 bytes with 4 taken leaves 6 for the next round. An interrupted call
    // is repeated.
    int sync() override {
        std::size_t done = 0;
        while (done < pending_.size()) {
            ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        const bool all = done == pending_.size();
        // The text is dropped even when a write failed, so a later flush does not send its first
        // part twice. The -1 makes the stream set badbit.
        pending_.clear();
        return all ? 0 : -1;
    }

private:
    int fd_;
    std::string pending_;
};

}  // namespace

// Returns 2 before anything is installed when the command line or script is refused, else what
// Player::finish reports. The program's own exit code goes into the transcript and does not become
// the status.
int playMain(int argc, char** argv, const char* name, Arguments arguments,
             const std::function<int(const std::string& argumentText)>& program) {
    // A script of either name is reached as ./--help.
    if (argc >= 2 && std::string(argv[1]) == "--help") {
        printHelp(name, arguments);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::cout << name << " " << VX_VERSION << "\n";
        return 0;
    }
    if (argc < 2 || (arguments == Arguments::None && argc > 2)) {
        std::cerr << "usage: " << name << " SCRIPT" << (arguments == Arguments::Taken ? " [ARG ...]" : "") << "\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    // Inserting no characters sets failbit, so an empty file ends here as well as one that cannot
    // be opened.
    if (!in || !(text << in.rdbuf())) {
        std::cerr << name << ": cannot read the script " << argv[1] << "\n";
        std::cout << "error 0 " << quote(std::string("cannot read the script ") + argv[1]) << std::endl;
        return 2;
    }
    Script script;
    ParseError err;
    if (!parseScript(text.str(), script, err)) {
        std::cerr << argv[1] << ":" << err.line << ": " << err.what << "\n";
        std::cout << "error " << err.line << " " << quote(err.what) << std::endl;
        return 2;
    }
    std::string argumentText;
    for (int i = 2; i < argc; ++i) {
        // The blank goes between words only, so two arguments a and "b c" become "a b c" and the
        // program cannot tell where one ended.
        if (i > 2) argumentText += ' ';
        argumentText += argv[i];
    }

    // The transcript keeps standard output to itself: the program and the
    // programs it starts (a batch file run by the console command, with the
    // runner's streams) write to standard error in its place, so that their
    // output never lands between two transcript lines.
    std::unique_ptr<DescriptorBuf> transcriptBuf;
    // Declared after its buffer, so it is destroyed first and never points at a freed one. Both
    // outlive the Player that writes to them.
    std::unique_ptr<std::ostream> transcriptStream;
    // Text still buffered in std::cout has to leave before descriptor 1 is pointed elsewhere, or
    // it would come out on standard error.
    std::cout.flush();
    // The copy gets a number of 3 or more, clear of the standard streams, and is closed on exec,
    // so started programs do not inherit it. If the copy or the dup2 fails, the transcript falls
    // back to std::cout.
    const int transcriptFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (transcriptFd >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
        transcriptBuf = std::make_unique<DescriptorBuf>(transcriptFd);
        transcriptStream = std::make_unique<std::ostream>(transcriptBuf.get());
    } else if (transcriptFd >= 0) {
        ::close(transcriptFd);
    }
    std::ostream& transcript = transcriptStream ? *transcriptStream : std::cout;

    platform::Host host;
    host.drives = platform::DriveMap::load("vellox-drives.ini");
    Player player(std::move(script), transcript);
    host.onStart = [&player](const platform::StartedProgram& p) { player.programStarted(p); };
    platform::Host::install(&host);
    installBackend(&player);

    int code = program(argumentText);
    int status = player.finish(code);

    // host and player are locals whose addresses were handed out above, so both are withdrawn
    // before they go out of scope.
    installBackend(nullptr);
    platform::Host::install(nullptr);
    return status;
}

}  // namespace ui::headless
