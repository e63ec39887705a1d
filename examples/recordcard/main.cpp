// The record-card example: the student register, one record at a time, under a navigator.
#include "app/studentprogram.h"
#include "examples/recordcard/CardForm.h"

int main(int argc, char** argv) {
    return velmo::RunStudentProgram<velmo::TCardForm>(
        argc, argv, "velmorecordcard", "The record-card example: a student register one student at a time.");
}
