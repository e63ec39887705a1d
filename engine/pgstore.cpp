// The register on a server: definitions, direction, Sync and counts. The contract is in pgstore.h, the
// layout in SERVER.md, the state of an open register in pgstoreimpl.h; opening, reads, writes, the
// filtered view and the integrity check have files of their own.
#include "engine/pgstore.h"

#include "engine/pgstoreimpl.h"

#include <algorithm>
#include <utility>

namespace velmo {

using namespace store;

TServerStore::TServerStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TServerStore::~TServerStore() = default;

const std::string& TServerStore::Name() const {
    return impl_->shown;
}
bool TServerStore::ReadOnly() const {
    return impl_->readOnly;
}
std::int64_t TServerStore::RoundTrips() const {
    return impl_->conn->RoundTrips();
}
const std::vector<TFieldDef>& TServerStore::Fields() const {
    return impl_->fields;
}

void TServerStore::SetDescending(bool descending) {
    impl_->descending = descending;
}
bool TServerStore::Descending() const {
    return impl_->descending;
}
void TServerStore::SetBlockSize(int size) {
    impl_->blockSize = std::max(1, size);
    impl_->index->SetBlockSize(impl_->blockSize);
}

TStatus TServerStore::Sync(bool* changed) {
    Impl& s = *impl_;
    if (changed) *changed = false;
    VELMO_TRY(s.Fresh());
    PgResult r;
    VELMO_TRY(s.conn->Run("SELECT count, version FROM " + s.Table("state"), {}, &r,
                          "looking for other users' changes"));
    const bool others = r.Int(0, 1) != s.version;
    if (others) {
        s.count = r.Int(0, 0);
        s.version = r.Int(0, 1);
        s.index->DropBlocks();
    }
    if (!s.terms.empty() && (others || s.filterStale))
        VELMO_TRY(s.BuildFilter(s.terms, &s.filterCount));
    if (changed) *changed = others;
    return TStatus::OK();
}

std::int64_t TServerStore::Count() const {
    return impl_->terms.empty() ? impl_->count : impl_->filterCount;
}
std::int64_t TServerStore::TotalCount() const {
    return impl_->count;
}

} // namespace velmo
