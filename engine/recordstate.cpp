// The record states' names and the debug check of their invariants; the notes are in recordstate.h.
#include "engine/recordstate.h"

#include <cstdio>
#include <cstdlib>

namespace velmo::filedataset {

const char* StateName(TState state) {
    switch (state) {
    case TState::InActive:
        return "InActive";
    case TState::Browse:
        return "Browse";
    case TState::Insert:
        return "Insert";
    case TState::Edit:
        return "Edit";
    case TState::Cancel:
        return "Cancel";
    }
    return "InActive";
}

#ifndef NDEBUG
namespace {

// An invariant that does not hold is a fault of the engine, never of its caller: stop where it shows.
void Expect(bool holds, const char* invariant, const TStateFacts& facts) {
    if (holds) return;
    std::fprintf(stderr, "engine object: invariant %s does not hold in state %s\n", invariant,
                 StateName(facts.State));
    std::abort();
}

bool WellFormedRow(const TRowPtr& row, std::size_t fields) {
    return row && row->Record.Valid() && row->Record.Values.size() == fields &&
           row->PlainText.size() == fields;
}

// I6 and the rows of I7 for one place.
void ExpectPlace(const TPlace& place, std::size_t fields, const char* which, const TStateFacts& facts) {
    // At the end position and on a current record alike: a row has its position, no row has none.
    Expect(place.Row ? place.Pos >= 1 : place.Pos == 0, which, facts);
    if (place.Row) Expect(WellFormedRow(place.Row, fields), "I7 (a held row)", facts);
}

} // namespace
#endif

void CheckRecordState([[maybe_unused]] const TStateFacts& facts) {
#ifndef NDEBUG
    const bool open = facts.Store != nullptr;
    const bool editing = facts.State == TState::Insert || facts.State == TState::Edit;
    const std::size_t fields = facts.FieldCount;
    const TPlace& place = facts.Cursor->Place();

    Expect((facts.State == TState::InActive) == !open && facts.State != TState::Cancel, "I1", facts);
    Expect(editing ? facts.BufferSize == fields : facts.BufferSize == 0, "I2", facts);
    Expect(!facts.BufferCurrent || editing, "I3", facts);
    const bool hasOriginal = facts.Original->Valid();
    Expect(hasOriginal == (facts.State == TState::Edit), "I4", facts);
    if (hasOriginal) Expect(facts.Original->Values.size() == fields, "I4 (values of the original)", facts);
    const TPlace& anchor = *facts.Anchor;
    if (!editing)
        Expect(!anchor.Row && !anchor.AtEnd && anchor.Pos == 0, "I5 (an anchor outside an edit)", facts);
    Expect(facts.AnchorGeneration <= facts.Cursor->Generation(), "I5 (the anchor's generation)", facts);
    ExpectPlace(place, fields, "I6 (the reading position)", facts);
    ExpectPlace(anchor, fields, "I6 (the anchor)", facts);
    const auto& cached = facts.Cursor->Cache().Rows();
    Expect(cached.size() <= kCacheSize, "I7 (the cache's bound)", facts);
    for (const auto& [pos, row] : cached)
        Expect(pos >= 1 && WellFormedRow(row, fields), "I7 (a cached row)", facts);
    if (!open) Expect(!place.Row && !place.AtEnd && cached.empty(), "I8", facts);
    if (open) {
        Expect(facts.Store->Descending() == facts.DescendingSetting, "I9 (the order)", facts);
        Expect(!facts.Store->Filtered() || facts.FilterActiveSetting, "I9 (the filter)", facts);
    }
    Expect(facts.CallbackDepth == 0 && !facts.CallbackFailurePending, "I10", facts);
#endif
}

} // namespace velmo::filedataset
