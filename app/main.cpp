// The demo program: the student register in the suite's components.
#include <exception>

#include "app/Unit1.h"
#include "app/sampleregister.h"
#include "platform/ui/dialogs.h"

int main() {
    using namespace velmo;
    Application->Initialize();
    try {
        EnsureStudentRegister(kStudentRegisterFile);
        Application->CreateForm<TForm1>();
    } catch (const std::exception& error) {
        // Nothing to show yet but the reason the program cannot start.
        Application->ShowException(error);
        return 1;
    }
    Application->Run();
    return 0;
}
