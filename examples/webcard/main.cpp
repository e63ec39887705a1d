// The web record-card example: the student register in a browser, one student at a time.
//
//     velmowebcard [--listen ADDRESS [--allow-remote]] [--port N] [--allow-host NAME]... [--max-sessions N]
//                  [ACCESS-NAME]
//
// ACCESS-NAME and --help as for the desktop card (app/commandline.h). The pages are served at ADDRESS
// (127.0.0.1 unless told otherwise, so only this machine reaches them) on port N (8080; 0 takes any free
// port). The program prints the pages' address, with its key, on its first line and serves until it is
// interrupted.
//
// An ADDRESS other machines reach is served only with --allow-remote, and the program then warns that the
// pages travel without TLS. --allow-host names a name the browser uses for the server besides the
// loopback ones (a proxy's, "card.example.org"; a LAN name with its port): other names are refused.
// --max-sessions bounds the browser sessions open at once, each with its own connection to the register:
// 200 for a record file, 40 for a register on a server (below a PostgreSQL server's 100 connections,
// leaving room for the desktops).
#include "app/commandline.h"
#include "app/sampleregister.h"
#include "engine/storeaddress.h"
#include "examples/webcard/WebCardForm.h"
#include "platform/web/webserver.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) { gStopRequested = 1; }

constexpr char kAbout[] =
    "The web record-card example: a student register in a browser, one student at a time.\n"
    "Options: --listen ADDRESS (default 127.0.0.1; another machine's reach needs --allow-remote),\n"
    "         --port N (default 8080; 0: any free port), --allow-host NAME (a name a proxy serves it by),\n"
    "         --max-sessions N (default 200, or 40 for a register on a server).";

constexpr std::size_t kFileSessions = 200;
constexpr std::size_t kServerSessions = 40;

struct TWebOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    bool allowRemote = false;
    std::vector<std::string> names;
    std::size_t maxSessions = 0; // 0: by the kind of store
};

// A number from `low` to `high`, or nothing.
std::optional<long> Number(const std::string& text, long low, long high) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < low || number > high) return std::nullopt;
    return number;
}

bool IsServerRegister(const velmo::String& accessName) {
    velmo::TStoreAddress address;
    return velmo::ParseAccessName(accessName, &address).ok() &&
           std::holds_alternative<velmo::TRegisterAddress>(address);
}

} // namespace

int main(int argc, char** argv) {
    using namespace velmo;
    TWebOptions options;
    // The web options are taken out here; what is left is the desktop programs' command line.
    std::vector<const char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--allow-remote") {
            options.allowRemote = true;
            continue;
        }
        if (arg != "--listen" && arg != "--port" && arg != "--allow-host" && arg != "--max-sessions") {
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "velmowebcard: " << arg << " needs a value.\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--listen") {
            options.host = value;
        } else if (arg == "--allow-host") {
            options.names.push_back(value);
        } else if (arg == "--port") {
            const auto port = Number(value, 0, 65535);
            if (!port) {
                std::cerr << "velmowebcard: --port takes a number from 0 to 65535, not '" << value << "'.\n";
                return 2;
            }
            options.port = static_cast<int>(*port);
        } else {
            const auto sessions = Number(value, 1, 10000);
            if (!sessions) {
                std::cerr << "velmowebcard: --max-sessions takes a number from 1 to 10000, not '" << value << "'.\n";
                return 2;
            }
            options.maxSessions = static_cast<std::size_t>(*sessions);
        }
    }
    const TCommandLine line = ReadCommandLine(static_cast<int>(rest.size()), rest.data());
    if (line.Action != TCommandLine::TAction::Run) return AnswerCommandLine(line, "velmowebcard", kAbout);
    if (!IsLoopbackAddress(options.host) && !options.allowRemote) {
        std::cerr << "velmowebcard: " << options.host
                  << " is reached from other machines; add --allow-remote to serve them (without TLS).\n";
        return 2;
    }
    try {
        EnsureStudentRegister(line.AccessName);
        // One form now, so that a register that cannot be opened stops the program here.
        { TWebCardForm probe(nullptr, line.AccessName); }
        TWebLimits limits;
        limits.MaxSessions = options.maxSessions     ? options.maxSessions
                             : IsServerRegister(line.AccessName) ? kServerSessions
                                                                 : kFileSessions;
        TWebApplication application([&line] { return std::make_unique<TWebCardForm>(nullptr, line.AccessName); },
                                    limits);
        TWebServer server(application, options.host, options.port, options.names);
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
        std::signal(SIGPIPE, SIG_IGN);
        std::cout << "Serving the student register at " << server.Address() << std::endl;
        if (!IsLoopbackAddress(options.host))
            std::cerr << "velmowebcard: warning: serving other machines without TLS: the key, the session and every "
                         "page cross the network in the clear. Put a TLS proxy in front.\n";
        server.Run([] { return gStopRequested != 0; });
    } catch (const std::exception& error) {
        std::cerr << "velmowebcard: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
