/*
 * Builds the card form from its embedded description and cuts a combo box's text back to its code.
 * The classes are registered first because ReadForm creates components by class name, and the
 * members are looked up only after it.
 */
#include "examples/recordcard/CardForm.h"

#include "app/commandline.h"
#include "controls/registration.h"
#include "examples/recordcard/CardForm_form.h"
#include "navigator/registration.h"
#include "platform/streaming/formstream.h"

namespace velmo {

VELMO_DEFINE_CLASS(TCardForm, TForm) {
    c.Handler("SexComboBoxBeforeSetData", &TCardForm::SexComboBoxBeforeSetData);
}

TCardForm::TCardForm(TComponent* owner, const String& accessName) : TForm(owner) {
    RegisterFieldControls();
    RegisterNavigator();
    RegisterClass(TCardForm::StaticClass());
    ReadForm(*this, WithAccessName(kCardFormDescription, "VelmoDataSet1", accessName));
    VelmoDataSet1 = static_cast<TVelmoDataSet*>(FindComponent("VelmoDataSet1"));
    VelmoDataSource1 = static_cast<TVelmoDataSource*>(FindComponent("VelmoDataSource1"));
    VelmoDBNavigator1 = static_cast<TVelmoDBNavigator*>(FindComponent("VelmoDBNavigator1"));
}

void TCardForm::SexComboBoxBeforeSetData(TComponent* /*sender*/, String /*oldValue*/, String& newValue) {
    // In "0 - 男" the first " - " is at index 1, so "0" remains.
    if (const auto dash = newValue.find(" - "); dash != String::npos) newValue.resize(dash);
}

} // namespace velmo
