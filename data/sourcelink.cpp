/*
 * Ties a control to a data source through a raw pointer and an alive token, registering the
 * control in Link and unregistering it in Unlink or RemovalOf.
 */
#include "data/sourcelink.h"

namespace velmo {

TVelmoDataSet* TDataSourceLink::DataSet() const {
    TVelmoDataSource* source = DataSource();
    return source ? source->DataSet() : nullptr;
}

void TDataSourceLink::Link(TVelmoDataSource* source) {
    source_ = source;
    sourceAlive_ = source ? source->AliveToken() : std::weak_ptr<const void>();
    if (source) source->RegisterControl(&control_);
}

void TDataSourceLink::Unlink() {
    // Read before the members are cleared: afterwards DataSource() would answer nullptr and the
    // control would stay in the registry.
    TVelmoDataSource* live = DataSource();
    source_ = nullptr;
    sourceAlive_.reset();
    if (live) live->UnregisterControl(&control_);
}

bool TDataSourceLink::RemovalOf(TComponent* component) {
    if (!component || component != source_) return false;
    // Read before forgetting: nullptr when the notice is the data source's own destruction.
    TVelmoDataSource* live = DataSource();
    source_ = nullptr;
    sourceAlive_.reset();
    if (live && !live->IsDestroying()) live->UnregisterControl(&control_);
    return true;
}

} // namespace velmo
