/*
 * Passes one dataset's changes on to the controls registered for it. A dispatch method hands a
 * small action to ForEachServed, which walks a copy of the registry, finds each live control's
 * rule table by class and lets the action call the one rule it is about, if the table has it.
 * Showing a record goes through RefreshBetweenScrollTriggers, which puts the dataset's scroll
 * triggers around that walk. While loading, RefreshControls, RegisterControl and Loaded share a
 * flag and a list that pick out the controls an earlier showing missed.
 */
#include "data/datasource.h"

#include <utility>

#include "data/dataset.h"
#include "data/recordstate.h"

namespace velmo {

VELMO_DEFINE_CLASS(TVelmoDataSource, TComponent) {
    c.Property("DataSet", &TVelmoDataSource::DataSet, &TVelmoDataSource::SetDataSet);
}

TVelmoDataSource::TVelmoDataSource(TComponent* owner)
    : TComponent(owner), registry_(std::make_unique<TStringList>()) {}

TVelmoDataSource::~TVelmoDataSource() {
    // The dataset and the controls hear of it (free notifications) while this object is whole.
    BeginDestroy();
    // Has to follow BeginDestroy: a control that unregisters in answer to it is found by its
    // pointer. Only the pointers are cleared, as the controls are not owned.
    for (int i = 0; i < registry_->Count(); ++i) registry_->PutObject(i, nullptr);
}

void TVelmoDataSource::SetDataSet(TVelmoDataSet* value) {
    // A dataset that has moved on to another data source keeps that link.
    if (TVelmoDataSet* old = DataSet(); old && old->DataSource() == this) old->LinkDataSource(nullptr);
    // The old link is undone first because DataSet() reads this field. Assigning the dataset
    // already linked unlinks it, links it again and, if it is active, shows its record once more.
    dataSet_ = value;
    if (value) {
        // The back link comes before the refresh, so that trigger handlers run by the refresh
        // already find this data source through the dataset.
        value->LinkDataSource(this);
        RefreshIfActive();
    }
}

void TVelmoDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // Only a destroyed control leaves the registry; one that merely changes owner stays linked. The dataset
    // is not forgotten here either: its alive token tells its end.
    if (!component->IsDestroying()) return;
    int index = registry_->IndexOfObject(component);
    if (index >= 0) registry_->Delete(index);
}

void TVelmoDataSource::Loaded() {
    TComponent::Loaded();
    shownWhileLoading_ = false;
    // Moving the list into a local empties the member and lets the loop below run over a list that
    // no control's refresh can change.
    const auto late = std::exchange(registeredAfterShown_, {});
    // The link-time refresh ran the scroll triggers once; the controls it missed only get their record.
    if (!late.empty() && dataSet_ && dataSet_->Active() && dataSet_->GetState() != kStateEdit) {
        for (const auto& entry : late) {
            TComponent* control = entry.get();
            // UnregisterControl does not touch the late list, so a control on it may have left the
            // registry since, or have been destroyed, which leaves its token empty.
            if (!control || registry_->IndexOfObject(control) < 0) continue;
            const TDispatchRules* rules = FindDispatchRules(control->ClassInfo());
            if (rules && rules->RefreshControls) rules->RefreshControls(*control);
        }
    }
    // Stored button states stand while the file is open; over a closed one no button may act.
    if (dataSet_ && !dataSet_->Active()) RefreshNavigators();
}

// --- Registry -------------------------------------------------------------------------------------------

void TVelmoDataSource::RegisterControl(TComponent* control) {
    if (!control || registry_->IndexOfObject(control) >= 0) return;
    registry_->AddObject(control->Name(), control);
    FreeNotification(control);
    // Example: A registers, the link shows the record, B registers. Only B lands on this list, and
    // Loaded shows the record to B alone.
    if (shownWhileLoading_) registeredAfterShown_.emplace_back(control);
}

void TVelmoDataSource::UnregisterControl(TComponent* control) {
    if (!control) return;
    int index = registry_->IndexOfObject(control);
    if (index < 0) return;
    registry_->Delete(index);
    // Takes back the free notification that RegisterControl asked for; the two calls have to stay
    // paired.
    RemoveFreeNotification(control);
}

std::vector<TComponentPtr<TComponent>> TVelmoDataSource::RegistrySnapshot() const {
    const int count = registry_->Count();
    std::vector<TComponentPtr<TComponent>> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // The cast relies on RegisterControl being the one place that adds entries, with TComponent
    // pointers. Each entry becomes a token that reads as null once its control is being destroyed.
    for (int i = 0; i < count; ++i) entries.emplace_back(static_cast<TComponent*>(registry_->Objects(i)));
    return entries;
}

template <class F>
void TVelmoDataSource::ForEachServed(F&& action) const {
    // The copy lets an action register or unregister controls without upsetting the loop. A
    // control added during the walk is not visited; one unregistered during it but still alive is
    // served all the same.
    for (const auto& entry : RegistrySnapshot()) {
        TComponent* control = entry.get();
        if (!control) continue;
        if (const TDispatchRules* rules = FindDispatchRules(control->ClassInfo())) action(*control, *rules);
    }
}

// --- Dispatch -------------------------------------------------------------------------------------------

template <class F>
bool TVelmoDataSource::RefreshBetweenScrollTriggers(F&& refresh) {
    if (!dataSet_ || dataSet_->GetState() == kStateEdit) return false;
    // An abort asked for by a before-scroll trigger does not cancel the refresh: the flag is not
    // tested here, only handed on to the after-scroll run.
    bool aborted = false;
    dataSet_->FireTriggers(trgBeforeScroll, aborted);
    ForEachServed(refresh);
    // A trigger or a control's event may have freed the dataset meanwhile.
    if (dataSet_) dataSet_->FireTriggers(trgAfterScroll, aborted);
    return true;
}

void TVelmoDataSource::RefreshControls() {
    const bool shown = RefreshBetweenScrollTriggers([](TComponent& control, const TDispatchRules& rules) {
        if (rules.RefreshControls) rules.RefreshControls(control);
    });
    if (shown && IsLoading()) {
        shownWhileLoading_ = true;
        // This walk has just served the whole registry, so controls noted as late by an earlier
        // showing are no longer owed one. Those that register from now on are noted afresh.
        registeredAfterShown_.clear();
    }
}

void TVelmoDataSource::RefreshFieldControls() {
    RefreshBetweenScrollTriggers([](TComponent& control, const TDispatchRules& rules) {
        if (rules.RefreshFieldControls) rules.RefreshFieldControls(control);
    });
}

void TVelmoDataSource::RefreshNavigators() {
    if (!dataSet_) return;
    ForEachServed([this](TComponent& navigator, const TDispatchRules& rules) {
        // The dataset is tested again at each navigator, because setting the buttons of the one
        // before may have run code that freed it.
        if (!rules.SetButtonStates || !dataSet_) return;
        if (const auto states = NavigatorButtonStates(dataSet_->Engine())) rules.SetButtonStates(navigator, *states);
    });
}

std::optional<TNavigatorButtonStates> NavigatorButtonStates(const IFileDataSetPtr& engine) {
    std::optional<TNavigatorButtonStates> states;
    // The state is read anew for each test, as the button table is defined.
    //                     First  Prior  Next   Last   Insert Edit   Delete Query  Post   Cancel
    if (engine.GetState().ToString() == kStateInActive) {
        states = {false, false, false, false, false, false, false, false, false, false};
    }
    // The tests are separate ifs, so if the state changes between two reads the later match
    // overwrites the earlier one. Within "Browse" the order decides: read-only wins over position,
    // and first is tested before last. A lone record that answers true to both therefore gets
    // First switched off while Last stays on.
    if (engine.GetState().ToString() == kStateBrowse) {
        if (!(engine.GetDataReadOnly() == false))
            states = {true, true, true, true, false, false, false, true, false, false};
        else if (engine.IsFirstRecord() == true)
            states = {false, true, true, true, true, true, true, true, false, false};
        else if (engine.IsLastRecord() == true)
            states = {true, true, true, false, true, true, true, true, false, false};
        else
            states = {true, true, true, true, true, true, true, true, false, false};
    }
    if (engine.GetState().ToString() == kStateInsert) {
        states = {false, false, false, false, false, false, false, false, true, true};
    }
    if (engine.GetState().ToString() == kStateEdit) {
        states = {false, false, false, false, false, false, false, false, true, true};
    }
    return states;
}

void TVelmoDataSource::UpdateGridsForState() {
    if (!dataSet_) return;
    ForEachServed([this](TComponent& grid, const TDispatchRules& rules) {
        if (!rules.ApplyEngineState || !dataSet_) return;
        const IFileDataSetPtr& engine = dataSet_->Engine();
        // A grid's branch may itself change the engine state, so one grid can run several branches
        // in a single walk. "Edit" matches none of them and leaves the grid as it is.
        if (engine.GetState().ToString() == kStateInActive) rules.ApplyEngineState(grid, TGridStateBranch::InActive);
        if (engine.GetState().ToString() == kStateBrowse) rules.ApplyEngineState(grid, TGridStateBranch::Browse);
        if (engine.GetState().ToString() == kStateInsert) rules.ApplyEngineState(grid, TGridStateBranch::Insert);
        if (engine.GetState().ToString() == kStateCancel) rules.ApplyEngineState(grid, TGridStateBranch::Cancel);
    });
}

// `edgeRow` < 0: always re-anchor; otherwise re-anchor when the grid's current ANSI cell is missing or in
// that row.
void TVelmoDataSource::NotifyGridsMove(bool reanchorAlways, int edgeRow) {
    ForEachServed([&](TComponent& grid, const TDispatchRules& rules) {
        if (!rules.PrepareForMove) return;
        bool reanchor = reanchorAlways;
        if (!reanchorAlways) {
            // A grid class without a CurrentAnsiCellRow rule counts as having no current cell and
            // is re-anchored. With edge row 9, a cell in row 9 re-anchors and one in row 4 does
            // not.
            std::optional<int> row = rules.CurrentAnsiCellRow ? rules.CurrentAnsiCellRow(grid) : std::nullopt;
            reanchor = !row || *row == edgeRow;
        }
        rules.PrepareForMove(grid, reanchor);
    });
}

// The edge row is not read when the first argument is true; -1 only fills the place.
void TVelmoDataSource::NotifyGridsMoveFirst() { NotifyGridsMove(true, -1); }
void TVelmoDataSource::NotifyGridsMoveLast() { NotifyGridsMove(true, -1); }
void TVelmoDataSource::NotifyGridsMoveNext() { NotifyGridsMove(false, 9); }
void TVelmoDataSource::NotifyGridsMovePrior() { NotifyGridsMove(false, 0); }
void TVelmoDataSource::NotifyGridsPost() { NotifyGridsMove(true, -1); }
void TVelmoDataSource::NotifyGridsCancel() { NotifyGridsMove(true, -1); }
void TVelmoDataSource::NotifyGridsDelete() { NotifyGridsMove(true, -1); }

void TVelmoDataSource::ResetGridPages() {
    ForEachServed([](TComponent& grid, const TDispatchRules& rules) {
        if (rules.ResetPage) rules.ResetPage(grid);
    });
}

void TVelmoDataSource::SyncOtherGrids(TComponent* origin, int col, int row) {
    ForEachServed([&](TComponent& grid, const TDispatchRules& rules) {
        // The origin is told apart by address, so passing nullptr moves the cell in every grid
        // that has the rule.
        if (&grid != origin && rules.SyncCell) rules.SyncCell(grid, col, row);
    });
}

void TVelmoDataSource::RememberTopRecords() {
    ForEachServed([](TComponent& grid, const TDispatchRules& rules) {
        if (rules.RememberTopRecord) rules.RememberTopRecord(grid);
    });
}

void TVelmoDataSource::RefreshIfActive() {
    if (dataSet_ && dataSet_->Active()) RefreshControls();
}

} // namespace velmo
