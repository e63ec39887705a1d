// TVelmoDataSet: the non-visual component through which a form reaches one record file.
//
// A dataset owns one engine object (created in its constructor through the runtime), its field accessors
// (one TWarpField per field, built by an open made in code), its filter lines and its stored methods. It
// serves at most one data source, which sets the link. The engine drives the linked data source through
// the four callbacks the constructor registers:
//   DoRecordChange       current record changed: page reset, navigators, then every control;
//   CollectControlValues before a write: the controls' edits are copied into the record;
//   DoStateChange        record state changed: navigators, then the grids;
//   DoPageReset          grids forget their page anchor.
//
// Opening. `SetActive(true)` while the component is loading from a form description only marks the open
// as pending; the open runs when the next component is inserted into the owner (the deferred open: no
// field accessors, no navigator or grid refresh). A dataset that no component followed opens the same way
// when loading ends, and then also refreshes the navigators. `SetActive(true)` otherwise opens, refreshes
// the linked controls and builds the field accessors. `SetActive(false)` closes and frees the accessors.
//
// Errors raised by the engine leave the setter or callback at that step; nothing is caught here except in
// trigger handlers (FireTriggers).
#pragma once

#include <functional>
#include <memory>

#include "data/dbmethods.h"
#include "data/enginebinding.h"
#include "platform/core/component.h"
#include "platform/core/stringlist.h"

namespace velmo {

class TVelmoDataSource;
class TWarpField;

using TVelmoDbFileStr = String;
using TVelmoDbSchemaFileStr = String;

class TVelmoDataSet : public TComponent {
    VELMO_CLASS(TVelmoDataSet, TComponent)

public:
    explicit TVelmoDataSet(TComponent* owner);
    ~TVelmoDataSet() override;

    // --- Published properties, in stored order ---
    bool Active() const { return active_; }
    void SetActive(bool value);
    const TVelmoDbFileStr& AccessFile() const { return accessFile_; }
    void SetAccessFile(const TVelmoDbFileStr& value);
    const String& AccessUser() const { return accessUser_; }
    void SetAccessUser(const String& value);
    // Always reads False; setting True opens the fields editor for this dataset.
    bool CallEditor() const { return callEditor_; }
    void SetCallEditor(bool value);
    const TVelmoDbSchemaFileStr& SchemaFileName() const { return schemaFileName_; }
    void SetSchemaFileName(const TVelmoDbSchemaFileStr& value);
    bool DataReadOnly() const { return dataReadOnly_; }
    // Ignored while active.
    void SetDataReadOnly(bool value);
    TStrings* FilterCommand() const { return filterLines_.get(); }
    // Copies the lines; the engine hears of them at the next open.
    void SetFilterCommand(const TStrings& lines);
    TDbMethods* DBMethods() const { return methods_.get(); }
    bool OrderByDesc() const;
    void SetOrderByDesc(bool value);
    // Always reads False; setting True opens the fields editor for this dataset.
    bool DefineFields() const { return false; }
    void SetDefineFields(bool value);

    // --- Operations ---
    // The accessor of that field (any letter case), or nullptr. Accessors live until the next close.
    TWarpField* FieldByName(const String& name) const;
    bool AddFieldDef(const String& name, Integer size, bool isKey, bool allowNull, bool isUnicode, bool flag,
                     TVelmoDataSet* other, const String& text1, const String& text2, const String& text3);
    Integer FieldCount() const;
    Integer GetRecordCount() const;
    Integer GetFieldSize(const String& name) const;
    String GetFieldName(Integer index) const;
    bool IsKeyField(const String& name) const;
    bool IsSingleRecordMode() const;
    String GetState() const;
    void InsertRecord() const;
    void NextRecord() const;
    void PriorRecord() const;
    bool PostRecord() const;
    void SaveSchemaFile(const String& path) const;
    // Runs the triggers of that timing in collection order until one asks to abort; sets `aborted` then.
    void FireTriggers(TCallTriggerTiming timing, bool& aborted);
    // Opens the fields editor (when one is installed) for this dataset.
    void CallFieldsEditor();

    // The engine object; empty only after destruction has begun.
    const IFileDataSetPtr& Engine() const { return engine_; }
    // The linked data source; nullptr once it has begun to be destroyed.
    TVelmoDataSource* DataSource() const { return dataSource_.get(); }

    // --- Engine callbacks ---
    void DoRecordChange();
    void CollectControlValues();
    void DoStateChange();
    void DoPageReset();

    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

    // Installed by the fields editor's module; runs for CallFieldsEditor. Until one is installed the
    // call does nothing.
    using TFieldsEditorHook = std::function<void(TVelmoDataSet&)>;
    static void SetFieldsEditorHook(TFieldsEditorHook hook);

private:
    friend class TVelmoDataSource;
    // Set only by the data source's DataSet setter and removal notices.
    void LinkDataSource(TVelmoDataSource* source);

    void AttachDbMethods();
    void ApplyFilterLines();
    void OpenDeferred();
    void BuildFieldAccessors();
    void FreeFieldAccessors();

    bool pendingOpen_ = false;
    // Watched through its alive token, not its free notification: every removal notice, an owner
    // change's too, drops the pair's free notifications while the link stays.
    TComponentPtr<TVelmoDataSource> dataSource_;
    bool callEditor_ = false;
    std::unique_ptr<TStringList> fieldList_;
    std::unique_ptr<TStringList> filterLines_;
    IFileDataSetPtr engine_;
    String accessUser_;
    TVelmoDbFileStr accessFile_;
    TVelmoDbSchemaFileStr schemaFileName_;
    bool active_ = false;
    bool dataReadOnly_ = false;
    std::unique_ptr<TDbMethods> methods_;
};

} // namespace velmo
