// TRecordCursor: the reading position of an engine object over its open store, and the records read
// around it.
//
// The place (TPlace) is one of
//   current record: Row set and !AtEnd; Pos is its position (1 or more);
//   end position:   AtEnd (after StepForward from the last record); Row may still hold the last record
//                   (at Pos), for StepBackward back to it;
//   empty view:     no Row, !AtEnd, Pos 0.
//
// Numbering. Positions are those of the store's view as numbered at the last reporting move that
// noticed other processes' commits (SyncStore), at Open, or after this object's own writes. The cache
// holds the records read lately by their position in that numbering. Whenever the numbering may change,
// the cache is dropped and the generation counted up (DropCache): a place saved earlier (a callback's
// snapshot, the edit buffer's anchor) then no longer names a position, only a record, whose position
// Return finds again. Moves without a Sync (GoTo, StepForward, StepBackward) keep the numbering, so that
// the page a grid fills after a move is one consistent view and records around the current one cost no
// read to return to.
//
// Every record in the cache, and the place's Row, has a record id and one value per field.
#pragma once

#include "engine/recordstore.h"
#include "engine/rowcache.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::filedataset {

struct TPlace {
    TRowPtr Row;
    std::int64_t Pos = 0;
    bool AtEnd = false;
};

class TRecordCursor {
public:
    // Reads `store` (owned by the engine object; it stays open until Detach) from an empty place and
    // cache.
    void Attach(TRecordStore* store);
    // Forgets the store, the place and every cached record.
    void Detach();

    const TPlace& Place() const { return place_; }
    // Counts the cache drops (DropCache).
    std::uint64_t Generation() const { return generation_; }
    const TRowCache& Cache() const { return cache_; }

    // The current record; null at the end position and in an empty view.
    const TRecord* Current() const;
    std::int64_t CurrentId() const;
    // The current record's position; count + 1 at the end position of a view that has records; 0 in an
    // empty view.
    std::int64_t CurrentPosition() const;
    // Whether the current record's value of a non-Unicode field is well-formed UTF-8 (checked when it
    // was read); false without a current record.
    bool PlainTextAt(int field) const;

    // A record as read, with its checks made once.
    TRowPtr MakeRow(TRecord record) const;

    // ---- Reporting moves and what follows writes: these may read the store afresh ----

    // Notices other processes' commits. When there were any, the cache is dropped and `*changed`
    // (may be null) tells the caller that the current record's position must be found again.
    TStatus SyncStore(bool* changed);
    // Forgets every cached record, the current one staying current at what is now only its former
    // position.
    void DropCache();
    void SetEmptyView();
    // The first (last) record current; with `sync`, after a Sync that rides along with the read (First
    // and Last), the cache dropped when it found others' commits.
    TStatus LoadFirst(bool sync = false);
    TStatus LoadLast(bool sync = false);
    // The record after `from` current (from need not exist any more), else the last record.
    TStatus PlaceAfter(const TRecord& from);
    // After `removed` was removed: the record after it current, else the last one, from what Remove told
    // (`told`) when it told its position and the records after it, else read. The cache is dropped first.
    TStatus PlaceRemoved(const TRecord& removed, TRemoved& told);
    // Records a Remove is asked to read after the removed one (TRemoved::Want).
    static int RemovedWindow();
    // `row` current at its position; when the view does not hold it (deleted, or outside the filter),
    // the record that follows it in view order, else the last one.
    TStatus PlaceAt(const TRowPtr& row);
    // Finds the current place's position again after the cache was dropped; its record stays as held
    // (RereadCurrent reads it again).
    TStatus Reanchor();
    // Next and Prior: Sync, then the next (previous) record; stays on the last (first) one. From the end
    // position or an empty view they land on a record when there is one. When the record must be read,
    // the Sync rides along with the read (SyncAndRead): one read on a register.
    TStatus MoveForward();
    TStatus MoveBackward();
    // A record just written current: at `position` when the write found it (above 0), else where PlaceAt
    // finds it. The cache is dropped first (the write renumbered the view).
    TStatus PlaceWritten(const TRowPtr& row, std::int64_t position);
    // The current record read again (a current record is needed): what the file holds now replaces it,
    // and when the file holds it no more the record after it is current. The cache is dropped and its
    // position found again when `renumbered` (others' commits may have moved every position) or when its
    // sort key changed (a changed key moves it); otherwise it stays at its place.
    TStatus RereadCurrent(bool renumbered);
    // As RereadCurrent, with the current record as the caller read it again already (TRecordStore::Reread):
    // `stored`, or an invalid record when the file holds it no more.
    TStatus TakeStored(TRecord stored, bool renumbered);

    // ---- Moves in the numbering of the last reporting move: no Sync ----

    // The record at `position` current; `*found` false (nothing moved) when the view has no such record
    // any more. The caller checks `position` against the count.
    TStatus GoTo(std::int64_t position, bool* found);
    // StepNext: the next record, or the end position after the last one.
    TStatus StepForward();
    // StepPrior: the previous record (from the end position: the last record); stays at the first.
    TStatus StepBackward(bool* moved);
    // Puts back a place saved at `generation`: as it was when the numbering is the same (its record cached
    // at its position again), else found again (Reanchor).
    TStatus Return(const TPlace& place, std::uint64_t generation);

private:
    // The current record read again with the same values: it replaces the one held, at its position.
    void Replace(const TRowPtr& row);
    void Land(std::int64_t pos, TRowPtr row);
    TRowPtr CacheRun(std::vector<TRecord>& records, std::int64_t first, int step);
    TStatus LoadAt(std::int64_t position, bool* found);
    TStatus PlaceBefore(const TRecord& from);
    TStatus PlaceRun(std::vector<TRecord>& records, bool forward);
    TStatus Read(const TRecord* from, bool forward, bool sync, std::vector<TRecord>* records, bool* changed);
    TStatus Move(bool forward);
    TStatus Step(bool forward, bool* moved);
    TStatus StepOnto(std::vector<TRecord>& records, bool forward, bool* moved);
    TStatus FromEnd(bool changed);

    TRecordStore* store_ = nullptr;
    TPlace place_;
    TRowCache cache_;
    std::uint64_t generation_ = 0; // counts cache drops
};

} // namespace velmo::filedataset
