// Module Unit1: the demo's main form, `Form1`. Everything it shows and does comes from the components its
// stored description (Unit1.json, built into the program) creates and wires; the form has no code of its
// own beyond loading that description.
#pragma once

#include "data/UVelmoDataSet.h"
#include "grid/dbgrid.h"
#include "navigator/navigator.h"
#include "platform/ui/forms.h"

namespace velmo {

class TForm1 : public TForm {
    VELMO_CLASS(TForm1, TForm)

public:
    // Builds the form from its description; the dataset opens the student register while it loads: the
    // stored one, or the store `accessName` names (commandline.h) when it is not empty.
    explicit TForm1(TComponent* owner, const String& accessName = String());

    // The form's components, set once the description is read (owned by the form).
    TVelmoDBGrid* VelmoDBGrid1 = nullptr;
    TVelmoDBNavigator* VelmoDBNavigator1 = nullptr;
    TVelmoDataSet* VelmoDataSet1 = nullptr;
    TVelmoDataSource* VelmoDataSource1 = nullptr;
};

} // namespace velmo
