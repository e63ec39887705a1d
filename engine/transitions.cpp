// The transitions of the engine object's record state (recordstate.h lists them): Open and Close, Insert,
// Edit, Post, Cancel, Delete and RefreshRecord, with the edit buffer's anchor and the putting back of the
// reading position after each callback. The class is declared in filedatasetimpl.h.
#include "engine/filedatasetimpl.h"

#include "engine/filenames.h"
#include "engine/filterline.h"
#include "engine/storeopen.h"

namespace velmo::filedataset {

namespace {

// The refusals of a write, or an Edit, of a record another process changed or deleted since it was read.
TStatus ChangedByOther() {
    return Error(Code::Conflict, "The record was changed by another user");
}
TStatus DeletedByOther() {
    return Error(Code::Conflict, "The record was deleted by another user");
}

} // namespace

TStatus TFileDataSet::Restore(const TSnapshot& snapshot) {
    bufferCurrent_ = snapshot.BufferCurrent;
    return cursor_.Return(snapshot.Place, snapshot.Generation);
}

TStatus TFileDataSet::ReportRecordChange() {
    const TSnapshot snapshot = Snapshot();
    callbacks_.RecordChange();
    return Restore(snapshot);
}

TStatus TFileDataSet::ReportChangeFrom(const TRecord& old, bool* differs) {
    const TRecord* now = cursor_.Current();
    *differs = !now || now->Id != old.Id || now->Values != old.Values;
    return *differs ? ReportRecordChange() : TStatus::OK();
}

void TFileDataSet::SetAnchor() {
    anchor_ = cursor_.Place();
    anchorGeneration_ = cursor_.Generation();
}

TStatus TFileDataSet::ReturnToAnchor() {
    VELMO_TRY(Restore(TSnapshot{anchor_, true, anchorGeneration_}));
    if (anchorGeneration_ != cursor_.Generation()) SetAnchor(); // found again: keep it, not the stale one
    return TStatus::OK();
}

void TFileDataSet::DiscardBuffer() {
    buffer_.clear();
    bufferCurrent_ = false;
    editOriginal_ = TRecord{};
    anchor_ = TPlace{};
}

TStatus TFileDataSet::DoOpen(Variant& answer) {
    VELMO_TRY(RequireOutsideCallback("Open"));
    if (store_) {
        // A dataset activated again opens again: the file stays as it is, the position too.
        answer = true;
        return TStatus::OK();
    }
    if (!accessAddress_) return OpError(Code::InvalidState, "Open", "no access file was named");
    const TStoreAddress& address = *accessAddress_;

    std::unique_ptr<TRecordStore> store;
    bool exists = false;
    bool fileReadOnly = false;
    // Data read-only is a refusal of this engine, not a way of opening: the store is opened for writing
    // unless this process cannot write it. Fields added one by one define a new file, so the store is
    // only looked for then.
    const TStatus looked = defsForNewFile_
                               ? StoreExists(address, &exists)
                               : OpenExistingStore(address, TOpenMode::AsAllowed, &store, &exists, &fileReadOnly);
    if (!looked.ok()) return exists ? looked : OpError(looked.code(), "Open", looked.Message());
    if (exists && defsForNewFile_) {
        // Opening an existing one instead would let the caller write records of its own fields into a file
        // of other fields, or add to records it never meant to.
        return Error(Code::InvalidArgument,
                     "The " + ShownName(address) +
                         " already exists; fields added with AddField only create a new file");
    }
    if (!exists) {
        if (optionB_) return Error(Code::NotFound, "The " + ShownName(address) + " does not exist");
        std::vector<TFieldDef> fields = defs_;
        if (fields.empty()) {
            if (schemaPath_.empty()) {
                return Error(Code::NotFound, "The " + ShownName(address) +
                                                 " does not exist and no fields are defined to create it");
            }
            VELMO_TRY(ReadDefinitions(schemaPath_, &fields));
        }
        VELMO_TRY(MakeParentFolder("Open", address));
        VELMO_TRY(CreateStore(address, fields, &store));
    }

    store->SetDescending(descending_);
    if (filterActive_) {
        std::vector<TFilterTerm> terms;
        VELMO_TRY(ParseLines("Open", store->Fields(), &terms));
        VELMO_TRY(store->SetFilter(std::move(terms)));
    }

    store_ = std::move(store);
    storeAddress_ = address;
    fileReadOnly_ = fileReadOnly;
    DiscardBuffer();
    cursor_.Attach(store_.get());
    if (TStatus s = cursor_.LoadFirst(); !s.ok()) {
        CloseStore();
        return s;
    }
    state_ = TState::Browse;
    defsForNewFile_ = false;
    answer = true;
    return TStatus::OK();
}

void TFileDataSet::CloseStore() {
    cursor_.Detach();
    store_.reset();
    fileReadOnly_ = false;
    state_ = TState::InActive;
    DiscardBuffer();
}

TStatus TFileDataSet::DoInsert(Variant& answer) {
    VELMO_TRY(RequireMove("Insert"));
    VELMO_TRY(RequireWritable());
    SetAnchor();
    buffer_.assign(store_->Fields().size(), std::string());
    bufferCurrent_ = true;
    state_ = TState::Insert;
    const TSnapshot snapshot = Snapshot();
    callbacks_.StateChange();
    VELMO_TRY(Restore(snapshot));
    callbacks_.RecordChange();
    VELMO_TRY(Restore(snapshot));
    answer = true;
    return TStatus::OK();
}

TStatus TFileDataSet::DoEdit(Variant& answer) {
    VELMO_TRY(RequireMove("Edit"));
    VELMO_TRY(RequireWritable());
    const TRecord* current = cursor_.Current();
    if (!current) return OpError(Code::NotFound, "Edit", "there is no current record to edit");
    // The edit starts from the record as the store holds it now, not as it was read: a Post of a version
    // another process replaced meanwhile would only be refused. A record deleted meanwhile stays as read,
    // as after a refused Delete; the next reporting move or RefreshRecord shows the view without it.
    TRecord stored;
    bool exists = false;
    VELMO_TRY(store_->Reread(*current, &stored, &exists));
    if (!exists) return DeletedByOther();
    if (stored.Version != current->Version) {
        VELMO_TRY(ShowStored(std::move(stored)));
        current = cursor_.Current();
    }
    SetAnchor();
    editOriginal_ = *current;
    buffer_ = current->Values;
    buffer_.resize(store_->Fields().size());
    bufferCurrent_ = true;
    state_ = TState::Edit;
    const TSnapshot snapshot = Snapshot();
    callbacks_.StateChange();
    VELMO_TRY(Restore(snapshot));
    answer = true;
    return TStatus::OK();
}

TStatus TFileDataSet::ShowStored(TRecord stored) {
    const TRecord old = *cursor_.Current();
    const std::int64_t id = stored.Id;
    // New values at the same key keep the record's place in the numbering of the last reporting move, and
    // cost no read more. A changed key moves it: the view follows others' commits, as at RefreshRecord,
    // so that the record's new place is found in one numbering.
    bool renumbered = false;
    if (stored.SortKey != old.SortKey) VELMO_TRY(cursor_.SyncStore(&renumbered));
    VELMO_TRY(cursor_.TakeStored(std::move(stored), renumbered));
    bool differs = false;
    VELMO_TRY(ReportChangeFrom(old, &differs));
    // Deleted since it was read again, or moved out of the filtered view: nothing to edit here.
    if (cursor_.CurrentId() != id) return ConflictStatus(old);
    return TStatus::OK();
}

TStatus TFileDataSet::DoDelete(Variant& answer) {
    VELMO_TRY(RequireMove("Delete"));
    VELMO_TRY(RequireWritable());
    const TRecord* current = cursor_.Current();
    if (!current) return OpError(Code::NotFound, "Delete", "there is no current record to delete");
    const TRecord target = *current;
    // A refused delete leaves the record current; its position is found again after others' commits.
    auto refuse = [&](TStatus why) {
        bool changed = false;
        VELMO_TRY(cursor_.SyncStore(&changed));
        if (changed) {
            VELMO_TRY(cursor_.Reanchor());
        }
        return why;
    };

    // No Sync first: the write notices other processes' commits itself, and refuses (Conflict) a record
    // changed or deleted since it was read; one deleted already is what the caller wanted.
    TRemoved told;
    told.Want = TRecordCursor::RemovedWindow();
    if (TStatus s = store_->Remove(target, &told); !s.ok()) {
        if (s.code() != Code::Conflict) return refuse(s);
        TRecord fresh;
        bool exists = false;
        if (TStatus r = store_->Reread(target, &fresh, &exists); !r.ok()) return refuse(r);
        if (exists) return refuse(ChangedByOther());
    }

    VELMO_TRY(cursor_.PlaceRemoved(target, told));
    answer = true;
    return ReportRecordChange();
}

TStatus TFileDataSet::DoPost(Variant& answer) {
    VELMO_TRY(RequireOpen("Post"));
    VELMO_TRY(RequireOutsideCallback("Post"));
    VELMO_TRY(RequireWritable());
    if (state_ != TState::Insert && state_ != TState::Edit)
        return OpError(Code::InvalidState, "Post", "the record is not being inserted or edited");
    VELMO_TRY(ReturnToAnchor());

    callbacks_.CollectValues();
    if (!callbacks_.Failure().empty()) return TStatus::OK(); // Run reports it; nothing was written
    VELMO_TRY(ReturnToAnchor());

    // No Sync first: the write itself notices other processes' commits, and the place after it is
    // found afresh.
    TRecord written;
    std::int64_t position = 0;
    TStatus s = state_ == TState::Insert ? store_->Insert(buffer_, &written, &position)
                                         : store_->Update(editOriginal_, buffer_, &written, &position);
    if (!s.ok()) {
        if (s.code() == Code::Conflict) s = ConflictStatus(editOriginal_);
        // A refused post keeps the state and the buffer; the reading position is the buffer's.
        VELMO_TRY(ReturnToAnchor());
        return s;
    }

    state_ = TState::Browse;
    DiscardBuffer();
    const TStatus placed = cursor_.PlaceWritten(cursor_.MakeRow(std::move(written)), position);
    if (!placed.ok()) cursor_.SetEmptyView();
    answer = true;
    const TSnapshot snapshot = Snapshot();
    callbacks_.StateChange();
    VELMO_TRY(Restore(snapshot));
    callbacks_.RecordChange();
    VELMO_TRY(Restore(snapshot));
    if (!placed.ok())
        return TStatus::Error(placed.code(), "Post: the record was written, but " + placed.Message());
    return TStatus::OK();
}

TStatus TFileDataSet::ConflictStatus(const TRecord& original) {
    TRecord fresh;
    bool exists = true;
    if (original.Valid() && store_->Reread(original, &fresh, &exists).ok() && !exists) return DeletedByOther();
    return ChangedByOther();
}

TStatus TFileDataSet::DoCancel(Variant& answer) {
    VELMO_TRY(RequireOpen("Cancel"));
    VELMO_TRY(RequireOutsideCallback("Cancel"));
    answer = false;
    if (state_ != TState::Insert && state_ != TState::Edit) return TStatus::OK();

    VELMO_TRY(ReturnToAnchor());
    DiscardBuffer();
    bool changed = false;
    VELMO_TRY(cursor_.SyncStore(&changed));
    // The record returned to is shown as the file holds it now, not as Insert or Edit found it: another
    // process may have changed it since (a Post refused with Conflict says so), and the next Edit must
    // start from the stored values and version.
    if (cursor_.Current())
        VELMO_TRY(cursor_.RereadCurrent(changed));
    else if (changed)
        VELMO_TRY(cursor_.Reanchor());
    answer = true;
    const TSnapshot snapshot = Snapshot();
    state_ = TState::Cancel;
    callbacks_.StateChange();
    state_ = TState::Browse;
    callbacks_.StateChange();
    VELMO_TRY(Restore(snapshot));
    callbacks_.RecordChange();
    return Restore(snapshot);
}

TStatus TFileDataSet::DoRefreshRecord(const Variant& recordNo, Variant& answer) {
    VELMO_TRY(RequireOpen("RefreshRecord"));
    VELMO_TRY(RequireOutsideCallback("RefreshRecord"));
    const std::int64_t n = recordNo.ToInteger();
    if (n < 0 || n > store_->Count() + 1) {
        return OpError(Code::InvalidArgument, "RefreshRecord",
                       "record number " + std::to_string(n) + " is outside 0.." +
                           std::to_string(store_->Count() + 1));
    }
    answer = false;
    // What the caller shows now: the record at the reading position (none while the buffer is current,
    // since the buffer is what it shows and a re-read would change nothing in it).
    const TRecord* shown = bufferCurrent_ ? nullptr : cursor_.Current();
    const TRecord old = shown ? *shown : TRecord{};
    bool changed = false;
    VELMO_TRY(cursor_.SyncStore(&changed));
    if (!old.Valid()) {
        if (!changed) return TStatus::OK();
        VELMO_TRY(cursor_.Reanchor());
        // An empty view that another process filled shows a record now.
        if (bufferCurrent_ || !cursor_.Current()) return TStatus::OK();
        answer = true;
        return ReportRecordChange();
    }

    VELMO_TRY(cursor_.RereadCurrent(changed));
    bool differs = false;
    const TStatus reported = ReportChangeFrom(old, &differs);
    answer = differs;
    return reported;
}

} // namespace velmo::filedataset
