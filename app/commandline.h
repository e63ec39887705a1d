// The command line of the demo and the record-card example:
//
//     PROGRAM [ACCESS-NAME]        the register to open: a record file's name, or a register on a server
//                                  (postgresql://host/dbname?register=NAME; engine/storeaddress.h)
//     PROGRAM --help               what the program is and takes
//
// Without an argument a program opens the sample student register (kStudentRegisterFile). The name given
// replaces the stored form's AccessFile before the form is read (WithAccessName), so the stored file is
// neither opened nor created when another store is named.
#pragma once

#include "platform/core/types.h"

#include <string>

namespace velmo {

struct TCommandLine {
    enum class TAction { Run, Help, Wrong };
    TAction Action = TAction::Run;
    // The store to open, as a stored form holds it (ANSI text; a file name is mapped by MapDataPath): the
    // argument as given, or the sample register's stored name.
    String AccessName;
    // For Wrong: what is wrong with the command line.
    std::string Message;
};

// Reads argv (argv[0] is the program). More than one argument, or an option other than --help and -h,
// is Wrong.
TCommandLine ReadCommandLine(int argc, const char* const* argv);

// What a program does for a line it does not run: the help (`about`, then the usage) on standard output,
// exit code 0; what is wrong and the usage on standard error, exit code 2.
int AnswerCommandLine(const TCommandLine& line, const char* program, const char* about);

// `description` with its dataset `dataSet`'s AccessFile set to `accessName`; the description itself when
// `accessName` is empty.
std::string WithAccessName(const char* description, const char* dataSet, const String& accessName);

} // namespace velmo
