// The record-card example's form, `CardForm`: one student of the register at a time. A navigator across
// the top moves through the records and inserts, edits, deletes, posts and cancels; below it a card shows
// the student's name as its heading and one labelled edit per field, in field order, which is also the
// order Tab and Enter walk. Everything it shows and does comes from the components its stored
// description (CardForm.json, built into the program) creates and wires; the form's own code is the
// loading of that description and one value handler, which lets the sex box show what a code means.
#pragma once

#include "data/UVelmoDataSet.h"
#include "navigator/navigator.h"
#include "platform/ui/forms.h"

namespace velmo {

class TCardForm : public TForm {
    VELMO_CLASS(TCardForm, TForm)

public:
    // Builds the form from its description; the dataset opens the student register while it loads: the
    // stored one, or the store `accessName` names (app/commandline.h) when it is not empty.
    explicit TCardForm(TComponent* owner, const String& accessName = String());

    // The form's components, set once the description is read (owned by the form). The field controls
    // are found by name (FindComponent).
    TVelmoDataSet* VelmoDataSet1 = nullptr;
    TVelmoDataSource* VelmoDataSource1 = nullptr;
    TVelmoDBNavigator* VelmoDBNavigator1 = nullptr;

    // The sex box (its OnBeforeSetData) lists and shows "0 - 男" and "1 - 女", and the field keeps the
    // one-character code: a text with " - " is stored up to it, any other text as it is.
    void SexComboBoxBeforeSetData(TComponent* sender, String oldValue, String& newValue);
};

} // namespace velmo
