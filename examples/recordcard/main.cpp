// The record-card example: the student register, one record at a time, under a navigator.
#include "app/sampleregister.h"
#include "examples/recordcard/CardForm.h"
#include "platform/ui/dialogs.h"

#include <exception>

int main() {
    using namespace velmo;
    Application->Initialize();
    try {
        EnsureStudentRegister(kStudentRegisterFile);
        Application->CreateForm<TCardForm>();
    } catch (const std::exception& error) {
        // Nothing to show yet but the reason the program cannot start.
        Application->ShowException(error);
        return 1;
    }
    Application->Run();
    return 0;
}
