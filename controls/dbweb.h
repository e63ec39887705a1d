// The web-page field controls: TVelmoDBWebEdit and TVelmoDBWebText, on the web layer's edit and label.
// They show the current record whatever the record state (also while a record is inserted), are not
// refreshed by RefreshFieldControls, and keep their DataField when their data source is destroyed. The
// web edit hands its text back before a post like the desktop edits; writing the data source it already
// has leaves its place in the registry unchanged.
#pragma once

#include "controls/fieldlink.h"
#include "controls/valueevents.h"
#include "platform/web/webctrls.h"

namespace velmo {

class TVelmoDBWebEdit : public TWebEdit {
    VELMO_CLASS(TVelmoDBWebEdit, TWebEdit)

public:
    explicit TVelmoDBWebEdit(TComponent* owner);
    ~TVelmoDBWebEdit() override;

    // Kept and stored; nothing reads it.
    bool AutoCreateLabel() const { return autoCreateLabel_; }
    void SetAutoCreateLabel(bool value) { autoCreateLabel_ = value; }
    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value) { link_.SetDataSource(value, true); }
    const TVelmoDbControlFieldStr& DataField() const { return link_.DataField(); }
    void SetDataField(const TVelmoDbControlFieldStr& value);

    TEditBeforeSetDataEvent OnBeforeSetData;
    TEditAfterSetDataEvent OnAfterSetData;
    TEditBeforeGetDataEvent OnBeforeGetData;
    TEditAfterGetDataEvent OnAfterGetData;

    void Notification(TComponent* component, TOperation operation) override;

    void RefreshForControls();
    void Collect(TCollectPass pass);

private:
    TValueEvents Events() const { return {OnBeforeSetData, OnAfterSetData, OnBeforeGetData, OnAfterGetData}; }

    bool autoCreateLabel_ = false;
    TFieldLink link_{*this};
};

class TVelmoDBWebText : public TWebLabel {
    VELMO_CLASS(TVelmoDBWebText, TWebLabel)

public:
    explicit TVelmoDBWebText(TComponent* owner) : TWebLabel(owner) {}
    ~TVelmoDBWebText() override;

    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value) { link_.SetDataSource(value, false); }
    const TVelmoDbControlFieldStr& DataField() const { return link_.DataField(); }
    void SetDataField(const TVelmoDbControlFieldStr& value) { link_.SetDataField(value); }

    void Notification(TComponent* component, TOperation operation) override;

    void RefreshForControls();

private:
    TFieldLink link_{*this};
};

} // namespace velmo
