// TVelmoDataSource: links one dataset to the data-aware controls registered with it.
//
// The registry lists the linked controls (their Name and the object) in order of registration, each at
// most once; the controls are not owned. Every dispatch walks the registry as it was when the walk
// began (its size read once), skips a control destroyed meanwhile, and serves each entry by the rules
// registered for its exact class (dispatch.h). Each dispatch reads the engine anew: the data source keeps
// no record state.
//
// Loading: references are set in creation order once every component of a description exists, so the
// controls that come after the data source register only after it took its dataset and showed the record
// to those registered by then. When loading ends the data source shows the record to the controls that
// showing missed, without running the scroll triggers again: each control is shown its record once and
// the triggers run once. A navigator that linked before the data source had its dataset keeps its stored
// button states until the first change or move (one that links later gets the button-state rule at
// once), unless the dataset is closed when loading ends: then the rule switches every button off.
//
// Lifetimes: a registered control that is destroyed leaves the registry (the data source watches it
// with a free notification, and the control's link unregisters it). The data source and its dataset
// watch each other through their alive tokens: the link survives an owner change of either one, and
// each reads the other as none once it has begun to be destroyed.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "data/dispatch.h"
#include "platform/core/component.h"
#include "platform/core/stringlist.h"

namespace velmo {

class TVelmoDataSet;
class IFileDataSetPtr;

// The navigator's button-state rule: the ten buttons' enabled states (First, Prior, Next, Last, Insert,
// Edit, Delete, Query, Post, Cancel) for the engine's record state, read anew for each of its tests in the
// order "InActive", "Browse", "Insert", "Edit". Nothing when the state is none of these (the buttons then
// stay as they are). RefreshNavigators applies it to every navigator; a web page applies it to its buttons.
std::optional<TNavigatorButtonStates> NavigatorButtonStates(const IFileDataSetPtr& engine);

class TVelmoDataSource : public TComponent {
    VELMO_CLASS(TVelmoDataSource, TComponent)

public:
    explicit TVelmoDataSource(TComponent* owner);
    ~TVelmoDataSource() override;

    // Published. The linked dataset (not owned); nullptr without one or once it has begun to be destroyed.
    TVelmoDataSet* DataSet() const { return dataSet_.get(); }
    // Clears the old dataset's link to this data source (unless it has moved on to another one), links
    // `value` back to this data source and, when it is active, runs RefreshControls. A dataset linked here
    // leaves the data source it served before, whose DataSet still names it.
    void SetDataSet(TVelmoDataSet* value);

    // --- Registry ---
    // Appends (control's Name, control) unless the control is registered already; nullptr does nothing.
    // The control is not owned: it must unregister before it is freed (TDataSourceLink does), and the
    // data source also drops a control it hears being destroyed.
    void RegisterControl(TComponent* control);
    // Removes the control's entry; nothing for nullptr or a control that is not registered.
    void UnregisterControl(TComponent* control);
    const TStrings& Registry() const { return *registry_; }
    // The registered controls, read once, that are still alive when asked.
    std::vector<TComponentPtr<TComponent>> RegistrySnapshot() const;

    // --- Dispatch ---
    // Each walks the registry as it is when the walk begins and serves each entry by the rules of its
    // exact class (dispatch.h); each does nothing without a linked dataset. Engine failures raise
    // EEngineError out of the walk at that control; the controls served before keep what they got.

    // Shows the current record in every control (field controls by their refresh rule, grids refill their
    // page), between the trgBeforeScroll and trgAfterScroll triggers. Nothing, triggers included, while
    // the record is in "Edit". Run by the dataset's record change, open and close, and by linking.
    void RefreshControls();
    // The same for the single-field desktop controls only. Run by a grid that moved the engine itself.
    void RefreshFieldControls();
    // Applies the button-state rule (the engine state read anew for each test) to every navigator. Run
    // after moves, on record and state changes, on open and close, and when a navigator links.
    void RefreshNavigators();
    // Each grid runs the branch of each of "InActive", "Browse", "Insert" and "Cancel" that the state,
    // read anew for each test, matches. Run on state changes, open and close.
    void UpdateGridsForState();
    // Before a navigator's move or post: each grid prepares, re-anchoring its page always for First,
    // Last and Post, for Next when its current ANSI cell is in row 9 or it has none, for Prior when that
    // cell is in row 0 or it has none.
    void NotifyGridsMoveFirst();
    void NotifyGridsMoveLast();
    void NotifyGridsMoveNext();
    void NotifyGridsMovePrior();
    void NotifyGridsPost();
    // Before a navigator's Cancel or Delete, as before a post: the current record changes and the page is
    // shown again around it, and each grid's focus follows it there, so that the focus row shows the
    // record an edit goes to.
    void NotifyGridsCancel();
    void NotifyGridsDelete();
    // Every grid forgets its page anchor. Run by the dataset's page reset and close.
    void ResetGridPages();
    // Moves the current cell of every grid but `grid` (the one that asked, not owned) to (col, row).
    void SyncOtherGrids(TComponent* grid, int col, int row);
    // Every grid remembers the record shown in its first row as its page anchor.
    void RememberTopRecords();
    // RefreshControls when a dataset is linked and active.
    void RefreshIfActive();

    // Drops a registered control that is being destroyed; one that merely changes owner stays, and so does
    // the dataset link (see DataSet).
    void Notification(TComponent* component, TOperation operation) override;
    // Shows the record to the controls that registered after the link showed it while loading, and
    // switches the navigators off over a closed dataset (see Loading above).
    void Loaded() override;

private:
    // Runs `action` for each registry entry (as read at the start) whose exact class has rules.
    template <class F>
    void ForEachServed(F&& action) const;
    void NotifyGridsMove(bool reanchorAlways, int edgeRow);
    // With a linked dataset not in "Edit": trgBeforeScroll, `refresh` over the registry, trgAfterScroll;
    // answers whether it ran.
    template <class F>
    bool RefreshBetweenScrollTriggers(F&& refresh);

    std::unique_ptr<TStringList> registry_;
    // While loading: the record was shown (by the link to an active dataset), and the controls that
    // registered after that, which Loaded shows it to.
    bool shownWhileLoading_ = false;
    std::vector<TComponentPtr<TComponent>> registeredAfterShown_;
    // Watched through its alive token, not its free notification: every removal notice, an owner
    // change's too, drops the pair's free notifications while the link stays.
    TComponentPtr<TVelmoDataSet> dataSet_;
};

} // namespace velmo
