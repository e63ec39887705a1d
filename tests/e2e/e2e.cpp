/*
 * Runs programs under a private X server, sends them input through command-line X tools and reads
 * back their output, pixels and selection. Spawn forks each child, and a TProgram then holds its
 * pid until it is reaped. The TXSession constructor must learn the display number first, because
 * later children receive it in their environment. Launch keeps programs running for the session,
 * while Run waits for a tool and turns failure into ESessionError. Type extends a keymap shared
 * across calls before it sends keys. TDiskFaults works apart from the session, through a control
 * file and environment entries handed to Launch.
 */
#include "tests/e2e/e2e.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmo::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Tests each PATH directory for an entry this process may execute; an unset PATH finds nothing.
bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string Joined(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& a : argv)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

// The test's environment for a child on `display`: the X display set, Qt on X11, no Wayland, and UTF-8
// characters whatever the test's locale (xdotool reads the text it types in the locale's character type; a
// bare environment has none).
std::vector<std::string> ChildEnvironment(const std::string& display) {
    std::vector<std::string> env;
    const auto replaced = [](const std::string& entry) {
        // The '=' is part of each prefix, so a longer variable name that merely starts the same
        // way is kept. LC_ALL has to go because it would override the LC_CTYPE set below.
        for (const char* name : {"DISPLAY=", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "LC_ALL=", "LC_CTYPE="})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    env.push_back("LC_CTYPE=C.UTF-8");
    // The X server itself is started with an empty display, since none exists yet.
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
    }
    return env;
}

// What the child's standard output and error become.
struct TRedirect {
    int output = -1;     // standard output and error; -1: inherited
    int stdoutOnly = -1; // standard output alone; -1: inherited
    int extraFd = -1;    // passed to the child as descriptor `extraAs`
    int extraAs = -1;
};

// Starts argv[0] with exactly `env` and returns its pid at once. A failed exec is not reported
// here: the child ends with code 127, which the caller meets when it waits. `argv` must not be
// empty.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const TRedirect& redirect) {
    // The pointer arrays are built before the fork because allocating memory in the child would
    // not be async-signal-safe. They borrow the strings of `argv` and `env`, which outlive the
    // call.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) throw ESessionError("fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent pid reveals that case.
        if (getppid() != parent) _exit(127);
        // Its own process group keeps the child out of signals sent to the test's group, such as
        // Ctrl-C at a terminal.
        setpgid(0, 0);
        if (redirect.output >= 0) {
            dup2(redirect.output, STDOUT_FILENO);
            dup2(redirect.output, STDERR_FILENO);
        }
        // Comes after the shared redirect so that it wins for standard output when both are set.
        if (redirect.stdoutOnly >= 0) dup2(redirect.stdoutOnly, STDOUT_FILENO);
        if (redirect.extraFd >= 0) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand. In the other case the duplicate starts without the flag.
            if (redirect.extraFd == redirect.extraAs)
                fcntl(redirect.extraFd, F_SETFD, 0);
            else
                dup2(redirect.extraFd, redirect.extraAs);
        }
        // The program is looked up in this process's PATH, not in a PATH entry of `envp`.
        execvpe(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    return pid;
}

// Maps a wait status to one number as shells do: exit code 3 gives 3, death by SIGKILL (9) gives
// 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Owns both ends of a pipe and closes whatever it still holds when it goes out of scope.
struct TPipe {
    int read = -1;
    int write = -1;
    TPipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of unrelated children; a stray copy of the
        // write end would hold back end of file. Spawn's dup2 makes the copy a child is meant to
        // have.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw ESessionError("pipe failed: " + std::string(std::strerror(errno)));
        read = fds[0];
        write = fds[1];
    }
    ~TPipe() {
        CloseWrite();
        if (read >= 0) close(read);
    }
    // Can be called repeatedly. The parent must call it after Spawn, or its own copy of the write
    // end keeps the reader from ever seeing end of file.
    void CloseWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
    // Hands the read end over to the caller.
    int Release() {
        const int fd = read;
        read = -1;
        return fd;
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
};

// Reads `fd` until end of file or `deadline`; answers whether it reached the end.
bool ReadUntilEnd(int fd, std::string& out, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        // Recomputed on every pass, so interruptions and small chunks cannot stretch the deadline.
        // Less than one millisecond left counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like end of file does; bytes already gathered stay in `out`.
        if (n <= 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

// The command goes through the shell, and its exit status is ignored, so a failing command still
// returns what it printed.
std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Joins the absent names into one sentence, for example "not installed: Xvfb, xdotool (...)", and
// gives an empty string when OnPath finds them all.
std::string MissingTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const std::string& tool : tools)
        if (!OnPath(tool)) missing += (missing.empty() ? "" : ", ") + tool;
    if (missing.empty()) return {};
    return "not installed: " + missing + " (scripts/deps.sh installs xvfb, xdotool, xclip and imagemagick)";
}

// --- TProgram --------------------------------------------------------------------------------------------

TProgram::~TProgram() {
    // Stopping also reaps the child, so no zombie is left behind.
    if (!reaped_) Stop();
    if (outputFd_ >= 0) close(outputFd_);
}

// Appends what the pipe holds now to the text gathered earlier and returns all of it. Launch makes
// the descriptor non-blocking; without that, the read would hang while the program is silent. The
// returned reference shows later output after another call.
const std::string& TProgram::Output() {
    if (outputFd_ < 0) return output_;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(outputFd_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // nothing more for now (EAGAIN), or the program closed it
    }
    return output_;
}

// A zero timeout still polls once. If the program has ended, that poll reaps it and stores the
// status for later calls.
bool TProgram::Running() {
    return Wait(0) == -1;
}

int TProgram::Wait(int timeoutMs) {
    // Once reaped, the pid may belong to another process, so the stored status is answered and the
    // pid is left alone. Stop has the same guard before it signals.
    if (reaped_) return status_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            reaped_ = true;
            status_ = done == pid_ ? DecodeStatus(status) : -1;
            return status_;
        }
        // Tested after waitpid, so a program that ends during the last sleep is still noticed.
        if (Clock::now() >= deadline) return -1;
        usleep(20'000);
    }
}

int TProgram::Stop(int graceMs) {
    if (reaped_) return status_;
    kill(pid_, SIGTERM);
    // Returns as soon as the program obeys SIGTERM, so the grace period is an upper limit and not
    // a fixed delay.
    if (const int code = Wait(graceMs); code != -1) return code;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be ignored, but the process takes a moment to disappear and still has to be
    // reaped.
    return Wait(5000);
}

// --- TXSession -------------------------------------------------------------------------------------------

TXSession::TXSession(std::string screen) {
    // Carries the display number from the server to this constructor.
    TPipe ready;
    constexpr int kDisplayFd = 3;
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    TRedirect redirect;
    redirect.output = devNull;
    redirect.extraFd = ready.write;
    redirect.extraAs = kDisplayFd;
    // -displayfd: the server picks a free display and writes its number once it accepts clients.
    const std::vector<std::string> argv = {
        "Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen, "-nolisten", "tcp",
        "-ac",  "-noreset"};
    const int pid = Spawn(argv, ChildEnvironment({}), redirect);
    if (devNull >= 0) close(devNull);
    // Owned from here on, so an exception below still stops the server.
    server_ = std::make_unique<TProgram>(pid);
    // With this copy closed, end of file means that the server has let go of its end.
    ready.CloseWrite();
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // ReadUntilEnd returns only at end of file or at its deadline, and the server may keep the
    // pipe open. Slices of 200 ms let the newline be noticed soon after it arrives, without
    // waiting out the full 10 seconds.
    while (number.find('\n') == std::string::npos) {
        std::string chunk;
        const bool ended = ReadUntilEnd(ready.read, chunk,
                                        std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
        number += chunk;
        if (number.find('\n') != std::string::npos) break;
        if (ended || Clock::now() >= deadline) {
            server_->Stop();
            throw ESessionError("Xvfb did not start (" + Joined(argv) + ")");
        }
    }
    // Output of "99\n" becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
}

TXSession::~TXSession() {
    // Programs first, while their display is still there to say goodbye to.
    for (auto& program : programs_)
        program->Stop();
    programs_.clear();
    if (server_) server_->Stop();
}

TProgram& TXSession::Launch(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = ChildEnvironment(display_);
    for (const std::string& entry : env) {
        // Keeps the '=' so that only the exact name matches: "LANG=x" removes "LANG=..." but not
        // "LANGUAGE=...". A later entry in `env` replaces an earlier one of the same name.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    TPipe output;
    TRedirect redirect;
    // Only standard output is captured; standard error stays the test's own.
    redirect.stdoutOnly = output.write;
    const int pid = Spawn(argv, environment, redirect);
    output.CloseWrite();
    // Read without blocking: Output() takes what is there.
    fcntl(output.read, F_SETFL, O_NONBLOCK);
    // Release passes the descriptor to the TProgram, so the pipe's destructor does not close it.
    // The vector holds pointers, which keeps the returned reference valid when later launches make
    // it grow.
    programs_.push_back(std::make_unique<TProgram>(pid, output.Release()));
    return *programs_.back();
}

// Captures standard output and error together, so the error raised for a failing tool includes its
// messages. The output is drained before the wait, because a tool blocked on a full pipe would
// never exit.
std::string TXSession::Run(const std::vector<std::string>& argv, int timeoutMs) {
    TPipe output;
    const int pid = Spawn(argv, ChildEnvironment(display_), TRedirect{output.write});
    TProgram tool(pid);
    output.CloseWrite();
    std::string text;
    const bool ended = ReadUntilEnd(output.read, text, Clock::now() + std::chrono::milliseconds(timeoutMs));
    // At end of file the tool is normally about to exit, and Wait collects its code. On timeout
    // Stop(0) sends SIGTERM, checks once and then kills.
    const int code = ended ? tool.Wait(timeoutMs) : tool.Stop(0);
    if (!ended || code == -1)
        throw ESessionError("timed out after " + std::to_string(timeoutMs) + " ms: " + Joined(argv));
    if (code != 0)
        throw ESessionError("failed with " + std::to_string(code) + ": " + Joined(argv) + "\n" + text);
    return text;
}

std::string TXSession::Xdotool(const std::vector<std::string>& args, int timeoutMs) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, timeoutMs);
}

// xdotool treats `title` as a regular expression, so special characters in it need escaping. A
// window that never appears surfaces as the timeout error from Run.
std::string TXSession::FindWindow(const std::string& title, int timeoutMs) {
    const std::string found = Xdotool({"search", "--sync", "--onlyvisible", "--name", title}, timeoutMs);
    // xdotool prints one id a line; only the first is used when several windows match.
    const std::string first = found.substr(0, found.find('\n'));
    if (first.empty()) throw ESessionError("no window named '" + title + "'");
    return first;
}

void TXSession::Activate(const std::string& window) {
    Xdotool({"windowraise", window});
    Xdotool({"windowfocus", "--sync", window});
}

void TXSession::Click(const std::string& window, int x, int y, int button) {
    // xdotool's --sync waits for the pointer to leave where it was: a move to where it already is (the
    // same button clicked twice, or two windows in one place) would wait for ever. A step beside the
    // point first makes every synced move a real one.
    Xdotool({"mousemove", "--window", window, std::to_string(x + 1), std::to_string(y), "mousemove", "--sync",
             "--window", window, std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

void TXSession::Type(const std::string& text, int delayMs) {
    // Must come before typing, so that xdotool finds each character already in the map.
    BindCharacters(text);
    // "--" lets the text begin with a dash. The limit of 30 seconds covers the delays too: at 40
    // ms a character, 750 characters use it up.
    Xdotool({"type", "--delay", std::to_string(delayMs), "--", text}, 30000);
}

// xdotool types a character missing from the keyboard map by binding it to a spare keycode for one key
// press and unbinding it right after. Qt reads the map again when told it changed, and reads what the
// server has by then: on a busy machine the unbound one, so the key arrives without a character. A
// character bound here stays bound for the session; xdotool finds it in the map and binds nothing, and the
// map every program reads is the one that types the character.
void TXSession::BindCharacters(const std::string& text) {
    std::vector<char32_t> missing;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, and the mask keeps its payload bits. For 學 (E5
        // AD B8) the length is 3 and the mask 0x0F, so c runs 0x5, 0x16D, 0x5B78.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        // ASCII is in every map; each character is bound once.
        if (c >= 0x80 && std::find(bound_.begin(), bound_.end(), c) == bound_.end() &&
            std::find(missing.begin(), missing.end(), c) == missing.end())
            missing.push_back(c);
    }
    // Plain ASCII and characters bound earlier stop here, without a file or an xkbcomp run.
    if (missing.empty()) return;

    // mkstemp replaces the X's with a unique name and creates the file; only the name is needed,
    // since xkbcomp opens it itself.
    char path[] = "/tmp/velmo-e2e-keymap-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw ESessionError("cannot make a temporary keymap file");
    close(fd);
    const auto removeFile = [&] { unlink(path); };
    try {
        // Dumped from the server once. Later calls extend this copy, so keys already given a
        // character no longer count as spare.
        if (keymap_.empty()) {
            Run({"xkbcomp", "-xkb", display_, path}, 10000);
            std::ifstream in(path);
            std::stringstream dumped;
            dumped << in.rdbuf();
            keymap_ = dumped.str();
        }
        const auto section = [&](const char* name) {
            const std::size_t start = keymap_.find(name);
            // A section ends at a closing brace at the start of a line; indented braces of inner
            // blocks do not match.
            const std::size_t end = start == std::string::npos ? start : keymap_.find("\n};", start);
            if (end == std::string::npos) throw ESessionError(std::string("keymap without ") + name);
            return std::pair{start, end};
        };
        // Spare keys: named in the keycodes but given no symbols.
        auto [codesStart, codesEnd] = section("xkb_keycodes");
        const std::string codes = keymap_.substr(codesStart, codesEnd - codesStart);
        auto [symbolsStart, symbolsEnd] = section("xkb_symbols");
        const std::string symbols = keymap_.substr(symbolsStart, symbolsEnd - symbolsStart);
        // Matches lines that give a key name a number, so alias lines are passed over.
        const std::regex keyName(R"(^\s*<(\w+)>\s*=\s*\d+;)", std::regex::multiline);
        std::vector<std::string> spare;
        for (auto it = std::sregex_iterator(codes.begin(), codes.end(), keyName);
             it != std::sregex_iterator(); ++it)
            if (symbols.find("key <" + (*it)[1].str() + ">") == std::string::npos)
                spare.push_back((*it)[1].str());
        // Checked before the map is changed: either every missing character gets a key or none
        // does.
        if (spare.size() < missing.size())
            throw ESessionError("the keyboard map has no spare keys left for " +
                                std::to_string(missing.size()) + " more characters");
        std::string added;
        for (std::size_t k = 0; k < missing.size(); ++k) {
            char keysym[16];
            // X names a Unicode keysym by its code point in hex, so 學 becomes U5B78. The longest
            // code point needs six digits, well within the buffer.
            std::snprintf(keysym, sizeof keysym, "U%04X", static_cast<unsigned>(missing[k]));
            added += "    key <" + spare[k] + "> { [ " + keysym + " ] };\n";
        }
        // symbolsEnd is the newline before the closing brace; one further puts the new keys on
        // their own lines inside the section.
        keymap_.insert(symbolsEnd + 1, added);
        // The temporary stream is flushed and closed at the end of this statement, before xkbcomp
        // reads the file.
        std::ofstream(path, std::ios::trunc) << keymap_;
        Run({"xkbcomp", "-w", "0", path, display_}, 10000);
        // Recorded only after xkbcomp succeeded, so a failed load does not mark the characters as
        // bound.
        bound_.insert(bound_.end(), missing.begin(), missing.end());
    } catch (...) {
        removeFile();
        throw;
    }
    removeFile();
}

// Splits on spaces, so "ctrl+a BackSpace" presses the combination and then the single key.
void TXSession::Key(const std::string& keys) {
    std::vector<std::string> args{"key", "--delay", "40"};
    std::stringstream names(keys);
    std::string name;
    while (names >> name)
        args.push_back(name);
    Xdotool(args);
}

void TXSession::Screenshot(const std::string& window, const std::string& pngPath) {
    Run({"import", "-display", display_, "-window", window, pngPath}, 20000);
}

std::set<std::string> TXSession::Colours(const std::string& window, int x, int y, int width, int height) {
    // ImageMagick geometry is size, then offset: x 10, y 20, width 50 and height 5 give
    // "50x5+10+20".
    const std::string area = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                             "+" + std::to_string(y);
    // One line per pixel after a comment line: "0,0: (99,139,233)  #638BE9  srgb(99,139,233)".
    const std::string pixels = Run(
        {"import", "-display", display_, "-window", window, "-crop", area, "-depth", "8", "txt:-"}, 20000);
    std::set<std::string> colours;
    std::stringstream lines(pixels);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Takes '#' and six hex digits. The 8-bit depth requested above is what makes two digits a
        // channel; any alpha digits that follow are cut off.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos && hash + 7 <= line.size()) colours.insert(line.substr(hash, 7));
    }
    if (colours.empty()) throw ESessionError("no pixels read at " + area + " of window " + window);
    return colours;
}

// xclip fails when there is no selection to convert, and Run turns that into the exception.
std::string TXSession::PrimarySelection() {
    return Run({"xclip", "-o", "-selection", "primary", "-target", "UTF8_STRING"}, 10000);
}

TDiskFaults::TDiskFaults(std::string preloadLibrary, std::string controlFile)
    : preload_(std::move(preloadLibrary)), control_(std::move(controlFile)) {
    // Creates the control file with no faults, so it exists before a program is launched with
    // Environment().
    Set("");
}

TDiskFaults::~TDiskFaults() {
    std::remove(control_.c_str());
}

std::vector<std::string> TDiskFaults::Environment() const {
    // The library comes before the sanitizer's runtime in the list of libraries, which the sanitizer
    // refuses unless told the order is meant.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Keeps the caller's options and adds this one after a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    const std::string asanOptions = std::string(asan && *asan ? asan + std::string(":") : "") +
                                    "verify_asan_link_order=0";
    return {"LD_PRELOAD=" + preload_, "VELMO_TEST_FAULTS=" + control_, "ASAN_OPTIONS=" + asanOptions};
}

void TDiskFaults::Set(const std::string& lines) {
    const std::string beside = control_ + ".new";
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        // Ends the last line with a newline if the caller left it out; empty input gives an empty
        // file.
        out << lines << (lines.empty() || lines.back() == '\n' ? "" : "\n");
        // Flushing here exposes a write error before the rename, so a failed write leaves the old
        // control file in force.
        if (!out.flush()) throw ESessionError("cannot write " + beside);
    }
    // The inner block has closed the stream by now. A rename within one directory is atomic, so a
    // reader opens either the old file or the new one.
    if (std::rename(beside.c_str(), control_.c_str()) != 0) throw ESessionError("cannot rename " + beside);
}

} // namespace velmo::e2e
