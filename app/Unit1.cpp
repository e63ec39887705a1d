/*
 * Builds the demo's main form by registering component classes, reading the stored description,
 * then looking up by name what it created.
 */
#include "app/Unit1.h"

#include "app/Unit1_form.h"
#include "app/commandline.h"
#include "grid/registration.h"
#include "navigator/registration.h"
#include "platform/streaming/formstream.h"

namespace velmo {

VELMO_DEFINE_CLASS(TForm1, TForm) {}

TForm1::TForm1(TComponent* owner, const String& accessName) : TForm(owner) {
    // Registration comes before ReadForm, which creates components of these classes.
    RegisterDataClasses();
    RegisterGrid();
    RegisterNavigator();
    RegisterClass(TForm1::StaticClass());
    ReadForm(*this, WithAccessName(kUnit1Description, "VelmoDataSet1", accessName));
    // static_cast checks nothing, so each class here must match the description.
    VelmoDBGrid1 = static_cast<TVelmoDBGrid*>(FindComponent("VelmoDBGrid1"));
    VelmoDBNavigator1 = static_cast<TVelmoDBNavigator*>(FindComponent("VelmoDBNavigator1"));
    VelmoDataSet1 = static_cast<TVelmoDataSet*>(FindComponent("VelmoDataSet1"));
    VelmoDataSource1 = static_cast<TVelmoDataSource*>(FindComponent("VelmoDataSource1"));
}

} // namespace velmo
