// A program run as a user runs it from a shell, for tests of command-line tools: its arguments quoted,
// standard input from a file of the test's folder holding what the user types (none: /dev/null), both
// outputs caught in files of that folder (so the program sees no terminal), its exit code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velmo::testsupport {

struct TProgramRun {
    int code = -1; // the exit code; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// `s` quoted for the shell.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `program` with `args` and `input` on its standard input (empty: none); its input and outputs pass
// through stdin.txt, stdout.txt and stderr.txt in `folder`.
inline TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::filesystem::path& folder, const std::string& input = "") {
    std::string cmd = ShellQuote(program);
    for (const std::string& a : args)
        cmd += " " + ShellQuote(a);
    const std::filesystem::path in = folder / "stdin.txt", out = folder / "stdout.txt", err = folder / "stderr.txt";
    if (!input.empty()) std::ofstream(in, std::ios::binary) << input;
    cmd += " <" + (input.empty() ? std::string("/dev/null") : ShellQuote(in.string())) + " >" +
           ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
    const int status = std::system(cmd.c_str());
    TProgramRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadWholeFile(out);
    r.err = ReadWholeFile(err);
    return r;
}

} // namespace velmo::testsupport
