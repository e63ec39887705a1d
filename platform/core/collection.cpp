/*
 * Keeps an ordered list of items and the link from each item back to its list. Items join through
 * InsertItem and leave through RemoveItem, which change the list entry and the back pointer
 * together, so deleting an item also takes it out of its list. Changes reach the virtual Update
 * only while updateCount_ is zero, so each BeginUpdate needs its EndUpdate, on error paths too.
 */
#include "platform/core/collection.h"

#include <algorithm>

#include "platform/core/exception.h"

namespace velmo {

VELMO_DEFINE_CLASS(TCollectionItem, TPersistent) {}
VELMO_DEFINE_CLASS(TCollection, TPersistent) {}
VELMO_DEFINE_CLASS(TOwnedCollection, TCollection) {}

// --- TCollectionItem ------------------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() {
    if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
    if (collection == collection_) return;
    // Removal comes first because InsertItem just overwrites collection_; the old list would
    // otherwise keep a pointer to an item that has left it.
    if (collection_) collection_->RemoveItem(this);
    if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
    if (!collection_) return -1;
    auto& items = collection_->items_;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int index) {
    int current = Index();
    if (current >= 0 && current != index) collection_->MoveItem(current, index);
}

String TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const String&) { Changed(false); }

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

void TCollectionItem::Changed(bool allItems) {
    // A change made inside an update block is not queued: the closing EndUpdate reports the whole
    // list with nullptr instead.
    if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

// --- TCollection ----------------------------------------------------------------------------------------

TCollection::TCollection(const TClassInfo& itemClass) : itemClass_(itemClass) {}

TCollection::~TCollection() {
    ++updateCount_; // no Update calls from a dying collection
    // Clear's own update pair takes the counter from 1 to 2 and back to 1, so it does not reach
    // zero here.
    Clear();
}

TCollectionItem* TCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() {
    TCollectionItem* item = itemClass_.CreateItem(this);
    Changed();
    return item;
}

TCollectionItem* TCollection::Insert(int index) {
    BeginUpdate();
    TCollectionItem* item = nullptr;
    try {
        item = Add();
        item->SetIndex(index);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return item;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
    if (items_.empty()) return;
    // The loop below ends because each item's destructor removes its own entry from items_.
    BeginUpdate();
    while (!items_.empty()) delete items_.back();
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (TCollectionItem* item : items_)
        if (item->ID() == id) return item;
    return nullptr;
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TCollection*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Clear would delete the very items about to be copied.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        for (TCollectionItem* item : other->items_) Add()->Assign(item);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
    if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
    items_.push_back(item);
    item->collection_ = this;
    // Clear does not reset the counter and numbers are not reused: with items 0, 1 and 2, deleting
    // 1 still gives the next item 3.
    item->id_ = nextId_++;
}

void TCollection::RemoveItem(TCollectionItem* item) {
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    item->collection_ = nullptr;
    Changed();
}

void TCollection::MoveItem(int from, int to) {
    // `to` is the final position: moving A from 0 to 2 in [A, B, C, D] gives [B, C, D], then [B,
    // C, A, D]. A `to` of 99 becomes 3. The clamp needs a non-empty list, which SetIndex ensures
    // by finding the item first.
    to = std::clamp(to, 0, Count() - 1);
    TCollectionItem* item = items_[static_cast<std::size_t>(from)];
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, item);
    Changed();
}

} // namespace velmo
