/*
 * Shows a dataset field in a web edit and a web label, and hands the edit's text back through
 * Collect. RefreshForControls is the one refresh both have, and it asks the link just two things:
 * whether it is linked and whether there are records. Neither control locks key fields, handles
 * key presses or notes what it showed.
 */
#include "controls/dbweb.h"

#include "controls/fieldrules.h"

namespace velmo {

VELMO_DEFINE_CLASS(TVelmoDBWebEdit, TWebEdit) {
    c.Property("AutoCreateLabel", &TVelmoDBWebEdit::AutoCreateLabel, &TVelmoDBWebEdit::SetAutoCreateLabel);
    c.Property("DataSource", &TVelmoDBWebEdit::DataSource, &TVelmoDBWebEdit::SetDataSource);
    c.Property("DataField", &TVelmoDBWebEdit::DataField, &TVelmoDBWebEdit::SetDataField);
    c.Event("OnBeforeSetData", &TVelmoDBWebEdit::OnBeforeSetData);
    c.Event("OnAfterSetData", &TVelmoDBWebEdit::OnAfterSetData);
    c.Event("OnBeforeGetData", &TVelmoDBWebEdit::OnBeforeGetData);
    c.Event("OnAfterGetData", &TVelmoDBWebEdit::OnAfterGetData);
}

VELMO_DEFINE_CLASS(TVelmoDBWebText, TWebLabel) {
    c.Property("DataSource", &TVelmoDBWebText::DataSource, &TVelmoDBWebText::SetDataSource);
    c.Property("DataField", &TVelmoDBWebText::DataField, &TVelmoDBWebText::SetDataField);
}

// --- TVelmoDBWebEdit --------------------------------------------------------------------------------------

TVelmoDBWebEdit::TVelmoDBWebEdit(TComponent* owner) : TWebEdit(owner) { SetText(""); }

TVelmoDBWebEdit::~TVelmoDBWebEdit() { BeginDestroy(); }

// The name must reach the link before CanFill and the read, which both use it. If CanFill refuses,
// the text of the former field stays until a refresh replaces it.
void TVelmoDBWebEdit::SetDataField(const TVelmoDbControlFieldStr& value) {
    link_.SetDataField(value);
    if (link_.CanFill()) SetText(TTextKind<String>::Get(link_.Engine(), link_.DataField()));
}

void TVelmoDBWebEdit::Notification(TComponent* component, TOperation operation) {
    TWebEdit::Notification(component, operation);
    if (operation == opRemove) link_.RemovalOf(component);
}

void TVelmoDBWebEdit::RefreshForControls() {
    // An unlinked edit keeps its text; a linked one without records is blanked.
    if (!link_.Linked()) return;
    if (HasRecords(link_))
        ShowFieldValue<String>(*this, link_, Events(), [this](const String& v) { SetText(v); });
    else
        SetText("");
}

void TVelmoDBWebEdit::Collect(TCollectPass pass) {
    // Passes on the text as it stands in the edit, with the same events that ShowFieldValue gets.
    CollectFieldValue<String>(*this, link_, Events(), pass, Text());
}

// --- TVelmoDBWebText --------------------------------------------------------------------------------------

TVelmoDBWebText::~TVelmoDBWebText() { BeginDestroy(); }

void TVelmoDBWebText::Notification(TComponent* component, TOperation operation) {
    TWebLabel::Notification(component, operation);
    if (operation == opRemove) link_.RemovalOf(component);
}

void TVelmoDBWebText::RefreshForControls() {
    if (!link_.Linked()) return;
    // The label reads the field directly and has no value events; without records its component
    // name stands in as the caption.
    if (HasRecords(link_))
        SetCaption(TTextKind<String>::Get(link_.Engine(), link_.DataField()));
    else
        SetCaption(Name());
}

} // namespace velmo
