// The web record-card example: the student register in a browser, one student at a time.
//
//     velmowebcard [--listen ADDRESS] [--port N] [ACCESS-NAME]
//
// ACCESS-NAME and --help as for the desktop card (app/commandline.h). The pages are served at ADDRESS
// (127.0.0.1 unless told otherwise, so only this machine reaches them) on port N (8080; 0 takes any free
// port). The program prints the pages' address on its first line and serves until it is interrupted.
#include "app/commandline.h"
#include "app/sampleregister.h"
#include "examples/webcard/WebCardForm.h"
#include "platform/web/webserver.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) { gStopRequested = 1; }

constexpr char kAbout[] =
    "The web record-card example: a student register in a browser, one student at a time.\n"
    "Options: --listen ADDRESS (default 127.0.0.1), --port N (default 8080; 0: any free port).";

} // namespace

int main(int argc, char** argv) {
    using namespace velmo;
    std::string host = "127.0.0.1";
    int port = 8080;
    // The web options are taken out here; what is left is the desktop programs' command line.
    std::vector<const char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--listen" || arg == "--port") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--listen") {
                host = value;
                continue;
            }
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
                std::cerr << "velmowebcard: --port takes a number from 0 to 65535, not '" << value << "'.\n";
                return 2;
            }
            port = static_cast<int>(number);
            continue;
        }
        rest.push_back(argv[i]);
    }
    const TCommandLine line = ReadCommandLine(static_cast<int>(rest.size()), rest.data());
    if (line.Action != TCommandLine::TAction::Run) return AnswerCommandLine(line, "velmowebcard", kAbout);
    try {
        EnsureStudentRegister(line.AccessName);
        // One form now, so that a register that cannot be opened stops the program here.
        { TWebCardForm probe(nullptr, line.AccessName); }
        TWebApplication application([&line] { return std::make_unique<TWebCardForm>(nullptr, line.AccessName); });
        TWebServer server(application, host, port);
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
        std::signal(SIGPIPE, SIG_IGN);
        std::cout << "Serving the student register at " << server.Address() << std::endl;
        server.Run([] { return gStopRequested != 0; });
    } catch (const std::exception& error) {
        std::cerr << "velmowebcard: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
