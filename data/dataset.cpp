/*
 * Wraps one record-file engine as a component: record operations are handed to the engine, and the
 * engine's callbacks are passed on to the linked data source, which refreshes controls, navigators
 * and grids. An open goes through SetActive, or through OpenDeferred when Active was set while a
 * form description was still loading. Before a post the collect callback runs the other way and
 * has the controls write their texts into the record buffer. The engine, filter lines, field
 * accessors and methods are held by the dataset, and its destructor unhooks the callbacks before
 * it lets go of them.
 */
#include "data/dataset.h"

#include "data/datasource.h"
#include "data/recordstate.h"
#include "data/warpfield.h"
#include "platform/runtime/runtime.h"

namespace velmo {

VELMO_DEFINE_CLASS(TVelmoDataSet, TComponent) {
    c.Property("Active", &TVelmoDataSet::Active, &TVelmoDataSet::SetActive).Default(false);
    c.Property("AccessFile", &TVelmoDataSet::AccessFile, &TVelmoDataSet::SetAccessFile);
    c.Property("AccessUser", &TVelmoDataSet::AccessUser, &TVelmoDataSet::SetAccessUser);
    c.Property("CallEditor", &TVelmoDataSet::CallEditor, &TVelmoDataSet::SetCallEditor);
    c.Property("SchemaFileName", &TVelmoDataSet::SchemaFileName, &TVelmoDataSet::SetSchemaFileName);
    c.Property("DataReadOnly", &TVelmoDataSet::DataReadOnly, &TVelmoDataSet::SetDataReadOnly);
    c.Property("FilterCommand", &TVelmoDataSet::FilterCommand, &TVelmoDataSet::SetFilterCommand);
    // Has no setter: the collection made in the constructor stays the dataset's own until the
    // destructor.
    c.Property("DBMethods", &TVelmoDataSet::DBMethods);
    c.Property("OrderByDesc", &TVelmoDataSet::OrderByDesc, &TVelmoDataSet::SetOrderByDesc);
    c.Property("DefineFields", &TVelmoDataSet::DefineFields, &TVelmoDataSet::SetDefineFields);
}

namespace {

// With this access user, every successful open also saves the schema under the AccessFile name.
const String kExplorer = "Explorer";

// A function-local static is built at first use, so a hook can be installed even during another
// unit's static initialisation.
TVelmoDataSet::TFieldsEditorHook& FieldsEditorHook() {
    static TVelmoDataSet::TFieldsEditorHook hook;
    return hook;
}

} // namespace

void TVelmoDataSet::SetFieldsEditorHook(TFieldsEditorHook hook) { FieldsEditorHook() = std::move(hook); }

TVelmoDataSet::TVelmoDataSet(TComponent* owner) : TComponent(owner) {
    // Paired with the RuntimeUninitialize of the destructor.
    RuntimeInitialize();
    engine_ = CoFileDataSet::Create();
    filterLines_ = std::make_unique<TStringList>();
    fieldList_ = std::make_unique<TStringList>();
    // The callbacks capture a bare this, so they must be cleared before the dataset goes, as the
    // destructor does.
    engine_.SetOnRecordChange([this] { DoRecordChange(); });
    engine_.SetOnCollectValues([this] { CollectControlValues(); });
    engine_.SetOnStateChange([this] { DoStateChange(); });
    engine_.SetOnPageReset([this] { DoPageReset(); });
    methods_ = std::make_unique<TDbMethods>(this, TDbProcItem::StaticClass());
    engine_.SetStartupOptionA(Variant(false));
    engine_.SetStartupOptionB(Variant(false));
}

TVelmoDataSet::~TVelmoDataSet() {
    // The data source forgets this dataset before anything of it goes.
    BeginDestroy();
    if (engine_) {
        // Someone else may still hold the engine; it must not call back into a dead dataset.
        engine_.SetOnRecordChange({});
        engine_.SetOnCollectValues({});
        engine_.SetOnStateChange({});
        engine_.SetOnPageReset({});
    }
    engine_.Release();
    // Walks fieldList_ to delete the accessors, so it must come before the list itself is reset.
    FreeFieldAccessors();
    fieldList_.reset();
    filterLines_->Clear();
    filterLines_.reset();
    methods_.reset();
    RuntimeUninitialize();
}

// --- Properties -----------------------------------------------------------------------------------------

void TVelmoDataSet::SetActive(bool value) {
    // Each write of Active replaces an open still waiting, so writing false during loading cancels
    // it.
    pendingOpen_ = false;
    if (!engine_) return;
    if (value && IsLoading()) {
        // The rest of the description may still have to set properties; Notification or Loaded
        // opens the engine later.
        pendingOpen_ = true;
        return;
    }
    if (value) {
        engine_.Open();
        AttachDbMethods();
        if (!(engine_.IsOpen() == true)) {
            active_ = false;
            return;
        }
        active_ = true;
        if (engine_.GetAccessUser().ToString() == kExplorer) engine_.SaveSchema(Variant(accessFile_));
        if (engine_.GetRecordCount().ToInteger() > 0 && DataSource()) DataSource()->RefreshControls();
        // The data source is asked for again before each step, because a refresh raises control
        // events whose handlers may destroy it.
        if (TVelmoDataSource* source = DataSource()) source->RefreshNavigators();
        if (TVelmoDataSource* source = DataSource()) source->UpdateGridsForState();
        // Writing true to a dataset already open comes through here again; the count test keeps
        // the accessors from being added twice.
        if (fieldList_->Count() == 0) BuildFieldAccessors();
        if (filterLines_->Count() > 0) ApplyFilterLines();
        return;
    }
    engine_.Close();
    active_ = false;
    // Only the engine's filter is dropped. The lines in filterLines_ stay, and the next open
    // applies them again.
    engine_.SetFilterActive(Variant(false));
    engine_.ClearFilter();
    // Comes after the close, so the controls meet a closed engine and must test for that before
    // they count records (HasRecords in fieldrules.h).
    if (TVelmoDataSource* source = DataSource()) source->RefreshControls();
    if (TVelmoDataSource* source = DataSource()) source->ResetGridPages();
    // The engine reports no state change on a close; the navigators and grids follow it here.
    if (TVelmoDataSource* source = DataSource()) source->RefreshNavigators();
    if (TVelmoDataSource* source = DataSource()) source->UpdateGridsForState();
    FreeFieldAccessors();
}

void TVelmoDataSet::SetAccessFile(const TVelmoDbFileStr& value) {
    accessFile_ = value;
    engine_.SetAccessFile(Variant(value));
}

void TVelmoDataSet::SetAccessUser(const String& value) {
    accessUser_ = value;
    engine_.SetAccessUser(Variant(value));
}

void TVelmoDataSet::SetSchemaFileName(const TVelmoDbSchemaFileStr& value) {
    schemaFileName_ = value;
    engine_.SetSchemaFileName(Variant(value));
}

// Works as a command: true calls the editor at once, false does nothing, and neither is stored
// here.
void TVelmoDataSet::SetCallEditor(bool value) {
    if (value) CallFieldsEditor();
}

void TVelmoDataSet::SetDefineFields(bool value) {
    if (value) CallFieldsEditor();
}

// Ignored while the dataset is active, so the value has to be set before opening or after closing.
void TVelmoDataSet::SetDataReadOnly(bool value) {
    if (active_) return;
    dataReadOnly_ = value;
    engine_.SetDataReadOnly(Variant(value));
}

// Copies the lines and leaves the engine alone; ApplyFilterLines hands them over during an open.
void TVelmoDataSet::SetFilterCommand(const TStrings& lines) {
    filterLines_->BeginUpdate();
    filterLines_->Assign(&lines);
    filterLines_->EndUpdate();
}

bool TVelmoDataSet::OrderByDesc() const { return engine_.GetOrderByDesc().ToBoolean(); }

void TVelmoDataSet::SetOrderByDesc(bool value) { engine_.SetOrderByDesc(Variant(value)); }

// --- Opening --------------------------------------------------------------------------------------------

void TVelmoDataSet::AttachDbMethods() { engine_.SetDbMethods(methods_.get()); }

// The filter is off while its lines are replaced, so the engine never filters by a half-built set,
// and the clear keeps earlier lines from mixing with the new ones.
void TVelmoDataSet::ApplyFilterLines() {
    engine_.SetFilterActive(Variant(false));
    engine_.ClearFilter();
    for (int i = 0; i < filterLines_->Count(); ++i) engine_.AddFilterLine(Variant(filterLines_->Get(i)));
    engine_.SetFilterActive(Variant(true));
}

// The open for a dataset whose Active was set during loading. Here the filter lines go in before
// the record count is taken, so the count that decides on the refresh is asked with the filter
// already on.
void TVelmoDataSet::OpenDeferred() {
    engine_.Open();
    AttachDbMethods();
    if (!(engine_.IsOpen() == true)) {
        active_ = false;
        return;
    }
    active_ = true;
    if (filterLines_->Count() > 0) ApplyFilterLines();
    if (engine_.GetAccessUser().ToString() == kExplorer) engine_.SaveSchema(Variant(accessFile_));
    if (engine_.GetRecordCount().ToInteger() > 0 && DataSource()) DataSource()->RefreshControls();
}

void TVelmoDataSet::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The data source is not forgotten on its removal notice: that notice also comes with a mere owner
    // change, after which the data source still serves this dataset. Its alive token tells its end.
    if (operation == opRemove) return;
    // While loading, each insert notice is a chance to open. pendingOpen_ stays set, so an attempt
    // that leaves the engine closed is repeated at the next insert and finally in Loaded; the
    // IsOpen test stops a second open after a success.
    if (IsLoading() && pendingOpen_ && engine_ && !(engine_.IsOpen() == true)) OpenDeferred();
}

void TVelmoDataSet::Loaded() {
    TComponent::Loaded();
    const bool pending = pendingOpen_;
    // Cleared before OpenDeferred runs, so an open that throws leaves no request behind.
    pendingOpen_ = false;
    // The last component of a description has no later insert to open it.
    if (!pending || !engine_ || engine_.IsOpen() == true) return;
    OpenDeferred();
    // OpenDeferred may return with the engine closed; active_ tells whether there is anything for
    // the navigators to follow.
    if (TVelmoDataSource* source = DataSource(); active_ && source) source->RefreshNavigators();
}

void TVelmoDataSet::LinkDataSource(TVelmoDataSource* source) { dataSource_ = source; }

void TVelmoDataSet::BuildFieldAccessors() {
    const Integer count = FieldCount();
    for (Integer i = 0; i < count; ++i) {
        // Created without an owner: the list holds a plain pointer, and FreeFieldAccessors is what
        // deletes it.
        auto* field = new TWarpField(nullptr);
        const String name = GetFieldName(i);
        field->SetFieldName(name);
        field->SetDataSet(this);
        fieldList_->AddObject(name, field);
    }
}

void TVelmoDataSet::FreeFieldAccessors() {
    if (!fieldList_) return;
    // Takes the first entry until none is left, since Delete(0) moves the others down: three
    // fields give counts of 3, 2, 1, 0. Each accessor is detached from the dataset before it is
    // deleted.
    while (fieldList_->Count() > 0) {
        auto* field = static_cast<TWarpField*>(fieldList_->Objects(0));
        field->SetDataSet(nullptr);
        delete field;
        fieldList_->Delete(0);
    }
}

// --- Operations -----------------------------------------------------------------------------------------

TWarpField* TVelmoDataSet::FieldByName(const String& name) const {
    // An unknown name gives nullptr. A returned accessor still belongs to the list and dies when
    // the dataset is closed, so callers must not keep it beyond that.
    int index = fieldList_->IndexOf(name);
    return index < 0 ? nullptr : static_cast<TWarpField*>(fieldList_->Objects(index));
}

bool TVelmoDataSet::AddFieldDef(const String& name, Integer size, bool isKey, bool allowNull, bool isUnicode,
                                bool flag, TVelmoDataSet* other, const String& text1, const String& text2,
                                const String& text3) {
    // The engine is given the other dataset's engine object, not the dataset, and a null pointer
    // when there is none.
    return engine_
        .AddField(Variant(name), Variant(size), Variant(isKey), Variant(allowNull), Variant(isUnicode),
                  Variant(flag), other ? other->engine_.get() : nullptr, Variant(text1), Variant(text2),
                  Variant(text3))
        .ToBoolean();
}

Integer TVelmoDataSet::FieldCount() const { return engine_.GetFieldCount().ToInteger(); }
Integer TVelmoDataSet::GetRecordCount() const { return engine_.GetRecordCount().ToInteger(); }
Integer TVelmoDataSet::GetFieldSize(const String& name) const { return engine_.GetFieldSize(Variant(name)).ToInteger(); }
String TVelmoDataSet::GetFieldName(Integer index) const { return engine_.GetFieldName(Variant(index)).ToString(); }
bool TVelmoDataSet::IsKeyField(const String& name) const { return engine_.IsKeyField(Variant(name)).ToBoolean(); }
bool TVelmoDataSet::IsSingleRecordMode() const { return engine_.IsSingleRecordMode().ToBoolean(); }
String TVelmoDataSet::GetState() const { return engine_.GetState().ToString(); }
void TVelmoDataSet::InsertRecord() const { engine_.Insert(); }
void TVelmoDataSet::NextRecord() const { engine_.Next(); }
void TVelmoDataSet::PriorRecord() const { engine_.Prior(); }
// Needs no collect of its own: the engine's callback runs CollectControlValues before the post.
bool TVelmoDataSet::PostRecord() const { return engine_.Post().ToBoolean(); }
void TVelmoDataSet::SaveSchemaFile(const String& path) const { engine_.SaveSchema(Variant(path)); }

// Runs the triggers of one timing in list order until one asks to abort: if the second of three
// does, the third is not run. The parameter aborted is only ever set to true here, so the caller
// must pass it in as false.
void TVelmoDataSet::FireTriggers(TCallTriggerTiming timing, bool& aborted) {
    bool abortNext = false;
    // A handler may free the dataset (and its methods with it), or change the methods.
    const std::weak_ptr<const void> alive = AliveToken();
    // The count is read again each round because a trigger may add or remove methods.
    for (int i = 0; i < methods_->Count(); ++i) {
        try {
            TDbProcItem* item = methods_->Items(i);
            if (item->BeATrigger() && item->TriggerTime() == timing) item->ExecuteProc(abortNext);
        } catch (...) {
            // A trigger that cannot be reached or run is skipped; the next one still runs.
        }
        // The token is tested before methods_ is touched again; a dataset freed by its own trigger
        // counts as aborted.
        if (alive.expired() || abortNext) {
            aborted = true;
            return;
        }
    }
}

bool TVelmoDataSet::IsStoredKey(const String& field) const {
    if (!(engine_.IsOpen() == true)) return false;
    const String state = GetState();
    // A new record's key is not stored yet: the same key field answers true in Browse or Edit and
    // false in Insert.
    if (state != kStateBrowse && state != kStateEdit) return false;
    return engine_.IsKeyField(Variant(field)) == true;
}

void TVelmoDataSet::CallFieldsEditor() {
    // Without an installed hook the call does nothing.
    if (FieldsEditorHook()) FieldsEditorHook()(*this);
}

// --- Engine callbacks -----------------------------------------------------------------------------------

void TVelmoDataSet::DoRecordChange() {
    if (!DataSource()) return;
    const Variant desc = engine_.GetOrderByDesc();
    // Asks whether the engine reports a sort direction at all, not which one. With a value equal
    // to neither boolean and no active filter, pages and navigators stay as they are and only the
    // controls are refreshed.
    if (desc == true || desc == false || engine_.GetFilterActive() == true) {
        DoPageReset();
        if (TVelmoDataSource* source = DataSource()) source->RefreshNavigators();
    }
    if (TVelmoDataSource* source = DataSource()) source->RefreshControls();
}

void TVelmoDataSet::CollectControlValues() {
    TVelmoDataSource* source = DataSource();
    if (!source) return;
    // Handlers raised by a collect may register or destroy controls. The passes walk a snapshot,
    // and an entry whose control is gone gives null and is skipped.
    const auto entries = source->RegistrySnapshot();
    auto pass = [&](TCollectPass kind) {
        for (const auto& entry : entries) {
            TComponent* control = entry.get();
            if (!control) continue;
            const TDispatchRules* rules = FindDispatchRules(control->ClassInfo());
            if (rules && rules->Collect) rules->Collect(*control, kind);
        }
    };
    if (GetState() == kStateInsert) {
        // Clearing must finish for every control before any text is written. With two controls on
        // one field, the first holding "Lee" and the second blank, a single mixed pass would write
        // "Lee" and then clear it again.
        pass(TCollectPass::ClearBlanks);
        pass(TCollectPass::Insert);
    }
    // One pass is enough here because blank texts are written as well; CollectWrites leaves out
    // the key fields.
    if (GetState() == kStateEdit) pass(TCollectPass::Edit);
}

// Calls no RefreshControls, so the Edit that a key press starts does not itself reload the field
// controls from the record.
void TVelmoDataSet::DoStateChange() {
    if (TVelmoDataSource* source = DataSource()) source->RefreshNavigators();
    if (TVelmoDataSource* source = DataSource()) source->UpdateGridsForState();
}

void TVelmoDataSet::DoPageReset() {
    if (TVelmoDataSource* source = DataSource()) source->ResetGridPages();
}

} // namespace velmo
