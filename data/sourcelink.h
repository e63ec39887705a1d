// TDataSourceLink: a control's link to the data source that serves it, the part every data-aware control
// (field controls, navigators, grids) keeps the same way.
//
// The link registers its control with the data source; the data source watches the control (a destroyed
// control leaves its registry) and the control hears of the data source's destruction through that same
// watch, also across forms. That watch is lost when the control or the data source merely changes owner
// (every removal notice drops the pair's free notifications), so the link does not depend on it alone: it
// reads the data source through the data source's alive token, and a link that goes with its control
// still unregisters it.
#pragma once

#include <memory>

#include "data/datasource.h"

namespace velmo {

class TDataSourceLink {
public:
    // `control` owns this link and outlives it.
    explicit TDataSourceLink(TComponent& control) : control_(control) {}
    // Leaves the registry of a data source that is still alive.
    ~TDataSourceLink() { Unlink(); }
    TDataSourceLink(const TDataSourceLink&) = delete;
    TDataSourceLink& operator=(const TDataSourceLink&) = delete;

    // nullptr once the linked data source has begun to be destroyed, whether or not its notice arrived.
    TVelmoDataSource* DataSource() const { return sourceAlive_.expired() ? nullptr : source_; }
    // The linked dataset, or nullptr without data source or dataset.
    TVelmoDataSet* DataSet() const;

    // Stores `source` and registers the control with it (at the end of its registry); nullptr links none.
    // Unlink first: a link holds one data source.
    void Link(TVelmoDataSource* source);
    // Unregisters the control from a live linked data source and forgets it.
    void Unlink();

    // The removal notice: answers true when `component` was the linked data source, which is forgotten.
    // A data source that only left its owner also lets go of the control.
    bool RemovalOf(TComponent* component);

private:
    TComponent& control_;
    // Compared with removal notices as it is; read through DataSource().
    TVelmoDataSource* source_ = nullptr;
    std::weak_ptr<const void> sourceAlive_;
};

} // namespace velmo
