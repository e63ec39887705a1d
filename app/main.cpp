// The demo program: the student register in the suite's components.
#include "app/Unit1.h"
#include "app/studentprogram.h"

int main(int argc, char** argv) {
    return velmo::RunStudentProgram<velmo::TForm1>(
        argc, argv, "velmodemo", "The demo: a student register in a grid of ten rows under a navigator.");
}
