// The start of the demo and the record-card example, which differ only in their form: the command line
// (commandline.h), the sample register made when it is missing, the form on the register named, the
// event loop.
#pragma once

#include "app/commandline.h"
#include "app/sampleregister.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"

#include <exception>

namespace velmo {

// F is built as F(owner, accessName). Answers the program's exit code.
template <class F> int RunStudentProgram(int argc, const char* const* argv, const char* program, const char* about) {
    const TCommandLine line = ReadCommandLine(argc, argv);
    if (line.Action != TCommandLine::TAction::Run) return AnswerCommandLine(line, program, about);
    Application->Initialize();
    try {
        EnsureStudentRegister(line.AccessName);
        Application->CreateForm<F>(nullptr, line.AccessName);
    } catch (const std::exception& error) {
        // Nothing to show yet but the reason the program cannot start.
        Application->ShowException(error);
        return 1;
    }
    Application->Run();
    return 0;
}

} // namespace velmo
