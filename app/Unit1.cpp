#include "app/Unit1.h"

#include "app/Unit1_form.h"
#include "platform/streaming/formstream.h"

namespace velmo {

VELMO_DEFINE_CLASS(TForm1, TForm) {}

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    RegisterDataClasses();
    RegisterClass(TForm1::StaticClass());
    ReadForm(*this, kUnit1Description);
    VelmoDataSet1 = static_cast<TVelmoDataSet*>(FindComponent("VelmoDataSet1"));
    VelmoDataSource1 = static_cast<TVelmoDataSource*>(FindComponent("VelmoDataSource1"));
}

} // namespace velmo
