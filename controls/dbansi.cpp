/*
 * Moves a dataset field's ANSI text into a masked edit, a combo box or a label, and back out of
 * the first two through Collect. Each control asks its link_ for the field name and the record
 * state. In the edit and the combo box a refresh settles the key lock first, then the text, and
 * last reports the text to the link.
 */
#include "controls/dbansi.h"

#include "controls/fieldrules.h"

namespace velmo {

VELMO_DEFINE_CLASS(TVelmoDBEdit, TMaskEdit) {
    c.Property("DataSource", &TVelmoDBEdit::DataSource, &TVelmoDBEdit::SetDataSource);
    c.Property("DataField", &TVelmoDBEdit::DataField, &TVelmoDBEdit::SetDataField);
    c.Event("OnBeforeSetData", &TVelmoDBEdit::OnBeforeSetData);
    c.Event("OnAfterSetData", &TVelmoDBEdit::OnAfterSetData);
    c.Event("OnBeforeGetData", &TVelmoDBEdit::OnBeforeGetData);
    c.Event("OnAfterGetData", &TVelmoDBEdit::OnAfterGetData);
}

VELMO_DEFINE_CLASS(TVelmoDBComboBox, TComboBox) {
    c.Property("DataSource", &TVelmoDBComboBox::DataSource, &TVelmoDBComboBox::SetDataSource);
    c.Property("DataField", &TVelmoDBComboBox::DataField, &TVelmoDBComboBox::SetDataField);
    c.Event("OnBeforeSetData", &TVelmoDBComboBox::OnBeforeSetData);
    c.Event("OnAfterSetData", &TVelmoDBComboBox::OnAfterSetData);
    c.Event("OnBeforeGetData", &TVelmoDBComboBox::OnBeforeGetData);
    c.Event("OnAfterGetData", &TVelmoDBComboBox::OnAfterGetData);
}

VELMO_DEFINE_CLASS(TVelmoDBText, TLabel) {
    c.Property("DataSource", &TVelmoDBText::DataSource, &TVelmoDBText::SetDataSource);
    c.Property("DataField", &TVelmoDBText::DataField, &TVelmoDBText::SetDataField);
}

// --- TVelmoDBEdit -----------------------------------------------------------------------------------------

TVelmoDBEdit::TVelmoDBEdit(TComponent* owner) : TMaskEdit(owner) {
    SetText("");
    SetImeName("");
}

// The data source hears of the control's end while the control is whole.
TVelmoDBEdit::~TVelmoDBEdit() { BeginDestroy(); }

// The link takes the name first because CanFill, the read and the lock all work from it. When
// CanFill says no, the old text stays. This fill passes no value events and notes nothing as
// shown.
void TVelmoDBEdit::SetDataField(const TVelmoDbControlFieldStr& value) {
    link_.SetDataField(value);
    if (link_.CanFill()) SetText(TTextKind<String>::Get(link_.Engine(), link_.DataField()));
    FollowKeyLock();
}

void TVelmoDBEdit::Notification(TComponent* component, TOperation operation) {
    TMaskEdit::Notification(component, operation);
    // RemovalOf runs for removals only, and its result tells whether to clear the name. The
    // clearing goes to the link, not to this class's SetDataField, so the text stays.
    if (operation == opRemove && link_.RemovalOf(component)) link_.SetDataField("");
}

void TVelmoDBEdit::KeyPress(char16_t& key) {
    // The base class may run code that destroys this control. The token outlives it on the stack,
    // so link_ is not touched afterwards.
    const std::weak_ptr<const void> alive = AliveToken();
    TMaskEdit::KeyPress(key);
    if (alive.expired()) return;
    if (key == 13) {
        FocusNextControl(*this);
        key = 0; // Enter goes no further
        return;
    }
    link_.EditOnKeyPress();
}

void TVelmoDBEdit::ShowValue() {
    ShowFieldValue<String>(*this, link_, Events(), [this](const String& v) { SetText(v); });
}

void TVelmoDBEdit::RefreshForControls() {
    // Runs ahead of the Linked test, so a control without a link has its lock settled too.
    FollowKeyLock();
    if (!link_.Linked()) return;
    if (!InInsert(link_) && HasRecords(link_))
        ShowValue();
    else
        SetText("");
    // Reads the text back from the control, so the link notes what the edit really holds, blank
    // included.
    link_.NoteShown(WideText());
}

// Has no insert test, unlike RefreshForControls: with an open dataset that has records, a record
// being inserted shows its field value.
void TVelmoDBEdit::RefreshForFieldControls() {
    FollowKeyLock();
    if (!link_.Linked()) return;
    if (EngineOpen(link_) && HasRecords(link_))
        ShowValue();
    else
        SetText("");
    link_.NoteShown(WideText());
}

void TVelmoDBEdit::Collect(TCollectPass pass) {
    CollectFieldValue<String>(*this, link_, Events(), pass, Text());
}

// --- TVelmoDBComboBox -------------------------------------------------------------------------------------

TVelmoDBComboBox::TVelmoDBComboBox(TComponent* owner) : TComboBox(owner) {
    SetText("");
    SetImeName("");
}

// The call belongs in this body: once the base destructor runs, link_ is gone and virtual calls no
// longer reach this class.
TVelmoDBComboBox::~TVelmoDBComboBox() { BeginDestroy(); }

void TVelmoDBComboBox::SetDataField(const TVelmoDbControlFieldStr& value) {
    link_.SetDataField(value);
    // Sets the plain text without looking for a matching item, as ShowValue does.
    if (link_.CanFill()) SetText(TTextKind<String>::Get(link_.Engine(), link_.DataField()));
    FollowKeyLock();
}

void TVelmoDBComboBox::Notification(TComponent* component, TOperation operation) {
    TComboBox::Notification(component, operation);
    if (operation == opRemove && link_.RemovalOf(component)) link_.SetDataField("");
}

void TVelmoDBComboBox::KeyPress(char16_t& key) {
    const std::weak_ptr<const void> alive = AliveToken();
    TComboBox::KeyPress(key);
    if (alive.expired()) return;
    if (key == 13) {
        FocusNextControl(*this);
        key = 0;
        return;
    }
    link_.EditOnKeyPress();
}

void TVelmoDBComboBox::ShowValue() {
    ShowFieldValue<String>(*this, link_, Events(), [this](const String& value) {
        // The first match in list order wins. With items "Aachen", "Berlin", "Bern" and the value
        // "Ber", index 0 misses and index 1 is selected, so the box shows "Berlin"; the value
        // "Bern" selects index 2.
        for (int i = 0; i < Items()->Count(); ++i) {
            // Without the empty test, an empty value would match the first item, since comparing
            // zero characters gives 0.
            if (!value.empty() && Items()->Get(i).compare(0, value.size(), value) == 0) {
                SetItemIndex(i);
                return;
            }
            SetItemIndex(-1);
        }
        // No item stands for the value: it shows as it is, never blank or left from another record,
        // since the collect before a post writes back whatever the box shows.
        SetText(value);
    });
}

void TVelmoDBComboBox::RefreshForControls() {
    FollowKeyLock();
    if (!link_.Linked()) return;
    if (!InInsert(link_) && HasRecords(link_))
        ShowValue();
    else
        SetText("");
    link_.NoteShown(WideText());
}

void TVelmoDBComboBox::RefreshForFieldControls() {
    FollowKeyLock();
    if (!link_.Linked()) return;
    // A record being inserted blanks the box here too, while the edit shows its field.
    if (!InInsert(link_) && EngineOpen(link_) && HasRecords(link_))
        ShowValue();
    else
        SetText("");
    link_.NoteShown(WideText());
}

void TVelmoDBComboBox::Collect(TCollectPass pass) {
    CollectFieldValue<String>(*this, link_, Events(), pass, Text());
}

// --- TVelmoDBText -----------------------------------------------------------------------------------------

TVelmoDBText::~TVelmoDBText() { BeginDestroy(); }

void TVelmoDBText::Notification(TComponent* component, TOperation operation) {
    TLabel::Notification(component, operation);
    // The result is ignored, so the label keeps its field name.
    if (operation == opRemove) link_.RemovalOf(component);
}

void TVelmoDBText::RefreshForControls() {
    if (!link_.Linked()) return;
    // Insert is tested first, so a new record in an empty dataset gives a blank caption, not the
    // component name.
    if (InInsert(link_))
        SetCaption("");
    else if (!HasRecords(link_))
        SetCaption(Name());
    else
        SetCaption(TTextKind<String>::Get(link_.Engine(), link_.DataField()));
}

void TVelmoDBText::RefreshForFieldControls() {
    if (!link_.Linked()) return;
    if (!EngineOpen(link_))
        SetCaption(Name());
    else
        SetCaption(TTextKind<String>::Get(link_.Engine(), link_.DataField()));
}

} // namespace velmo
