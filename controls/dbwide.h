// The desktop field controls with Unicode text: TVelmoDBWEdit and TVelmoDBWText. They exchange values
// with the record as UTF-16 (the engine's wide value operations), so they show any text whatever the
// ANSI code page. Otherwise they behave as TVelmoDBEdit and TVelmoDBText (dbansi.h; the Unicode edit
// takes no text while it shows the key of a stored record, as the edit does), except that Enter in
// the Unicode edit moves the focus and then goes on to the edit's own handling, and that both keep their
// DataField when their data source is destroyed.
#pragma once

#include "controls/fieldlink.h"
#include "controls/valueevents.h"
#include "platform/ui/widectrls.h"

namespace velmo {

class TVelmoDBWEdit : public TEditW {
    VELMO_CLASS(TVelmoDBWEdit, TEditW)

public:
    explicit TVelmoDBWEdit(TComponent* owner);
    ~TVelmoDBWEdit() override;

    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value) { link_.SetDataSource(value, false); }
    const TVelmoDbControlFieldStr& DataField() const { return link_.DataField(); }
    void SetDataField(const TVelmoDbControlFieldStr& value);

    TEditWBeforeSetDataEvent OnBeforeSetData;
    TEditWAfterSetDataEvent OnAfterSetData;
    TEditWBeforeGetDataEvent OnBeforeGetData;
    TEditWAfterGetDataEvent OnAfterGetData;

    void Notification(TComponent* component, TOperation operation) override;

    void RefreshForControls();
    void RefreshForFieldControls();
    void Collect(TCollectPass pass);

protected:
    void KeyPress(char16_t& key) override;
    void BeforeUserInput() override { FollowKeyLock(); }

private:
    TValueEventsW Events() const {
        return {OnBeforeSetData, OnAfterSetData, OnBeforeGetData, OnAfterGetData};
    }
    void ShowValue();
    // Locks the text from the user while it shows the key of a stored record (TFieldLink::ShowsStoredKey).
    void FollowKeyLock() { SetTextLocked(link_.ShowsStoredKey()); }

    TFieldLink link_{*this};
};

class TVelmoDBWText : public TLabelW {
    VELMO_CLASS(TVelmoDBWText, TLabelW)

public:
    explicit TVelmoDBWText(TComponent* owner) : TLabelW(owner) {}
    ~TVelmoDBWText() override;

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
