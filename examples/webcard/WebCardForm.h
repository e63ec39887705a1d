// The web record-card example's form, `WebCardForm`: the desktop record card (examples/recordcard) as a
// web page. A row of buttons (First, Prior, Next, Last, Insert, Edit, Delete, Post, Cancel) moves through
// the register and changes it; below it the student's name as the heading and one labelled web edit per
// field. Each browser session has a form of its own, and so its own dataset on the register.
//
// The buttons are enabled by the navigator's button-state rule. What the page adds for a person in a
// browser, where the web field controls keep their own rules:
//   - the edits are read-only in "Browse" (a page cannot start an edit by a key press as a desktop edit
//     does; Edit does) and the key field 學號 is read-only in "Edit" (a post never rewrites it);
//   - Insert empties the edits and the heading (the web controls show the current record also while a
//     new one is inserted), so that the new student is typed into empty fields;
//   - what the page shows (ShownState) is the record state, the record's number and its values, so that a
//     post from a page that showed another record, or this one before it changed, changes nothing.
#pragma once

#include "data/UVelmoDataSet.h"
#include "platform/web/webform.h"

namespace velmo {

class TWebCardForm : public TWebForm {
    VELMO_CLASS(TWebCardForm, TWebForm)

public:
    // Builds the form from its description; the dataset opens the student register while it loads: the
    // stored one, or the store `accessName` names (app/commandline.h) when it is not empty.
    explicit TWebCardForm(TComponent* owner, const String& accessName = String());

    // The form's components, set once the description is read (owned by the form).
    TVelmoDataSet* VelmoDataSet1 = nullptr;
    TVelmoDataSource* VelmoDataSource1 = nullptr;

    // Every button's OnClick: the button's record operation on the engine.
    void NavButtonClick(TObject* sender);

    std::string ShownState() const override;

protected:
    void BeforeRender() override;
};

} // namespace velmo
