/*
 * Shows a dataset field as UTF-16 text in an edit and a label, and hands the edit's text back
 * through Collect without a detour over ANSI. The edit settles its key lock at each refresh,
 * before it looks at the link, and afterwards notes the text it holds. The label has no lock and
 * no events.
 */
#include "controls/dbwide.h"

#include "controls/fieldrules.h"

namespace velmo {

VELMO_DEFINE_CLASS(TVelmoDBWEdit, TEditW) {
    c.Property("DataSource", &TVelmoDBWEdit::DataSource, &TVelmoDBWEdit::SetDataSource);
    c.Property("DataField", &TVelmoDBWEdit::DataField, &TVelmoDBWEdit::SetDataField);
    c.Event("OnBeforeSetData", &TVelmoDBWEdit::OnBeforeSetData);
    c.Event("OnAfterSetData", &TVelmoDBWEdit::OnAfterSetData);
    c.Event("OnBeforeGetData", &TVelmoDBWEdit::OnBeforeGetData);
    c.Event("OnAfterGetData", &TVelmoDBWEdit::OnAfterGetData);
}

VELMO_DEFINE_CLASS(TVelmoDBWText, TLabelW) {
    c.Property("DataSource", &TVelmoDBWText::DataSource, &TVelmoDBWText::SetDataSource);
    c.Property("DataField", &TVelmoDBWText::DataField, &TVelmoDBWText::SetDataField);
}

namespace {

// Tests nothing itself, so each caller first asks CanFill, HasRecords or EngineOpen.
WideString FieldText(const TFieldLink& link) {
    return TTextKind<WideString>::Get(link.Engine(), link.DataField());
}

} // namespace

// --- TVelmoDBWEdit ----------------------------------------------------------------------------------------

TVelmoDBWEdit::TVelmoDBWEdit(TComponent* owner) : TEditW(owner) {
    SetWideText(u"");
    SetImeName("");
}

TVelmoDBWEdit::~TVelmoDBWEdit() { BeginDestroy(); }

// The value is read as UTF-16 (not as ANSI text converted), so every character shows in any code page.
void TVelmoDBWEdit::SetDataField(const TVelmoDbControlFieldStr& value) {
    link_.SetDataField(value);
    if (link_.CanFill()) SetWideText(FieldText(link_));
    // Comes last because the lock depends on the field just set.
    FollowKeyLock();
}

void TVelmoDBWEdit::Notification(TComponent* component, TOperation operation) {
    TEditW::Notification(component, operation);
    // Only the link reacts to the removal; the field name is not cleared here.
    if (operation == opRemove) link_.RemovalOf(component);
}

void TVelmoDBWEdit::KeyPress(char16_t& key) {
    // Guards the use of link_ below in case the base class call ends this control's life.
    const std::weak_ptr<const void> alive = AliveToken();
    TEditW::KeyPress(key);
    if (alive.expired()) return;
    if (key == 13) {
        FocusNextControl(*this); // and Enter goes on to the edit's own handling
        return;
    }
    // Reached for keys other than Enter, so Enter alone does not put the record into edit.
    link_.EditOnKeyPress();
}

void TVelmoDBWEdit::ShowValue() {
    ShowFieldValue<WideString>(*this, link_, Events(), [this](const WideString& v) { SetWideText(v); });
}

void TVelmoDBWEdit::RefreshForControls() {
    FollowKeyLock();
    if (!link_.Linked()) return;
    if (!InInsert(link_) && HasRecords(link_))
        ShowValue();
    else
        SetWideText(u"");
    link_.NoteShown(WideText());
}

void TVelmoDBWEdit::RefreshForFieldControls() {
    FollowKeyLock();
    if (!link_.Linked()) return;
    // Asks for an open dataset but not for records, so an open one without records still goes
    // through ShowValue.
    if (!InInsert(link_) && EngineOpen(link_))
        ShowValue();
    else
        SetWideText(u"");
    link_.NoteShown(WideText());
}

void TVelmoDBWEdit::Collect(TCollectPass pass) {
    CollectFieldValue<WideString>(*this, link_, Events(), pass, WideText());
}

// --- TVelmoDBWText ----------------------------------------------------------------------------------------

TVelmoDBWText::~TVelmoDBWText() { BeginDestroy(); }

void TVelmoDBWText::Notification(TComponent* component, TOperation operation) {
    TLabelW::Notification(component, operation);
    if (operation == opRemove) link_.RemovalOf(component);
}

void TVelmoDBWText::RefreshForControls() {
    if (!link_.Linked()) return;
    // The order decides the text: an insert gives a blank even when there are no records, and only
    // then does the component name, converted from ANSI, stand in.
    if (InInsert(link_))
        SetWideText(u"");
    else if (!HasRecords(link_))
        SetWideText(AnsiToWide(Name()));
    else
        SetWideText(FieldText(link_));
}

void TVelmoDBWText::RefreshForFieldControls() {
    if (!link_.Linked()) return;
    // Unlike the ANSI label, this one blanks for an insert here as well.
    if (InInsert(link_))
        SetWideText(u"");
    else if (!EngineOpen(link_))
        SetWideText(AnsiToWide(Name()));
    else
        SetWideText(FieldText(link_));
}

} // namespace velmo
