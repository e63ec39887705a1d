// The record-card example's form, `CardForm`: one student of the register at a time. A navigator across
// the top moves through the records and inserts, edits, deletes, posts and cancels; below it a card shows
// the student's name as its heading and one labelled edit per field, in field order, which is also the
// order Tab and Enter walk. Everything it shows and does comes from the components its stored
// description (CardForm.json, built into the program) creates and wires; the form has no code of its own
// beyond loading that description.
#pragma once

#include "data/UVelmoDataSet.h"
#include "navigator/navigator.h"
#include "platform/ui/forms.h"

namespace velmo {

class TCardForm : public TForm {
    VELMO_CLASS(TCardForm, TForm)

public:
    // Builds the form from its description; the dataset opens the student register while it loads.
    explicit TCardForm(TComponent* owner);

    // The form's components, set once the description is read (owned by the form). The field controls
    // are found by name (FindComponent).
    TVelmoDataSet* VelmoDataSet1 = nullptr;
    TVelmoDataSource* VelmoDataSource1 = nullptr;
    TVelmoDBNavigator* VelmoDBNavigator1 = nullptr;
};

} // namespace velmo
