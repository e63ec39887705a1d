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
// the triggers run once. Navigators keep their stored button states until the first change or move,
// unless the dataset is closed then: the button-state rule switches them all off.
//
// Lifetimes: a registered control that is destroyed leaves the registry (the data source watches it
// with a free notification, and the control's link unregisters it). The data source and its dataset
// watch each other through their alive tokens: the link survives an owner change of either one, and
// each reads the other as none once it has begun to be destroyed.
#pragma once

#include <memory>
#include <vector>

#include "data/dispatch.h"
#include "platform/core/component.h"
#include "platform/core/stringlist.h"

namespace velmo {

class TVelmoDataSet;

class TVelmoDataSource : public TComponent {
    VELMO_CLASS(TVelmoDataSource, TComponent)

public:
    explicit TVelmoDataSource(TComponent* owner);
    ~TVelmoDataSource() override;

    // Published.
    TVelmoDataSet* DataSet() const { return dataSet_.get(); }
    void SetDataSet(TVelmoDataSet* value);

    // Registry.
    void RegisterControl(TComponent* control);
    void UnregisterControl(TComponent* control);
    const TStrings& Registry() const { return *registry_; }
    // The registered controls, read once, that are still alive when asked.
    std::vector<TComponentPtr<TComponent>> RegistrySnapshot() const;

    // Dispatch.
    void RefreshControls();
    void RefreshFieldControls();
    void RefreshNavigators();
    void UpdateGridsForState();
    void NotifyGridsMoveFirst();
    void NotifyGridsMoveLast();
    void NotifyGridsMoveNext();
    void NotifyGridsMovePrior();
    void NotifyGridsPost();
    void ResetGridPages();
    void SyncOtherGrids(TComponent* grid, int col, int row);
    void RememberTopRecords();
    void RefreshIfActive();

    void Notification(TComponent* component, TOperation operation) override;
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
