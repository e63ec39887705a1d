// A program on the installed suite: a form read from its description (PeopleForm.json) shows a small
// record file, people.XDB in the current folder, in two edits: the first person when it opens. The file
// is made when it is missing. `people --print` prints what the edits show and ends instead of opening the
// window.
#include "controls/dbansi.h"
#include "controls/registration.h"
#include "data/dataset.h"
#include "fieldseditor/registration.h"
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/forms.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace velmo;

namespace {

// The record file: two fields, three people. A dataset creates the file from its field definitions when
// it opens one that does not exist.
void EnsurePeopleFile(const char* fileName) {
    if (std::filesystem::exists(fileName)) return;
    TVelmoDataSet people(nullptr);
    people.SetAccessUser("example");
    people.SetAccessFile(fileName);
    // Id: four characters, the key; Name: thirty, may be empty (AddFieldDef in data/dataset.h).
    people.AddFieldDef("Id", 4, true, false, false, false, nullptr, "", "", "");
    people.AddFieldDef("Name", 30, false, true, false, false, nullptr, "", "", "");
    people.SetActive(true);
    for (const auto& [id, name] :
         {std::pair{"1001", "Ada Lovelace"}, {"1002", "Alan Turing"}, {"1003", "Grace Hopper"}}) {
        people.InsertRecord();
        people.FieldByName("Id")->SetAsString(id);
        people.FieldByName("Name")->SetAsString(name);
        people.PostRecord();
    }
    people.SetActive(false);
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The form: everything it holds comes from its description, whose "class" is this class's name.
class TPeopleForm : public TForm {
    VELMO_CLASS(TPeopleForm, TForm)

public:
    TPeopleForm(TComponent* owner, const std::string& description) : TForm(owner) {
        // Form descriptions create components by class name: the suite's data and field control classes,
        // and this form's own.
        RegisterFieldControls();
        // A dataset's DefineFields and CallEditor open the fields editor.
        RegisterFieldsEditor();
        RegisterClass(TPeopleForm::StaticClass());
        // The dataset opens people.XDB while the description is read (its "Active": true).
        ReadForm(*this, description);
    }
};

VELMO_DEFINE_CLASS(TPeopleForm, TForm) {}

int main(int argc, char** argv) {
    const bool print = argc == 2 && std::string(argv[1]) == "--print";
    // The window system first, before any control exists.
    Application->Initialize();
    try {
        EnsurePeopleFile("people.XDB");
        auto* form = Application->CreateForm<TPeopleForm>(nullptr, ReadFile(PEOPLE_FORM_FILE));
        if (print) {
            for (const char* name : {"IdEdit", "NameEdit"})
                std::cout << name << ": "
                          << AnsiToUtf8(static_cast<TVelmoDBEdit*>(form->FindComponent(name))->Text())
                          << "\n";
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << "people: " << error.what() << "\n";
        return 1;
    }
    Application->Run();
    return 0;
}
