#include "examples/recordcard/CardForm.h"

#include "controls/registration.h"
#include "examples/recordcard/CardForm_form.h"
#include "navigator/registration.h"
#include "platform/streaming/formstream.h"

namespace velmo {

VELMO_DEFINE_CLASS(TCardForm, TForm) {}

TCardForm::TCardForm(TComponent* owner) : TForm(owner) {
    RegisterFieldControls();
    RegisterNavigator();
    RegisterClass(TCardForm::StaticClass());
    ReadForm(*this, kCardFormDescription);
    VelmoDataSet1 = static_cast<TVelmoDataSet*>(FindComponent("VelmoDataSet1"));
    VelmoDataSource1 = static_cast<TVelmoDataSource*>(FindComponent("VelmoDataSource1"));
    VelmoDBNavigator1 = static_cast<TVelmoDBNavigator*>(FindComponent("VelmoDBNavigator1"));
}

} // namespace velmo
