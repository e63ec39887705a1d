// A small form for the end-to-end tests: an edit and a label under it that shows the edit's text as it
// changes. Every change prints "text: <the edit's text>" on standard output, so a test sees each character
// arrive; Enter writes the text (UTF-8, then a newline) to the file named by the first argument, and so
// does closing the form (Escape, or the window system). Exits 0 after a normal close.
#include "platform/core/ansi.h"
#include "platform/ui/forms.h"
#include "platform/ui/widectrls.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace velmo;

std::string g_outputPath;

class TE2EForm : public TForm {
public:
    explicit TE2EForm(TComponent* owner) : TForm(owner) {
        SetCaption("Velmo E2E Form");
        SetBounds(100, 100, 420, 120);
        Font()->SetHeight(-16);
        edit_ = new TEditW(this);
        edit_->SetParent(this);
        edit_->SetBounds(10, 10, 400, 30);
        label_ = new TLabelW(this);
        label_->SetParent(this);
        label_->SetBounds(10, 60, 400, 30);
        edit_->OnChange = [this](TObject*) {
            label_->SetWideCaption(edit_->WideText());
            std::printf("text: %s\n", WideToUtf8(edit_->WideText()).c_str());
            std::fflush(stdout);
        };
        edit_->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
            if (key == VK_RETURN) {
                Save();
                key = 0;
            } else if (key == VK_ESCAPE) {
                key = 0;
                Close();
            }
        };
        OnClose = [this](TObject*, TCloseAction&) { Save(); };
        SetActiveControl(edit_);
    }

private:
    void Save() const {
        std::ofstream out(g_outputPath, std::ios::binary | std::ios::trunc);
        out << WideToUtf8(edit_->WideText()) << '\n';
    }

    TEditW* edit_ = nullptr;
    TLabelW* label_ = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }
    g_outputPath = argv[1];
    Application->Initialize();
    Application->SetTitle("Velmo E2E Form");
    Application->CreateForm<TE2EForm>();
    Application->Run();
    return 0;
}
