/*
 * Connects a web page's buttons and field controls to a dataset engine. The constructor registers
 * the classes the description needs, reads it and then looks up the dataset. One table serves both
 * directions: NavButtonClick finds the operation by the sender's name, and BeforeRender uses the
 * same index to enable or disable the button. ShownState joins what the engine currently holds
 * into one string.
 */
#include "examples/webcard/WebCardForm.h"

#include "app/commandline.h"
#include "controls/dbweb.h"
#include "controls/registration.h"
#include "data/recordstate.h"
#include "examples/webcard/WebCardForm_form.h"
#include "platform/streaming/formstream.h"

#include <array>

namespace velmo {

VELMO_DEFINE_CLASS(TWebCardForm, TWebForm) {
    c.Handler("NavButtonClick", &TWebCardForm::NavButtonClick);
}

namespace {

struct TButtonOperation {
    const char* button; // the button's Name; nullptr where the page has no button (Query)
    Variant (IFileDataSetPtr::*operation)() const;
};

// In the navigator's button order, which NavigatorButtonStates answers in.
constexpr std::array<TButtonOperation, 10> kButtons{{
    {"FirstButton", &IFileDataSetPtr::First},
    {"PriorButton", &IFileDataSetPtr::Prior},
    {"NextButton", &IFileDataSetPtr::Next},
    {"LastButton", &IFileDataSetPtr::Last},
    {"InsertButton", &IFileDataSetPtr::Insert},
    {"EditButton", &IFileDataSetPtr::Edit},
    {"DeleteButton", &IFileDataSetPtr::Delete},
    {nullptr, nullptr},
    {"PostButton", &IFileDataSetPtr::Post},
    {"CancelButton", &IFileDataSetPtr::Cancel},
}};

template <class T, class F>
void ForEachOwned(const TComponent& form, F&& action) {
    for (int i = 0; i < form.ComponentCount(); ++i)
        if (auto* component = dynamic_cast<T*>(form.Components(i))) action(*component);
}

} // namespace

TWebCardForm::TWebCardForm(TComponent* owner, const String& accessName) : TWebForm(owner) {
    RegisterFieldControls();
    RegisterWebClasses();
    RegisterClass(TWebCardForm::StaticClass());
    ReadForm(*this, WithAccessName(kWebCardFormDescription, "VelmoDataSet1", accessName));
    // The static_casts check nothing, so the description must keep these two names on components
    // of these classes.
    VelmoDataSet1 = static_cast<TVelmoDataSet*>(FindComponent("VelmoDataSet1"));
    VelmoDataSource1 = static_cast<TVelmoDataSource*>(FindComponent("VelmoDataSource1"));
}

void TWebCardForm::NavButtonClick(TObject* sender) {
    const String& name = static_cast<TComponent*>(sender)->Name();
    for (const TButtonOperation& entry : kButtons) {
        // The null test must come first: the Query row has no name, and a String cannot be
        // compared with a null pointer.
        if (!entry.button || name != entry.button) continue;
        (VelmoDataSet1->Engine().*entry.operation)();
        if (name == "InsertButton") {
            ForEachOwned<TVelmoDBWebEdit>(*this, [](TVelmoDBWebEdit& edit) { edit.SetText(""); });
            ForEachOwned<TVelmoDBWebText>(*this, [](TVelmoDBWebText& text) { text.SetCaption(""); });
        }
        return;
    }
}

std::string TWebCardForm::ShownState() const {
    const IFileDataSetPtr& engine = VelmoDataSet1->Engine();
    // Fields are apart by a character no value holds.
    std::string shown = engine.GetState().ToString() + '\x1f' + engine.GetRecordNo().ToString();
    const Integer fields = engine.GetFieldCount().ToInteger();
    // With the separator, values 1 and 23 give a different string from 12 and 3; without it both
    // would read 123.
    for (Integer i = 0; i < fields; ++i)
        shown += '\x1f' + engine.GetFieldValue(engine.GetFieldName(Variant(i))).ToString();
    return shown;
}

void TWebCardForm::BeforeRender() {
    const IFileDataSetPtr& engine = VelmoDataSet1->Engine();
    // Without an answer from NavigatorButtonStates the buttons keep the enabled state they had.
    if (const auto states = NavigatorButtonStates(engine)) {
        for (std::size_t i = 0; i < kButtons.size(); ++i) {
            // Index 7 is the buttonless Query row; it stays in the table so that index 8 of the
            // states still reaches PostButton.
            if (!kButtons[i].button) continue;
            if (auto* button = dynamic_cast<TWebButton*>(FindComponent(kButtons[i].button)))
                button->SetEnabled((*states)[i]);
        }
    }
    const String state = engine.GetState().ToString();
    // Inserting opens the edits, key fields included; editing locks the key fields; in any other
    // state the edits are read-only.
    ForEachOwned<TVelmoDBWebEdit>(*this, [&](TVelmoDBWebEdit& edit) {
        if (state == kStateInsert)
            edit.SetReadOnly(false);
        else if (state == kStateEdit)
            edit.SetReadOnly(engine.IsKeyField(edit.DataField()) == true);
        else
            edit.SetReadOnly(true);
    });
}

} // namespace velmo
