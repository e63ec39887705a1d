// The driver of a fuzz target in the test build (without libFuzzer): runs every input of the corpus, then
// random mutations of them until the time is up. A regression run, not a search: it is not guided by
// coverage, but it runs under the test build's sanitizers and keeps the committed corpus answered.
//
//     TARGET [--seconds=N] [--seed=N] [--dict=FILE] [--timeout=N] CORPUS...
//
// CORPUS is a folder of inputs or one input file. --seconds (default 10) bounds the mutation run, 0 runs
// the corpus only; --timeout (default 20) is the longest one input may take. The dictionary is libFuzzer's
// format (one "token" per line, \xNN escapes). An input that crashes, aborts or hangs is written to
// fuzz-finding-<pid> in the folder the driver started in (or $VELMO_FUZZ_FINDINGS), and the driver fails.
#include "fuzz/fuzztarget.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers' runtime, when the build has one: called before a sanitizer ends the process.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

namespace fs = std::filesystem;
using Input = std::vector<std::uint8_t>;

// What the handlers below need, kept where a signal handler may read it.
const Input* gCurrent = nullptr;
char gFindingPath[4096];

void WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Say(const char* text) { WriteAll(2, text, std::strlen(text)); }

// Keeps the input being run; only async-signal-safe calls.
void KeepCurrentInput() {
    if (!gCurrent) return;
    const int fd = open(gFindingPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    WriteAll(fd, gCurrent->data(), gCurrent->size());
    close(fd);
    Say("fuzz: the input is kept in ");
    Say(gFindingPath);
    Say("\n");
    gCurrent = nullptr;
}

void OnSignal(int signal) {
    if (signal == SIGALRM) Say("fuzz: an input ran longer than the timeout\n");
    KeepCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal == SIGALRM ? SIGABRT : signal);
}

void Run(const Input& input, unsigned timeout) {
    gCurrent = &input;
    alarm(timeout);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    alarm(0);
    gCurrent = nullptr;
}

Input ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libFuzzer's dictionary lines: name="token" or "token", with \\, \" and \xNN escapes; # comments.
std::vector<Input> ReadDictionary(const fs::path& file) {
    std::vector<Input> tokens;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        Input token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                if (line[i + 1] == 'x' && i + 3 < close) {
                    token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                    i += 3;
                } else {
                    token.push_back(static_cast<std::uint8_t>(line[++i]));
                }
            } else {
                token.push_back(static_cast<std::uint8_t>(line[i]));
            }
        }
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

// Bytes that readers of text and of structured formats treat specially.
constexpr std::uint8_t kInteresting[] = {0,   1,    0x7f, 0x80, 0xbf, 0xc0, 0xe4, 0xef, 0xff, '"', '\'', ',', '\n',
                                         '\r', '\\', '{',  '}',  '[',  ']',  ':',  '*',  '?',  '=', '<',  '>', ' '};

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<Input>& corpus, std::vector<Input> dictionary, std::size_t maxSize)
        : rnd_(seed), corpus_(corpus), dictionary_(std::move(dictionary)), maxSize_(maxSize) {}

    Input Next() {
        Input in = corpus_[Below(corpus_.size())];
        const std::size_t steps = 1 + Below(4);
        for (std::size_t i = 0; i < steps; ++i)
            Mutate(&in);
        if (in.size() > maxSize_) in.resize(maxSize_);
        return in;
    }

private:
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rnd_() % n); }

    void Mutate(Input* in) {
        const std::size_t at = Below(in->size() + 1);
        switch (Below(8)) {
        case 0: // flip a bit
            if (!in->empty()) (*in)[Below(in->size())] ^= static_cast<std::uint8_t>(1u << Below(8));
            break;
        case 1: // a byte that matters to readers
            if (!in->empty()) (*in)[Below(in->size())] = kInteresting[Below(std::size(kInteresting))];
            break;
        case 2: { // a few random bytes
            const std::size_t n = 1 + Below(8);
            for (std::size_t i = 0; i < n; ++i)
                in->insert(in->begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rnd_()));
            break;
        }
        case 3: { // a range removed
            const std::size_t n = Below(std::min<std::size_t>(in->size() - std::min(at, in->size()), 64) + 1);
            in->erase(in->begin() + static_cast<std::ptrdiff_t>(at), in->begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 4: { // a range repeated
            if (in->empty()) break;
            const std::size_t from = Below(in->size());
            const std::size_t n = 1 + Below(std::min<std::size_t>(in->size() - from, 64));
            const Input piece(in->begin() + static_cast<std::ptrdiff_t>(from),
                              in->begin() + static_cast<std::ptrdiff_t>(from + n));
            in->insert(in->begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        case 5: { // a piece of another input
            const Input& other = corpus_[Below(corpus_.size())];
            if (other.empty()) break;
            const std::size_t from = Below(other.size());
            const std::size_t n = 1 + Below(std::min<std::size_t>(other.size() - from, 256));
            in->insert(in->begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                       other.begin() + static_cast<std::ptrdiff_t>(from + n));
            break;
        }
        case 6: // the input cut short
            in->resize(at);
            break;
        default: { // a dictionary token, or an interesting byte without one
            if (dictionary_.empty()) {
                in->insert(in->begin() + static_cast<std::ptrdiff_t>(at), kInteresting[Below(std::size(kInteresting))]);
                break;
            }
            const Input& token = dictionary_[Below(dictionary_.size())];
            in->insert(in->begin() + static_cast<std::ptrdiff_t>(at), token.begin(), token.end());
            break;
        }
        }
    }

    std::mt19937_64 rnd_;
    const std::vector<Input>& corpus_;
    std::vector<Input> dictionary_;
    std::size_t maxSize_;
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    std::uint64_t seed = std::random_device{}();
    unsigned timeout = 20;
    std::vector<Input> dictionary;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0) {
            seconds = std::stod(arg.substr(10));
        } else if (arg.rfind("--seed=", 0) == 0) {
            seed = std::stoull(arg.substr(7));
        } else if (arg.rfind("--timeout=", 0) == 0) {
            timeout = static_cast<unsigned>(std::stoul(arg.substr(10)));
        } else if (arg.rfind("--dict=", 0) == 0) {
            dictionary = ReadDictionary(arg.substr(7));
        } else if (fs::is_directory(arg)) {
            for (const fs::directory_entry& e : fs::directory_iterator(arg))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(arg)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "fuzz: %s is neither an option, an input file nor a folder\n", arg.c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "fuzz: no corpus given\n");
        return 2;
    }

    const char* findings = std::getenv("VELMO_FUZZ_FINDINGS");
    const fs::path kept = fs::absolute(findings && *findings ? fs::path(findings) : fs::current_path()) /
                          ("fuzz-finding-" + std::to_string(getpid()));
    std::snprintf(gFindingPath, sizeof gFindingPath, "%s", kept.c_str());
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(KeepCurrentInput);
    std::signal(SIGABRT, OnSignal);
    std::signal(SIGALRM, OnSignal);

    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    std::vector<Input> corpus;
    std::size_t largest = 0;
    for (const fs::path& file : files) {
        corpus.push_back(ReadFile(file));
        largest = std::max(largest, corpus.back().size());
        Run(corpus.back(), timeout);
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    Mutator mutator(seed, corpus, std::move(dictionary), std::max<std::size_t>(2 * largest, 4096));
    std::uint64_t runs = 0;
    while (Clock::now() < end) {
        const Input input = mutator.Next();
        Run(input, timeout);
        ++runs;
    }
    std::printf("fuzz: %zu corpus inputs and %llu mutations (seed %llu), no finding\n", corpus.size(),
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed));
    return 0;
}
