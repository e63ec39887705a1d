// TVelmoDataSet: the non-visual component through which a form reaches one record file.
//
// A dataset owns one engine object (created in its constructor through the runtime, released in its
// destructor), its field accessors (one TWarpField per field, built by an open made in code, freed by the
// close), its filter lines and its stored methods. It serves at most one data source, which sets the link;
// the data source is not owned. The engine drives the linked data source through the four callbacks the
// constructor registers (each does nothing without a data source):
//   DoRecordChange       current record changed: page reset, navigators, then every control;
//   CollectControlValues before a write: the controls' edits are copied into the record;
//   DoStateChange        record state changed: navigators, then the grids;
//   DoPageReset          grids forget their page anchor.
//
// Opening. `SetActive(true)` while the component is loading from a form description only marks the open
// as pending; the open runs when the next component is inserted into the owner (the deferred open: no
// field accessors, no navigator or grid refresh). A dataset that no component followed opens the same way
// when loading ends, and then also refreshes the navigators. `SetActive(true)` otherwise opens, refreshes
// the linked controls, navigators and grids, and builds the field accessors. `SetActive(false)` closes,
// refreshes the same three (every navigator button off) and frees the accessors.
//
// Errors: an engine failure raises EEngineError (data/enginebinding.h) out of the setter, operation or
// callback at that step; the steps already made stay. Nothing is caught here except in trigger handlers
// (FireTriggers).
//
// States: GetState answers one of the names of data/recordstate.h; compare with those.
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
    // True: opens (deferred while loading, see above); `Active` stays False when the engine reports the file
    // not open after Open. With AccessUser "Explorer" the open also saves the schema to AccessFile. Filter
    // lines are applied after the open. False: closes, clears the engine's filter, refreshes the linked
    // controls, grid pages, navigators and grids, and frees the field accessors. No test for an unchanged
    // value: setting True again reopens nothing but refreshes and builds missing accessors.
    void SetActive(bool value);
    const TVelmoDbFileStr& AccessFile() const { return accessFile_; }
    // Stored, then passed to the engine at once (which maps a Windows-style path to the data root).
    void SetAccessFile(const TVelmoDbFileStr& value);
    const String& AccessUser() const { return accessUser_; }
    // Stored, then passed to the engine at once.
    void SetAccessUser(const String& value);
    // Always reads False; setting True opens the fields editor for this dataset.
    bool CallEditor() const { return callEditor_; }
    void SetCallEditor(bool value);
    const TVelmoDbSchemaFileStr& SchemaFileName() const { return schemaFileName_; }
    // Stored, then passed to the engine at once.
    void SetSchemaFileName(const TVelmoDbSchemaFileStr& value);
    bool DataReadOnly() const { return dataReadOnly_; }
    // Ignored while active; otherwise stored and passed to the engine.
    void SetDataReadOnly(bool value);
    // The dataset's own lines object (owned by the dataset).
    TStrings* FilterCommand() const { return filterLines_.get(); }
    // Copies the lines; the engine hears of them at the next open.
    void SetFilterCommand(const TStrings& lines);
    // The dataset's own collection (owned by the dataset); handed to the engine at every open.
    TDbMethods* DBMethods() const { return methods_.get(); }
    // The engine's order flag. Setting it while open makes the first record current (page reset, then
    // record change); the engine refuses it in "Insert" and "Edit".
    bool OrderByDesc() const;
    void SetOrderByDesc(bool value);
    // Always reads False; setting True opens the fields editor for this dataset.
    bool DefineFields() const { return false; }
    void SetDefineFields(bool value);

    // --- Operations ---
    // The accessor of that field (any letter case), or nullptr. Owned by the dataset; freed by the next
    // close or the destructor, so callers must not keep it across either.
    TWarpField* FieldByName(const String& name) const;
    // While closed: adds a field definition to the engine (the file is created from them at the next open
    // when it does not exist). `other` is not kept. Answers the engine's answer.
    bool AddFieldDef(const String& name, Integer size, bool isKey, bool allowNull, bool isUnicode, bool flag,
                     TVelmoDataSet* other, const String& text1, const String& text2, const String& text3);
    // The engine's answers, converted; each raises EEngineError on an engine failure (a closed file, an
    // unknown field).
    Integer FieldCount() const;
    Integer GetRecordCount() const;
    Integer GetFieldSize(const String& name) const;
    String GetFieldName(Integer index) const;
    bool IsKeyField(const String& name) const;
    bool IsSingleRecordMode() const;
    String GetState() const;
    // Engine Insert, Next, Prior, Post: the engine's callbacks refresh the linked controls. PostRecord
    // collects the controls' values first and answers the engine's answer; a refused post raises
    // EEngineError and keeps the state and the buffer.
    void InsertRecord() const;
    void NextRecord() const;
    void PriorRecord() const;
    bool PostRecord() const;
    // Writes the field definitions to a schema file (engine SaveSchema).
    void SaveSchemaFile(const String& path) const;
    // Runs the triggers of that timing in collection order until one asks to abort; sets `aborted` then.
    // A trigger that raises is skipped; one whose handler frees the dataset ends the run as an abort
    // does. Called by the data source around every refresh of its controls.
    void FireTriggers(TCallTriggerTiming timing, bool& aborted);
    // `field` is a key field and the engine stands on a stored record ("Browse" or "Edit"): a post never
    // rewrites it, so no control showing it takes typing. Engine failures (an unknown field) are raised.
    bool IsStoredKey(const String& field) const;
    // Opens the fields editor (when one is installed) for this dataset.
    void CallFieldsEditor();

    // The engine object, owned by the dataset; empty only after destruction has begun.
    const IFileDataSetPtr& Engine() const { return engine_; }
    // The linked data source (not owned); nullptr without one or once it has begun to be destroyed. The
    // link survives an owner change of either component.
    TVelmoDataSource* DataSource() const { return dataSource_.get(); }

    // --- Engine callbacks: run by the engine inside the operation that caused them ---
    // Current record changed. With an order flag the engine answers as a Boolean, or an active filter:
    // DoPageReset, RefreshNavigators, RefreshControls; otherwise RefreshControls only.
    void DoRecordChange();
    // Before the engine writes a record: the registry (read once) in "Insert" in the ClearBlanks and then
    // the Insert pass, in "Edit" in the Edit pass, each control by its class's Collect rule (dispatch.h).
    void CollectControlValues();
    // Record state changed: RefreshNavigators, then UpdateGridsForState.
    void DoStateChange();
    // The grids forget their page anchor: ResetGridPages.
    void DoPageReset();

    // A removal notice leaves the data source link alone (see DataSource). An insert notice while loading
    // runs a pending open.
    void Notification(TComponent* component, TOperation operation) override;
    // Runs a pending open that no later insert ran (the dataset stored last), then RefreshNavigators.
    void Loaded() override;

    // Installed by the fields editor's module; runs for CallFieldsEditor. Until one is installed the
    // call does nothing.
    using TFieldsEditorHook = std::function<void(TVelmoDataSet&)>;
    static void SetFieldsEditorHook(TFieldsEditorHook hook);

private:
    friend class TVelmoDataSource;
    // Set only by the data source's DataSet setter.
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
