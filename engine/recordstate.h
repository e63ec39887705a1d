// NOTES ON THE DESIGN OF THE ENGINE OBJECT'S RECORD STATE
//
// The states a caller sees, and which operation leads from one to another, are the table "Record states"
// of filedataset.h. Inside, the engine object (filedatasetimpl.h) keeps these parts of its state:
//
//   store      the open record store (TRecordStore), or none;
//   cursor     the reading position (place) and the records read around it (cache), recordcursor.h;
//   buffer     the values of the record being inserted or edited, one UTF-8 text per field;
//   current    whether the buffer is what the caller reads (bufferCurrent): true from Insert or Edit
//              until a read of other records (GoToRecord, StepNext, StepPrior) takes the reading
//              position away; ResumeInsert, Post and Cancel bring it back;
//   original   the record as Edit read it (editOriginal): the version a Post of the edit must still find
//              in the file;
//   anchor     the place Insert or Edit started from, with the cursor generation it was saved at: where
//              ResumeInsert, Post and Cancel put the reading position back.
//
// State by state, between two operations:
//
//   InActive   no store; no place (empty view), an empty cache; empty buffer, not current; no original;
//              no anchor.
//   Browse     a store; any place; empty buffer, not current; no original; no anchor.
//   Insert     a store; a buffer of one value per field, current or not; no original; an anchor.
//   Edit       a store; a buffer of one value per field, current or not; the original (a record read
//              from the file); an anchor.
//   Cancel     never between operations: Cancel answers it only inside its first state callback.
//
// Transitions (each is one operation; callbacks run inside it, see filedataset.h):
//
//   InActive --Open--> Browse          the store opened, the first record current;
//   Browse --Insert--> Insert          anchor = place, buffer blank and current;
//   Browse --Edit--> Edit              the current record read again from the store (a newer version
//                                      replaces it, at a place found again when its key changed);
//                                      anchor = place, original = that record, buffer = its values;
//   Browse --Edit refused--> Browse    the store holds the record no more: nothing changes; or its new
//                                      key is outside the filtered view: the record after it current;
//   Insert|Edit --Post--> Browse       written; buffer, original, anchor dropped; the written record
//                                      current (the cache dropped: the write renumbered the view);
//   Insert|Edit --Post refused-->      the same state; buffer and original kept, the buffer current;
//   Insert|Edit --Cancel--> Browse     buffer, original, anchor dropped; the anchor's place current, its
//                                      record read again as the file holds it now;
//   any --Close--> InActive            store, cursor and buffer dropped.
//
// Invariants that hold between operations, whatever other processes do to the file (checked after every
// outermost operation in debug builds by CheckRecordState):
//
//   I1  state is InActive exactly when no store is open; never Cancel.
//   I2  the buffer holds one value per field in Insert and Edit, and is empty otherwise.
//   I3  the buffer is current only in Insert and Edit.
//   I4  there is an original (a valid record of one value per field) exactly in Edit.
//   I5  outside Insert and Edit there is no anchor (an empty place); the anchor's generation is never
//       newer than the cursor's.
//   I6  a place is one of: a current record (Row, Pos >= 1), the end position (AtEnd; with Row, Pos >= 1;
//       without, Pos 0), an empty view (no Row, Pos 0). This holds for the cursor's place and the anchor.
//   I7  every row held (the place's, the anchor's, the cache's) is a valid record with one value and one
//       text check per field; the cache holds positions >= 1 only, and no more than kCacheSize rows.
//   I8  without a store the place is an empty view and the cache is empty.
//   I9  while open, the store's order is the one SetOrderByDesc set, and a filter in the store means the
//       filter is active.
//   I10 no callback is running and no callback failure waits to be reported.
//
// Positions and counts are not compared with each other here: between two reporting moves the count is
// the one of the last Sync while records are read as the file holds them now, so another process can
// make them disagree for a while (see "Several processes" in filedataset.h).
#pragma once

#include "engine/recordcursor.h"
#include "engine/recordstore.h"

#include <cstddef>
#include <cstdint>

namespace velmo::filedataset {

enum class TState { InActive, Browse, Insert, Edit, Cancel };

// The name GetState answers.
const char* StateName(TState state);

// What CheckRecordState looks at; pointers are the engine object's own and only read during the call.
struct TStateFacts {
    TState State = TState::InActive;
    const TRecordStore* Store = nullptr; // null: no store open
    std::size_t FieldCount = 0;          // of the open store
    bool DescendingSetting = false;
    bool FilterActiveSetting = false;
    std::size_t BufferSize = 0;
    bool BufferCurrent = false;
    const TRecord* Original = nullptr;
    const TRecordCursor* Cursor = nullptr;
    const TPlace* Anchor = nullptr;
    std::uint64_t AnchorGeneration = 0;
    int CallbackDepth = 0;
    bool CallbackFailurePending = false;
};

// Checks I1 ... I10 above and aborts naming the first that does not hold. Does nothing in a build with
// NDEBUG: callers may call it after every operation.
void CheckRecordState(const TStateFacts& facts);

} // namespace velmo::filedataset
