// Form descriptions: any bytes read into a form give its components, or one EStreamError naming the place
// with nothing of the failed read left on the form. The form is of a class of its own with every class of
// the suite registered; the corpus starts from the demo's, the record card's and the fields editor's
// stored forms, retargeted to that class.
#include "app/sampleregister.h"
#include "controls/registration.h"
#include "data/registration.h"
#include "fieldseditor/registration.h"
#include "fuzz/fuzzscratch.h"
#include "fuzz/fuzztarget.h"
#include "grid/registration.h"
#include "navigator/registration.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/forms.h"
#include "platform/ui/widectrls.h"
#include "platform/web/webctrls.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace velmo {

class TFuzzForm : public TForm {
    VELMO_CLASS(TFuzzForm, TForm)

public:
    explicit TFuzzForm(TComponent* owner) : TForm(owner) {}
};

VELMO_DEFINE_CLASS(TFuzzForm, TForm) {}

} // namespace velmo

using namespace velmo;
using velmo::fuzz::FuzzRequire;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A stored file name may be any text: drive-letter names land in the scratch folder, where the
    // student register that the stored forms' datasets open is made.
    SetDataRoot(velmo::fuzz::ScratchFolder());
    EnsureStudentRegister(kStudentRegisterFile);
    Application->Initialize();
    RegisterWideAndFileClasses();
    RegisterWebClasses();
    RegisterDataClasses();
    RegisterFieldControls();
    RegisterGrid();
    RegisterNavigator();
    RegisterFieldsEditor();
    RegisterClass(TFuzzForm::StaticClass());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string description(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<TFuzzForm> form(new TFuzzForm(nullptr));
    try {
        ReadForm(*form, description);
    } catch (const EStreamError& e) {
        FuzzRequire(std::string(e.what()).size() > 0, "a wrong description says what is wrong");
        FuzzRequire(form->ComponentCount() == 0, "a failed read leaves no component behind");
        FuzzRequire(!form->IsLoading(), "a failed read clears the form's loading mark");
    }
    form.reset();
    Application->ProcessMessages();
    return 0;
}
