/*
 * Turns the program's arguments into a decision to run, show help or refuse, and puts the chosen
 * register into the form's description. The parsing step prints nothing and only fills a
 * TCommandLine; printing and the exit code are left to AnswerCommandLine.
 */
#include "app/commandline.h"

#include "app/sampleregister.h"
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"

#include <iostream>

namespace velmo {

TCommandLine ReadCommandLine(int argc, const char* const* argv) {
    TCommandLine line;
    line.AccessName = kStudentRegisterFile;
    // argc counts the program's name too, so 3 means two arguments; "--help" followed by another
    // argument therefore ends here as Wrong.
    if (argc > 2) {
        line.Action = TCommandLine::TAction::Wrong;
        line.Message = "one register only";
        return line;
    }
    if (argc < 2) return line;
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
        line.Action = TCommandLine::TAction::Help;
    } else if (arg.empty() || arg[0] == '-') {
        // An empty name is refused because WithAccessName would read it as "keep the stored name".
        // A file whose name starts with a dash can still be given as ./-x.XDB.
        line.Action = TCommandLine::TAction::Wrong;
        line.Message = arg.empty() ? "an empty register name" : "unknown option \"" + arg + "\"";
    } else {
        // Program arguments are text in the process locale's code page: ANSI text, as the stored form's.
        line.AccessName = arg;
    }
    return line;
}

int AnswerCommandLine(const TCommandLine& line, const char* program, const char* about) {
    const std::string usage =
        std::string("usage: ") + program + " [FILE.XDB | postgresql://[user@]host[:port]/dbname?register=NAME]\n" +
        "Without an argument it opens the sample student register (" + AnsiToUtf8(kStudentRegisterFile) +
        ", under\n$XDG_DATA_HOME/velmodb), created on first start; a record file named here is created\n"
        "with the sample register too when it is missing. A register on a server must exist (xdbtool copy\n"
        "puts one there); its password comes from PGPASSWORD, ~/.pgpass or a service file.\n";
    if (line.Action == TCommandLine::TAction::Help) {
        std::cout << about << "\n" << usage;
        return 0;
    }
    std::cerr << program << ": " << line.Message << "\n" << usage;
    return 2;
}

std::string WithAccessName(const char* description, const char* dataSet, const String& accessName) {
    if (accessName.empty()) return description;
    // The name is held as ANSI text, hence the conversion before it goes into the description.
    return WithStoredString(description, dataSet, "AccessFile", AnsiToUtf8(accessName));
}

} // namespace velmo
