// The reading position and its cache; the contract is in recordcursor.h.
#include "engine/recordcursor.h"

#include "platform/core/ansi.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace velmo::filedataset {

namespace {

// Records read ahead (or behind) in one storage read: more than a grid page of ten, so that filling a
// page after GoToRecord costs one read.
constexpr int kWindow = 16;

} // namespace

void TRecordCursor::Attach(TRecordStore* store) {
    store_ = store;
    place_ = TPlace{};
    DropCache();
}

void TRecordCursor::Detach() {
    store_ = nullptr;
    place_ = TPlace{};
    DropCache();
}

const TRecord* TRecordCursor::Current() const {
    if (place_.AtEnd || !place_.Row) return nullptr;
    return &place_.Row->Record;
}

std::int64_t TRecordCursor::CurrentId() const {
    const TRecord* current = Current();
    return current ? current->Id : 0;
}

std::int64_t TRecordCursor::CurrentPosition() const {
    if (Current()) return place_.Pos;
    if (place_.AtEnd && store_->Count() > 0) return store_->Count() + 1;
    return 0;
}

bool TRecordCursor::PlainTextAt(int field) const {
    if (!Current()) return false;
    const auto i = static_cast<std::size_t>(field);
    return i < place_.Row->PlainText.size() && place_.Row->PlainText[i];
}

TRowPtr TRecordCursor::MakeRow(TRecord record) const {
    auto row = std::make_shared<TRow>();
    const std::vector<TFieldDef>& fields = store_->Fields();
    row->PlainText.assign(fields.size(), false);
    for (std::size_t i = 0; i < fields.size() && i < record.Values.size(); ++i)
        row->PlainText[i] = !fields[i].IsUnicode && IsUtf8(record.Values[i]);
    row->Record = std::move(record);
    return row;
}

void TRecordCursor::SetEmptyView() {
    place_ = TPlace{};
}

// The record at `pos` current. The cache keeps the records nearest to it.
void TRecordCursor::Land(std::int64_t pos, TRowPtr row) {
    place_ = TPlace{std::move(row), pos, false};
    cache_.Trim(pos);
}

// Caches the records of one read: records[i] at position `first` + i * `step` (step -1 for a read
// backwards). Answers the first of them.
TRowPtr TRecordCursor::CacheRun(std::vector<TRecord>& records, std::int64_t first, int step) {
    TRowPtr head;
    std::int64_t pos = first;
    for (TRecord& record : records) {
        TRowPtr row = MakeRow(std::move(record));
        if (!head) head = row;
        if (pos >= 1) cache_.Put(pos, std::move(row));
        pos += step;
    }
    return head;
}

// Forgets every cached record, the current one staying current at what is now only its former
// position. Counted, so that places saved before (snapshots, the anchor) know to find their record's
// position again.
void TRecordCursor::DropCache() {
    ++generation_;
    cache_.Clear();
}

TStatus TRecordCursor::SyncStore(bool* changed) {
    bool any = false;
    VELMO_TRY(store_->Sync(&any));
    if (any) DropCache();
    if (changed) *changed = any;
    return TStatus::OK();
}

// Reads a window from an end or from `from` (as SyncAndRead), after a Sync when `sync`: then the Sync
// rides along with the read, and the cache is dropped when it found others' commits.
TStatus TRecordCursor::Read(const TRecord* from, bool forward, bool sync, std::vector<TRecord>* records,
                            bool* changed) {
    *changed = false;
    if (!sync) {
        if (!from) return forward ? store_->ReadFirst(kWindow, records) : store_->ReadLast(kWindow, records);
        return forward ? store_->ReadAfter(*from, kWindow, records) : store_->ReadBefore(*from, kWindow, records);
    }
    VELMO_TRY(store_->SyncAndRead(from, forward, kWindow, records, changed));
    if (*changed) DropCache();
    return TStatus::OK();
}

TStatus TRecordCursor::LoadFirst(bool sync) {
    std::vector<TRecord> records;
    bool changed = false;
    VELMO_TRY(Read(nullptr, true, sync, &records, &changed));
    if (records.empty()) {
        SetEmptyView();
        return TStatus::OK();
    }
    Land(1, CacheRun(records, 1, 1));
    return TStatus::OK();
}

TStatus TRecordCursor::LoadLast(bool sync) {
    std::vector<TRecord> records;
    bool changed = false;
    VELMO_TRY(Read(nullptr, false, sync, &records, &changed));
    if (records.empty()) {
        SetEmptyView();
        return TStatus::OK();
    }
    // Not below the records read: a count from before other processes' inserts must not number
    // any of them 0 or less.
    const std::int64_t last = std::max(store_->Count(), static_cast<std::int64_t>(records.size()));
    Land(last, CacheRun(records, last, -1));
    return TStatus::OK();
}

// Reads the window starting at `position`; `*found` false when the view has no such position.
TStatus TRecordCursor::LoadAt(std::int64_t position, bool* found) {
    std::vector<TRecord> records;
    VELMO_TRY(store_->ReadAt(position, kWindow, &records));
    *found = !records.empty();
    if (*found) Land(position, CacheRun(records, position, 1));
    return TStatus::OK();
}

TStatus TRecordCursor::PlaceAfter(const TRecord& from) {
    std::vector<TRecord> records;
    VELMO_TRY(store_->ReadAfter(from, kWindow, &records));
    return PlaceRun(records, true);
}

TStatus TRecordCursor::PlaceRemoved(const TRecord& removed, TRemoved& told) {
    DropCache();
    if (!told.HasNext) return PlaceAfter(removed);
    if (told.Position > 0 && !told.Next.empty()) {
        Land(told.Position, CacheRun(told.Next, told.Position, 1));
        return TStatus::OK();
    }
    return PlaceRun(told.Next, true);
}

int TRecordCursor::RemovedWindow() {
    return kWindow;
}

// The record before `from` current, else the first record.
TStatus TRecordCursor::PlaceBefore(const TRecord& from) {
    std::vector<TRecord> records;
    VELMO_TRY(store_->ReadBefore(from, kWindow, &records));
    return PlaceRun(records, false);
}

// The first of `records`, read after (`forward`) or before a record, current at the position the store
// finds for it; none read: the last (first) record.
TStatus TRecordCursor::PlaceRun(std::vector<TRecord>& records, bool forward) {
    if (records.empty()) return forward ? LoadLast() : LoadFirst();
    std::int64_t position = 0;
    VELMO_TRY(store_->Position(records.front(), &position));
    if (position <= 0) return LoadFirst(); // gone again in between: start over
    Land(position, CacheRun(records, position, forward ? 1 : -1));
    return TStatus::OK();
}

TStatus TRecordCursor::PlaceAt(const TRowPtr& row) {
    std::int64_t position = 0;
    VELMO_TRY(store_->Position(row->Record, &position));
    if (position <= 0) return PlaceAfter(row->Record);
    cache_.Put(position, row);
    Land(position, row);
    return TStatus::OK();
}

TStatus TRecordCursor::Reanchor() {
    if (place_.AtEnd) {
        place_ = TPlace{};
        place_.AtEnd = store_->Count() > 0;
        return TStatus::OK();
    }
    if (place_.Row) {
        const TRowPtr row = place_.Row;
        return PlaceAt(row);
    }
    return LoadFirst();
}

// The record next to the current one (after it when `forward`) current; `*moved` false when there is
// none, and the current record stays. The cache answers a grid moving over a page and back; past its
// edge one read fetches a window of records on.
TStatus TRecordCursor::Step(bool forward, bool* moved) {
    *moved = false;
    const std::int64_t target = place_.Pos + (forward ? 1 : -1);
    if (const TRowPtr* hit = cache_.Find(target)) {
        Land(target, *hit);
        *moved = true;
        return TStatus::OK();
    }
    if (forward ? place_.Pos >= store_->Count() : place_.Pos <= 1) return TStatus::OK();
    std::vector<TRecord> records;
    bool changed = false;
    VELMO_TRY(Read(&place_.Row->Record, forward, false, &records, &changed));
    return StepOnto(records, forward, moved);
}

// The first of `records`, read next to the current record, current at the position next to it.
TStatus TRecordCursor::StepOnto(std::vector<TRecord>& records, bool forward, bool* moved) {
    const std::int64_t target = place_.Pos + (forward ? 1 : -1);
    if (records.empty()) return TStatus::OK();
    // The record left stays cached, so that the way back costs no read.
    cache_.Put(place_.Pos, place_.Row);
    Land(target, CacheRun(records, target, forward ? 1 : -1));
    *moved = true;
    return TStatus::OK();
}

// StepNext: the next record, or the end position after the last one. No Sync: a grid filling a page
// reads one numbering.
TStatus TRecordCursor::StepForward() {
    if (!Current()) return TStatus::OK(); // the end position or an empty view
    bool moved = false;
    VELMO_TRY(Step(true, &moved));
    // At the end position the last record stays in the place, for StepPrior back to it.
    if (!moved) place_.AtEnd = true;
    return TStatus::OK();
}

// StepPrior: the previous record (from the end position: the last record); stays at the first.
TStatus TRecordCursor::StepBackward(bool* moved) {
    *moved = false;
    if (place_.AtEnd) {
        if (place_.Row)
            place_.AtEnd = false;
        else
            VELMO_TRY(LoadLast());
        *moved = Current() != nullptr;
        return TStatus::OK();
    }
    if (!Current()) return TStatus::OK();
    return Step(false, moved);
}

// Next or Prior from the end position: the last record, which the place still holds unless others'
// commits (`changed`) may have put records after it.
TStatus TRecordCursor::FromEnd(bool changed) {
    if (changed || !place_.Row) return LoadLast();
    place_.AtEnd = false;
    return TStatus::OK();
}

// Next and Prior. When the records next to the current one must be read, the Sync rides along with that
// read (the records after a record are the same whether or not others wrote; only their positions are
// not): one read on a register. So does it when the target is cached but the record beyond it is not: the
// grid's page after the move would read on there, and the window read now costs no round trip more than
// the Sync. Otherwise (both cached, the current record the last of the view, the end position or an empty
// view) the Sync comes first.
TStatus TRecordCursor::Move(bool forward) {
    const int step = forward ? 1 : -1;
    const std::int64_t target = place_.Pos + step;
    const bool inView = forward ? place_.Pos < store_->Count() : place_.Pos > 1;
    bool changed = false;
    if (Current() && inView && (!cache_.Find(target) || !cache_.Find(target + step))) {
        const TRowPtr from = place_.Row;
        std::vector<TRecord> records;
        VELMO_TRY(Read(&from->Record, forward, true, &records, &changed));
        if (changed) return PlaceRun(records, forward);
        bool moved = false;
        return StepOnto(records, forward, &moved);
    }
    VELMO_TRY(SyncStore(&changed));
    if (place_.AtEnd) return FromEnd(changed);
    if (!Current()) return LoadFirst();
    if (changed) {
        const TRowPtr from = place_.Row;
        return forward ? PlaceAfter(from->Record) : PlaceBefore(from->Record);
    }
    bool moved = false;
    return Step(forward, &moved);
}

TStatus TRecordCursor::MoveForward() {
    return Move(true);
}

TStatus TRecordCursor::MoveBackward() {
    return Move(false);
}

TStatus TRecordCursor::PlaceWritten(const TRowPtr& row, std::int64_t position) {
    DropCache();
    if (position > 0) {
        cache_.Put(position, row);
        Land(position, row);
        return TStatus::OK();
    }
    return PlaceAt(row);
}

void TRecordCursor::Replace(const TRowPtr& row) {
    place_.Row = row;
    cache_.Put(place_.Pos, place_.Row);
    cache_.Trim(place_.Pos);
}

TStatus TRecordCursor::RereadCurrent(bool renumbered) {
    TRecord fresh;
    bool exists = false;
    VELMO_TRY(store_->Reread(place_.Row->Record, &fresh, &exists));
    return TakeStored(exists ? std::move(fresh) : TRecord{}, renumbered);
}

TStatus TRecordCursor::TakeStored(TRecord stored, bool renumbered) {
    const TRecord old = place_.Row->Record;
    if (!stored.Valid()) {
        DropCache();
        return PlaceAfter(old);
    }
    if (renumbered || stored.SortKey != old.SortKey) {
        // A changed key moves the record, and other commits may move every position.
        DropCache();
        return PlaceAt(MakeRow(std::move(stored)));
    }
    // The same place in the same numbering, whatever its values.
    Replace(MakeRow(std::move(stored)));
    return TStatus::OK();
}

TStatus TRecordCursor::GoTo(std::int64_t position, bool* found) {
    *found = true;
    if (const TRowPtr* hit = cache_.Find(position)) {
        Land(position, *hit);
        return TStatus::OK();
    }
    return LoadAt(position, found);
}

// When the cache was dropped meanwhile the saved position may be stale, so the current record is placed
// again; otherwise the numbering is the same and the record is cached at its position again, for a
// grid's GoToRecord back to it.
TStatus TRecordCursor::Return(const TPlace& place, std::uint64_t generation) {
    place_ = place;
    if (generation != generation_) return Reanchor();
    if (place_.Row && place_.Pos >= 1 && !cache_.Find(place_.Pos)) {
        cache_.Put(place_.Pos, place_.Row);
        cache_.Trim(place_.Pos);
    }
    return TStatus::OK();
}

} // namespace velmo::filedataset
