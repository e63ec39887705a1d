// The desktop field controls with ANSI text: TVelmoDBEdit (a masked edit), TVelmoDBComboBox and
// TVelmoDBText (a label).
//
// Each shows one field of the current record of the dataset behind its DataSource; the data source fills
// it (RefreshControls, RefreshFieldControls) and the dataset reads the edit and the combo box back before
// a post (the collect passes). On their own the controls do three things: the edit and the combo box
// fill themselves once when DataField is set while the dataset is active; typing into them in "Browse"
// puts the record into "Edit" (unless the field is a key field); Enter moves the focus to the next
// control. The data source's removal notice makes them forget it; the edit and the combo box then also
// clear their DataField.
//
// A post never rewrites the key field of a stored record, so while the edit or the combo box shows one
// (an open dataset in "Browse" or "Edit") it takes no text from the user: typing, deleting, pasting,
// cutting, dropping and choosing another item leave it as it is, while moving, selecting and copying
// still work. A new record's key ("Insert") takes text. The lock follows the record at every refresh
// and is checked again before each key, mouse button or drop reaches the control.
#pragma once

#include "controls/fieldlink.h"
#include "controls/valueevents.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/stdctrls.h"

namespace velmo {

class TVelmoDBEdit : public TMaskEdit {
    VELMO_CLASS(TVelmoDBEdit, TMaskEdit)

public:
    explicit TVelmoDBEdit(TComponent* owner);
    ~TVelmoDBEdit() override;

    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value) { link_.SetDataSource(value, false); }
    const TVelmoDbControlFieldStr& DataField() const { return link_.DataField(); }
    void SetDataField(const TVelmoDbControlFieldStr& value);

    TEditBeforeSetDataEvent OnBeforeSetData;
    TEditAfterSetDataEvent OnAfterSetData;
    TEditBeforeGetDataEvent OnBeforeGetData;
    TEditAfterGetDataEvent OnAfterGetData;

    void Notification(TComponent* component, TOperation operation) override;

    // The rules the data source and the dataset apply to this class.
    void RefreshForControls();
    void RefreshForFieldControls();
    void Collect(TCollectPass pass);

protected:
    void KeyPress(char16_t& key) override;
    void BeforeUserInput() override { FollowKeyLock(); }

private:
    TValueEvents Events() const { return {OnBeforeSetData, OnAfterSetData, OnBeforeGetData, OnAfterGetData}; }
    void ShowValue();

    // Locks the text from the user while it shows the key of a stored record (TFieldLink::ShowsStoredKey).
    void FollowKeyLock() { SetTextLocked(link_.ShowsStoredKey()); }

    TFieldLink link_{*this};
};

class TVelmoDBComboBox : public TComboBox {
    VELMO_CLASS(TVelmoDBComboBox, TComboBox)

public:
    explicit TVelmoDBComboBox(TComponent* owner);
    ~TVelmoDBComboBox() override;

    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value) { link_.SetDataSource(value, false); }
    const TVelmoDbControlFieldStr& DataField() const { return link_.DataField(); }
    void SetDataField(const TVelmoDbControlFieldStr& value);

    TEditBeforeSetDataEvent OnBeforeSetData;
    TEditAfterSetDataEvent OnAfterSetData;
    TEditBeforeGetDataEvent OnBeforeGetData;
    TEditAfterGetDataEvent OnAfterGetData;

    void Notification(TComponent* component, TOperation operation) override;

    void RefreshForControls();
    void RefreshForFieldControls();
    void Collect(TCollectPass pass);

protected:
    void KeyPress(char16_t& key) override;
    void BeforeUserInput() override { FollowKeyLock(); }

private:
    TValueEvents Events() const { return {OnBeforeSetData, OnAfterSetData, OnBeforeGetData, OnAfterGetData}; }
    // Selects the first item that begins with the value; a value no item begins with (an empty one
    // included) shows as it is.
    void ShowValue();
    void FollowKeyLock() { SetTextLocked(link_.ShowsStoredKey()); }

    TFieldLink link_{*this};
};

class TVelmoDBText : public TLabel {
    VELMO_CLASS(TVelmoDBText, TLabel)

public:
    explicit TVelmoDBText(TComponent* owner) : TLabel(owner) {}
    ~TVelmoDBText() override;

    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value) { link_.SetDataSource(value, false); }
    const TVelmoDbControlFieldStr& DataField() const { return link_.DataField(); }
    void SetDataField(const TVelmoDbControlFieldStr& value) { link_.SetDataField(value); }

    void Notification(TComponent* component, TOperation operation) override;

    void RefreshForControls();
    void RefreshForFieldControls();

private:
    TFieldLink link_{*this};
};

} // namespace velmo
