// The register on a server: definitions, direction, Sync and counts. The contract is in store.h, the
// layout in SERVER.md, the state of an open register in storeimpl.h; opening, reads, writes, the
// filtered view and the integrity check have files of their own.
#include "engine/server/store.h"

#include "engine/server/storeimpl.h"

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

PgConnection::Statement TServerStore::Impl::StateStatement() const {
    return {"SELECT count, version FROM " + Table("state"), {}};
}

bool TServerStore::Impl::NoteState(const PgResult& state) {
    if (state.Int(0, 1) == version) return false;
    count = state.Int(0, 0);
    version = state.Int(0, 1);
    index->DropBlocks();
    return true;
}

TStatus TServerStore::Impl::Sync(bool* changed) {
    *changed = false;
    VELMO_TRY(Fresh());
    PgResult r;
    const PgConnection::Statement state = StateStatement();
    VELMO_TRY(conn->Run(state.sql, state.params, &r, "looking for other users' changes"));
    const bool others = NoteState(r);
    if (!terms.empty() && (others || filterStale)) VELMO_TRY(BuildFilter(terms, &filterCount));
    *changed = others;
    return TStatus::OK();
}

TStatus TServerStore::Sync(bool* changed) {
    bool others = false;
    if (changed) *changed = false;
    VELMO_TRY(impl_->Sync(&others));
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
