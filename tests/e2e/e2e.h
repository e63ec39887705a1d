// End-to-end sessions: a program run under its own X server, driven with real X11 input and looked at.
//
//     velmo::e2e::TXSession x;                          // Xvfb on a free display, 1280x800x24
//     velmo::e2e::TProgram& app = x.Launch(path, {"out.txt"});
//     const std::string win = x.FindWindow("Velmo E2E Form");   // waits for the window to be mapped
//     x.Activate(win);                                  // no window manager: focus it explicitly
//     x.Click(win, 40, 20);                             // window-relative, left button
//     x.Type("abc 學生");                               // UTF-8 text by real key events, CJK included
//     x.Key("Return");
//     x.Screenshot(win, "form.png");
//     x.Colours(win, 10, 10, 50, 20);                   // the colours drawn there: {"#FFFFFF"} when blank
//     x.Xdotool({"click", "--repeat", "3", "1"});       // a triple click selects an edit's text ...
//     x.PrimarySelection();                             // ... which this reads
//     EXPECT_EQ(app.Wait(5000), 0);
//
// Programs run with DISPLAY set to the session's display, QT_QPA_PLATFORM=xcb and LC_CTYPE=C.UTF-8 (whatever
// the test's own environment says: the unit tests run offscreen, perhaps without a locale). Every process the
// session starts (the server, the programs, the xdotool, xkbcomp and import runs) is its child and dies with
// it: the destructor ends the programs still running (SIGTERM, then SIGKILL after 3 s), then the server, and
// reaps them all; each child also gets SIGKILL if the test process dies first.
//
// Errors (a tool that fails, a window that does not appear in time) raise ESessionError with the command
// and what it printed.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmo::e2e {

class ESessionError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The tools a session needs that are not on PATH, as a sentence for a skip message; empty when all are
// there. `tools` defaults to Xvfb and xdotool.
std::string MissingTools(const std::vector<std::string>& tools = {"Xvfb", "xdotool"});

// What a shell command (a file checker such as sqlite3 or xdbtool, run outside any session) prints on its
// standard output; empty when it cannot be run.
std::string CommandOutput(const std::string& command);

// The bytes of a file; empty when it cannot be read.
std::string FileContents(const std::string& path);

// A program the session started.
class TProgram {
public:
    // `outputFd` (owned; -1 for none) is the read end of the program's standard output.
    TProgram(int pid, int outputFd = -1) : pid_(pid), outputFd_(outputFd) {}
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    int Pid() const { return pid_; }
    bool Running();
    // Waits up to `timeoutMs` for the program to end: its exit code, 128 + the signal that ended it, or -1
    // when it is still running.
    int Wait(int timeoutMs);
    // SIGTERM, then SIGKILL after `graceMs`; answers the exit code as Wait does.
    int Stop(int graceMs = 3000);
    // Everything the program has written to its standard output so far (its standard error goes to the
    // test's, so sanitizer reports show there). Reading it is how a test learns what the program did; a
    // program that prints more than a pipe holds (64 KiB) between two reads waits for the next one.
    const std::string& Output();

private:
    int pid_;
    int outputFd_ = -1;
    std::string output_;
    int status_ = -1;
    bool reaped_ = false;
};

class TXSession {
public:
    // Starts Xvfb on a free display (it picks one itself, -displayfd) and waits until it accepts
    // clients. Raises ESessionError when it does not start within 10 s.
    explicit TXSession(std::string screen = "1280x800x24");
    ~TXSession();
    TXSession(const TXSession&) = delete;
    TXSession& operator=(const TXSession&) = delete;

    // ":N".
    const std::string& Display() const { return display_; }

    // Starts `program` with `args` on the session's display, its standard output read into Output(). The
    // session owns the program. `env` entries ("NAME=value") are added to the program's environment (only
    // its own: the tools the session runs do not get them), replacing the test's of the same name.
    TProgram& Launch(const std::string& program, const std::vector<std::string>& args = {},
                     const std::vector<std::string>& env = {});

    // The id of the first visible window whose title matches `title` (xdotool search --sync --name),
    // waiting up to `timeoutMs` for it.
    std::string FindWindow(const std::string& title, int timeoutMs = 20000);
    // Gives `window` the keyboard focus and raises it. Without a window manager nothing activates a window
    // by itself, and keys go to the focused window only.
    void Activate(const std::string& window);
    // Moves the pointer to (x, y) of `window` and clicks `button` (1 left, 2 middle, 3 right).
    void Click(const std::string& window, int x, int y, int button = 1);
    // Types UTF-8 `text` into the focused window with real key events, `delayMs` between characters.
    // Characters the keyboard map lacks (CJK ones) are first bound to spare keys for the rest of the
    // session (xkbcomp), so each arrives as an ordinary key press whose text is the character.
    void Type(const std::string& text, int delayMs = 40);
    // Presses and releases keys by X keysym name: "Return", "BackSpace", "Escape", "Up", "Down", "Home",
    // "ctrl+a" ...
    void Key(const std::string& keys);
    // Runs xdotool with `args` on the display; answers what it printed. For what the calls above lack.
    std::string Xdotool(const std::vector<std::string>& args, int timeoutMs = 10000);
    // Writes a PNG of `window` (or of the whole screen for "root") with ImageMagick's import.
    void Screenshot(const std::string& window, const std::string& pngPath);
    // The colours the rectangle (x, y, width, height) of `window` shows now, as "#RRGGBB": one colour where
    // nothing is drawn on a plain background.
    std::set<std::string> Colours(const std::string& window, int x, int y, int width = 1, int height = 1);
    // The PRIMARY selection's text as UTF-8 (xclip): what was last selected with the mouse in any program
    // on the display, the way a user reads an edit's contents by selecting them. Raises ESessionError
    // while no program holds the selection.
    std::string PrimarySelection();

private:
    // Runs a tool to its end with the session's display; raises ESessionError on failure or timeout.
    std::string Run(const std::vector<std::string>& argv, int timeoutMs);

    // Binds the characters of `text` that the keyboard map lacks to spare keys (see Type).
    void BindCharacters(const std::string& text);

    std::unique_ptr<TProgram> server_;
    std::string display_;
    std::vector<std::unique_ptr<TProgram>> programs_;
    // The keyboard map as this session changed it, and the characters it bound.
    std::string keymap_;
    std::vector<char32_t> bound_;
};

// A full or failing disk for a program: the fault-injecting file layer under SQLite
// (tests/support/faultvfs.h) preloaded into it, armed from a control file that the test rewrites while
// the program runs. The control file is removed when this ends.
//
//     e2e::TDiskFaults disk(VELMO_FAULT_PRELOAD, folder / "faults");
//     x.Launch(program, {}, disk.Environment());
//     disk.Set("write ENOSPC .XDB");   // the disk fills up
//     disk.Set("");                    // and has room again
class TDiskFaults {
public:
    TDiskFaults(std::string preloadLibrary, std::string controlFile);
    ~TDiskFaults();
    TDiskFaults(const TDiskFaults&) = delete;
    TDiskFaults& operator=(const TDiskFaults&) = delete;

    // What the program's environment needs: the library preloaded (with the sanitizers' consent), the
    // control file named.
    std::vector<std::string> Environment() const;
    // Replaces the faults: one a line, `<call> <errno> [<path substring>]`; empty for none. The program
    // sees the new content at its next file operation, never half of it (written beside, renamed over).
    void Set(const std::string& lines);

private:
    std::string preload_;
    std::string control_;
};

// Polls `condition` every 20 ms up to `timeoutMs`; answers its last value.
template <class F> bool WaitFor(F&& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace velmo::e2e
