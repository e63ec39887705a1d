// The engine object's interface: arguments, guards and answers of every operation of IFileDataSet, and
// the class's registration. The class is declared in filedatasetimpl.h; the operations that change the
// record state are in transitions.cpp.
#include "engine/filedataset.h"

#include "engine/filedatasetimpl.h"
#include "engine/filenames.h"
#include "engine/filterline.h"
#include "engine/storeopen.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"

#include <system_error>

namespace velmo {

// Constant-initialised (no parsing at start-up) so that other modules' static objects can use them.
const TGUID IFileDataSet::IID{0x8C4A2F10, 0x5B7E, 0x4D93, {0xA6, 0xC1, 0x3E, 0x0F, 0x9B, 0x2D, 0x7A, 0x41}};
// Differs from IFileDataSet::IID only in its last byte, 0x42 against 0x41. The class id is for
// registration; QueryInterface does not answer to it.
const TGUID CLSID_FileDataSet{0x8C4A2F10, 0x5B7E, 0x4D93, {0xA6, 0xC1, 0x3E, 0x0F, 0x9B, 0x2D, 0x7A, 0x42}};

namespace filedataset {

// The cast to IFileDataSet* comes before the conversion to void*, so the caller can turn the
// result straight back into IFileDataSet*. The pointer is plain and owns nothing: it lasts only as
// long as the object. Every other id gets null.
void* TFileDataSet::QueryInterface(const TGUID& iid) {
    if (iid == IFileDataSet::IID) return static_cast<IFileDataSet*>(this);
    return nullptr;
}

TStatus TFileDataSet::Open(Variant& result) {
    return Run("Open", result, [&](Variant& answer) { return DoOpen(answer); });
}

TStatus TFileDataSet::Close(Variant& result) {
    return Run("Close", result, [&](Variant& answer) {
        // Refused while a callback runs, because the operation that made the callback still uses
        // the store and the cursor when it returns; ApplyView, for one, restores the position
        // after its page reset.
        VELMO_TRY(RequireOutsideCallback("Close"));
        CloseStore();
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetAccessUser(Variant& result) {
    return Run("GetAccessUser", result, [&](Variant& answer) {
        answer = accessUser_;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetAccessUser(const Variant& user, Variant& result) {
    return Run("SetAccessUser", result, [&](Variant& answer) {
        accessUser_ = user.ToString();
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetAccessFile(const Variant& path, Variant& result) {
    return Run("SetAccessFile", result, [&](Variant& answer) {
        const String name = path.ToString();
        TStoreAddress address;
        // Parsed into a local address first, so a name that is refused leaves the previous access
        // address in place.
        if (TStatus parsed = ParseStoredAccessName(name, &address); !parsed.ok())
            return OpError(parsed.code(), "SetAccessFile", parsed.Message());
        // An empty name takes the address away instead of storing an empty one, so accessAddress_
        // having a value means that a name was given. A store that is already open goes on using
        // storeAddress_.
        if (name.empty())
            accessAddress_.reset();
        else
            accessAddress_ = std::move(address);
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::AddField(const Variant& name, const Variant& size, const Variant& isKey,
                               const Variant& allowNull, const Variant& isUnicode, const Variant&,
                               IFileDataSet*, const Variant&, const Variant&, const Variant&,
                               Variant& result) {
    return Run("AddField", result, [&](Variant& answer) {
        VELMO_TRY(RequireClosed("AddField"));
        TFieldDef def;
        def.Name = TextToUtf8(name);
        def.Size = size.ToInteger();
        def.IsKey = isKey.ToBoolean();
        def.AllowNull = allowNull.ToBoolean();
        def.IsUnicode = isUnicode.ToBoolean();
        // The whole list is validated with the new field added, on a copy, so that rules between
        // fields can be checked and a refused field leaves defs_ as it was. Fields loaded by
        // LoadSchema stay in the list, and the new one goes after them.
        std::vector<TFieldDef> candidate = defs_;
        candidate.push_back(def);
        if (TStatus s = ValidateFieldDefs(candidate); !s.ok())
            return OpError(Code::InvalidArgument, "AddField", s.Message());
        defs_ = std::move(candidate);
        defsForNewFile_ = true;
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::IsFirstRecord(Variant& result) {
    return Run("IsFirstRecord", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("IsFirstRecord"));
        // With a current record, only position 1 is first. Without one, a place at the end is
        // first only if the view is empty: with 5 records it answers false, with 0 it answers
        // true. A place that is not at the end answers true.
        if (cursor_.Current()) {
            answer = cursor_.CurrentPosition() == 1;
        } else {
            answer = cursor_.Place().AtEnd ? store_->Count() == 0 : true;
        }
        return TStatus::OK();
    });
}

TStatus TFileDataSet::IsLastRecord(Variant& result) {
    return Run("IsLastRecord", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("IsLastRecord"));
        // With 5 records, position 5 answers true and position 4 false. Having no current record
        // also counts as last, so a loop that runs until this is true ends on an empty view.
        answer = cursor_.Current() ? cursor_.CurrentPosition() >= store_->Count() : true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetRecordCount(Variant& result) {
    return Run("GetRecordCount", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("GetRecordCount"));
        answer = CountVariant(store_->Count());
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetFieldCount(Variant& result) {
    return Run("GetFieldCount", result, [&](Variant& answer) {
        // Needs no open file: Fields() gives the store's fields while it is open and the
        // definitions from AddField or LoadSchema while it is closed.
        answer = CountVariant(static_cast<std::int64_t>(Fields().size()));
        return TStatus::OK();
    });
}

TStatus TFileDataSet::First(Variant& result) {
    return Run("First", result, [&](Variant& answer) {
        VELMO_TRY(RequireMove("First"));
        VELMO_TRY(cursor_.LoadFirst(true));
        // An empty view leaves no current record and answers false, which is not an error. The
        // answer is taken before ReportRecordChange, so nothing a callback reads can alter it.
        answer = cursor_.Current() != nullptr;
        return ReportRecordChange();
    });
}

TStatus TFileDataSet::Prior(Variant& result) {
    return Run("Prior", result, [&](Variant& answer) {
        VELMO_TRY(RequireMove("Prior"));
        // The id is kept to tell a real move from one that ended where it began: 7 before and 7
        // after answers false. The record change is reported in both cases.
        const std::int64_t before = cursor_.CurrentId();
        VELMO_TRY(cursor_.MoveBackward());
        answer = cursor_.Current() != nullptr && cursor_.CurrentId() != before;
        return ReportRecordChange();
    });
}

TStatus TFileDataSet::Next(Variant& result) {
    return Run("Next", result, [&](Variant& answer) {
        VELMO_TRY(RequireMove("Next"));
        // Compared by id as in Prior, so a move that stays on the same record answers false
        // although the operation itself succeeds.
        const std::int64_t before = cursor_.CurrentId();
        VELMO_TRY(cursor_.MoveForward());
        answer = cursor_.Current() != nullptr && cursor_.CurrentId() != before;
        return ReportRecordChange();
    });
}

TStatus TFileDataSet::Last(Variant& result) {
    return Run("Last", result, [&](Variant& answer) {
        VELMO_TRY(RequireMove("Last"));
        VELMO_TRY(cursor_.LoadLast(true));
        answer = cursor_.Current() != nullptr;
        return ReportRecordChange();
    });
}

TStatus TFileDataSet::Insert(Variant& result) {
    return Run("Insert", result, [&](Variant& answer) { return DoInsert(answer); });
}

TStatus TFileDataSet::Edit(Variant& result) {
    return Run("Edit", result, [&](Variant& answer) { return DoEdit(answer); });
}

TStatus TFileDataSet::Delete(Variant& result) {
    return Run("Delete", result, [&](Variant& answer) { return DoDelete(answer); });
}

TStatus TFileDataSet::Post(Variant& result) {
    return Run("Post", result, [&](Variant& answer) { return DoPost(answer); });
}

TStatus TFileDataSet::GetState(Variant& result) {
    return Run("GetState", result, [&](Variant& answer) {
        answer = StateName(state_);
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetFieldName(const Variant& index, Variant& result) {
    return Run("GetFieldName", result, [&](Variant& answer) {
        const Integer i = index.ToInteger();
        const std::vector<TFieldDef>& fields = Fields();
        // Field indexes start at 0, unlike record positions, which start at 1. With 3 fields, 0 to
        // 2 are accepted. The sign is tested before the cast to an unsigned type.
        if (i < 0 || static_cast<std::size_t>(i) >= fields.size()) {
            // The size is made signed before 1 is taken off, so an empty list reads as 0..-1 and
            // not as a huge unsigned number.
            return OpError(Code::InvalidArgument, "GetFieldName",
                           "field index " + std::to_string(i) + " is outside 0.." +
                               std::to_string(static_cast<long long>(fields.size()) - 1));
        }
        answer = Utf8ToCallerText(fields[static_cast<std::size_t>(i)].Name);
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetFieldValue(const Variant& name, Variant& result) {
    return Run("GetFieldValue", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("GetFieldValue"));
        int field = -1;
        VELMO_TRY(FindField("GetFieldValue", name, &field));
        const TFieldDef& def = store_->Fields()[static_cast<std::size_t>(field)];
        // A reference into the edit buffer or the current record, not a copy; it has to be used
        // before the cursor moves or the buffer changes.
        const std::string& value = ValueAt(field);
        // Unicode fields cross as their UTF-8; so does a non-Unicode value under a UTF-8 code page
        // once it was found to be well-formed when its record was read.
        if (def.IsUnicode || (PlainTextAt(field) && AnsiIsUtf8())) {
            answer = String(value);
            return TStatus::OK();
        }
        // Caught here and not left to Run, because only here is the field known: the message names
        // it and points to the call that can return the value without the code page.
        try {
            answer = Utf8ToAnsi(value);
        } catch (const EEncodingError& e) {
            return OpError(Code::InvalidArgument, "GetFieldValue",
                           "the value of field '" + def.Name + "' does not fit the ANSI code page (" +
                               e.what() + "); read it with GetFieldValueW");
        }
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetFieldValue(const Variant& name, const Variant& value, Variant& result) {
    return Run("SetFieldValue", result, [&](Variant& answer) {
        int field = -1;
        VELMO_TRY(RequireBuffer("SetFieldValue", name, &field));
        const bool unicode = store_->Fields()[static_cast<std::size_t>(field)].IsUnicode;
        // Written to the buffer even if StepNext, StepPrior or GoToRecord has since made another
        // record current. GetFieldValue then still shows that other record, until ResumeInsert
        // makes the buffer current again.
        buffer_[static_cast<std::size_t>(field)] = ValueToUtf8(value, unicode);
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::IsOpen(Variant& result) {
    return Run("IsOpen", result, [&](Variant& answer) {
        answer = store_ != nullptr;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetMoveFollowUpCount(Variant& result) {
    return Run("GetMoveFollowUpCount", result, [&](Variant& answer) {
        // Zero matches MoveFollowUp, which has no work to do and just answers true.
        answer = Integer{0};
        return TStatus::OK();
    });
}

TStatus TFileDataSet::IsSingleRecordMode(Variant& result) {
    return Run("IsSingleRecordMode", result, [&](Variant& answer) {
        // Answers whatever SetStartupOptionA stored last, and false if it was never called.
        answer = optionA_;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetFilterActive(Variant& result) {
    return Run("GetFilterActive", result, [&](Variant& answer) {
        answer = filterActive_;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetFilterActive(const Variant& active, Variant& result) {
    return Run("SetFilterActive", result, [&](Variant& answer) {
        const bool on = active.ToBoolean();
        answer = true;
        // While closed, only the wish is recorded: the filter lines are not parsed and no callback
        // runs.
        if (!store_) {
            filterActive_ = on; // applied at Open
            return TStatus::OK();
        }
        VELMO_TRY(RequireMove("SetFilterActive"));
        // The lines are parsed before ApplyView starts, so a bad line is refused with the view
        // untouched. When switching off, the terms stay empty, which removes the filter. There is
        // no shortcut for a filter that is already on: switching it on again is how lines added
        // since then reach the open store.
        std::vector<TFilterTerm> terms;
        if (on) {
            VELMO_TRY(ParseLines("SetFilterActive", store_->Fields(), &terms));
        }
        return ApplyView([&] {
            TStatus s = store_->SetFilter(std::move(terms));
            // Set only once the store has taken the terms, so after a failure the flag still
            // describes the filter that is in force.
            if (s.ok()) filterActive_ = on;
            return s;
        });
    });
}

TStatus TFileDataSet::IsKeyField(const Variant& name, Variant& result) {
    // A control without a field asks this on every key: an empty name is no key field.
    return AskFieldDef("IsKeyField", name, result, [](const TFieldDef& def) { return def.IsKey; }, false);
}

TStatus TFileDataSet::Cancel(Variant& result) {
    return Run("Cancel", result, [&](Variant& answer) { return DoCancel(answer); });
}

TStatus TFileDataSet::GetRecordNo(Variant& result) {
    return Run("GetRecordNo", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("GetRecordNo"));
        // Only while the new record itself is current. After a step to another record during the
        // insert, that record's position is answered; an edited record also keeps its own
        // position.
        if (state_ == TState::Insert && bufferCurrent_) {
            answer = Integer{0}; // the new record has no position until it is posted
        } else {
            answer = CountVariant(cursor_.CurrentPosition());
        }
        return TStatus::OK();
    });
}

TStatus TFileDataSet::RefreshRecord(const Variant& recordNo, Variant& result) {
    return Run("RefreshRecord", result,
               [&](Variant& answer) { return DoRefreshRecord(recordNo, answer); });
}

TStatus TFileDataSet::StepNext(Variant& result) {
    return Run("StepNext", result, [&](Variant& answer) {
        // Asks only for an open file, unlike Next, so a grid can read other records during an edit
        // or inside a callback. It also reports no record change.
        VELMO_TRY(RequireOpen("StepNext"));
        // The buffer stops being current but keeps its contents, so values now come from the
        // cursor and ResumeInsert can bring the edit back.
        bufferCurrent_ = false;
        VELMO_TRY(cursor_.StepForward());
        answer = cursor_.Current() != nullptr;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::StepPrior(Variant& result) {
    return Run("StepPrior", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("StepPrior"));
        bufferCurrent_ = false;
        bool moved = false;
        // The cursor says whether it moved, and that is the answer. StepNext differs: it answers
        // whether a record is current after the step.
        VELMO_TRY(cursor_.StepBackward(&moved));
        answer = moved;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GoToRecord(const Variant& recordNo, Variant& result) {
    return Run("GoToRecord", result, [&](Variant& answer) { return DoGoToRecord(recordNo, answer); });
}

TStatus TFileDataSet::ClearFilter(Variant& result) {
    return Run("ClearFilter", result, [&](Variant& answer) {
        answer = true;
        // Lines that are not in force can be dropped without touching the view, so this path needs
        // no move guard, runs no callbacks and is allowed during an edit.
        if (!store_ || !filterActive_) {
            filterLines_.clear();
            filterActive_ = false;
            return TStatus::OK();
        }
        VELMO_TRY(RequireMove("ClearFilter"));
        return ApplyView([&] {
            TStatus s = store_->SetFilter({});
            // The lines go only after the store has dropped its filter. If that fails, lines and
            // flag still match the filter in force.
            if (s.ok()) {
                filterLines_.clear();
                filterActive_ = false;
            }
            return s;
        });
    });
}

TStatus TFileDataSet::GetFieldSize(const Variant& name, Variant& result) {
    return AskFieldDef("GetFieldSize", name, result, [](const TFieldDef& def) { return Integer{def.Size}; });
}

TStatus TFileDataSet::SaveSchema(const Variant& path, Variant& result) {
    return Run("SaveSchema", result, [&](Variant& answer) { return DoSaveSchema(path, answer); });
}

TStatus TFileDataSet::AddFilterLine(const Variant& line, Variant& result) {
    return Run("AddFilterLine", result, [&](Variant& answer) {
        std::string text = TextToUtf8(line);
        // While closed there are no store fields to check against, so the line is kept unparsed
        // and a mistake in it shows up only when the filter is applied.
        if (store_) {
            // Parsed now only to refuse a bad line at once; the terms are built again when applied.
            TFilterTerm term;
            if (TStatus s = ParseFilterLine(text, store_->Fields(), &term); !s.ok())
                return BadLine("AddFilterLine", text, s);
        }
        // Only remembered: an open store keeps its present filter until SetFilterActive is called
        // with true.
        filterLines_.push_back(std::move(text));
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::LoadSchema(const Variant& path, Variant& result) {
    return Run("LoadSchema", result, [&](Variant& answer) {
        VELMO_TRY(RequireClosed("LoadSchema"));
        // Read into a local list, so a file that cannot be read leaves the old definitions. On
        // success the list is replaced as a whole, where AddField appends to it.
        std::vector<TFieldDef> fields;
        VELMO_TRY(ReadDefinitions(MapPath(path), &fields));
        defs_ = std::move(fields);
        defsForNewFile_ = false;
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::FieldExists(const Variant& name, Variant& result) {
    return Run("FieldExists", result, [&](Variant& answer) {
        // An unknown name is a plain false here, not the NotFound error of FindField, and the
        // question may also be asked while the file is closed.
        answer = IndexOf(TextToUtf8(name)) >= 0;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetStartupOptionA(const Variant& value, Variant& result) {
    return Run("SetStartupOptionA", result, [&](Variant& answer) {
        optionA_ = value.ToBoolean();
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetStartupOptionB(const Variant& value, Variant& result) {
    return Run("SetStartupOptionB", result, [&](Variant& answer) {
        optionB_ = value.ToBoolean();
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::MoveFollowUp(Variant& result) {
    return Run("MoveFollowUp", result, [&](Variant& answer) {
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetDataReadOnly(Variant& result) {
    return Run("GetDataReadOnly", result, [&](Variant& answer) {
        answer = readOnly_ || fileReadOnly_;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetDataReadOnly(const Variant& value, Variant& result) {
    return Run("SetDataReadOnly", result, [&](Variant& answer) {
        // Changes the caller's own setting only. Switching it off does not make a file writable
        // that could only be opened for reading: fileReadOnly_ still counts in GetDataReadOnly and
        // RequireWritable.
        readOnly_ = value.ToBoolean();
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::IsRecordChanged(Variant& result) {
    return Run("IsRecordChanged", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("IsRecordChanged"));
        const TRecord* record = nullptr;
        // Picks the version to compare with the store. For an edit it is the record as it was read
        // when Edit started, not the buffer's values. A record being inserted has no stored
        // version, so the pointer stays null and the answer is false.
        if (bufferCurrent_) {
            if (state_ == TState::Edit) record = &editOriginal_;
        } else {
            record = cursor_.Current();
        }
        answer = false;
        if (!record) return TStatus::OK();
        TRecord fresh;
        bool exists = false;
        VELMO_TRY(store_->Reread(*record, &fresh, &exists));
        // A deleted record counts as changed, and its version is then not looked at. Otherwise
        // version 4 in memory against 5 in the store answers true.
        answer = !exists || fresh.Version != record->Version;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetSourceRecordNo(Variant& result) {
    return Run("GetSourceRecordNo", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("GetSourceRecordNo"));
        // The position among all the store's records, not among those the filter shows. Zero
        // remains the answer for a new record, for an empty store and for a place before the first
        // record.
        std::int64_t position = 0;
        if (state_ == TState::Insert && bufferCurrent_) {
            position = 0;
        } else if (const TRecord* current = cursor_.Current()) {
            // With no current record and the place at the end, the answer is one past the last
            // record: 11 for a store of 10, whatever the filter lets through.
            VELMO_TRY(store_->SourcePosition(*current, &position));
        } else if (cursor_.Place().AtEnd && store_->TotalCount() > 0) {
            position = store_->TotalCount() + 1;
        }
        answer = CountVariant(position);
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetSchemaFileName(const Variant& path, Variant& result) {
    return Run("SetSchemaFileName", result, [&](Variant& answer) {
        // Only the path is kept; no file is opened or checked here.
        schemaPath_ = MapPath(path);
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::GetOrderByDesc(Variant& result) {
    return Run("GetOrderByDesc", result, [&](Variant& answer) {
        answer = descending_;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetOrderByDesc(const Variant& value, Variant& result) {
    return Run("SetOrderByDesc", result, [&](Variant& answer) {
        const bool descending = value.ToBoolean();
        answer = true;
        if (!store_) {
            descending_ = descending; // applied at Open
            return TStatus::OK();
        }
        VELMO_TRY(RequireMove("SetOrderByDesc"));
        return ApplyView([&] {
            // The store's order and the object's copy change in one step, inside ApplyView, which
            // then drops the cached records, since they were read in the old order.
            store_->SetDescending(descending);
            descending_ = descending;
            return TStatus::OK();
        });
    });
}

TStatus TFileDataSet::IsNotNullField(const Variant& name, Variant& result) {
    return AskFieldDef("IsNotNullField", name, result, [](const TFieldDef& def) { return !def.AllowNull; });
}

TStatus TFileDataSet::ResumeInsert(Variant& result) {
    return Run("ResumeInsert", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("ResumeInsert"));
        // Having nothing to resume is a normal answer, not an error. Despite the name, an edit is
        // resumed just like an insert.
        answer = false;
        if (state_ != TState::Insert && state_ != TState::Edit) return TStatus::OK();
        VELMO_TRY(ReturnToAnchor());
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::IsUnicodeField(const Variant& name, Variant& result) {
    return AskFieldDef("IsUnicodeField", name, result, [](const TFieldDef& def) { return def.IsUnicode; });
}

TStatus TFileDataSet::GetFieldValueW(const Variant& name, Variant& result) {
    return Run("GetFieldValueW", result, [&](Variant& answer) {
        VELMO_TRY(RequireOpen("GetFieldValueW"));
        int field = -1;
        VELMO_TRY(FindField("GetFieldValueW", name, &field));
        // Converted from UTF-8 straight to wide text for every field, Unicode or not, so the code
        // page cannot get in the way as it can in GetFieldValue.
        answer = Utf8ToWide(ValueAt(field));
        return TStatus::OK();
    });
}

TStatus TFileDataSet::SetFieldValueW(const Variant& name, const Variant& value, Variant& result) {
    return Run("SetFieldValueW", result, [&](Variant& answer) {
        int field = -1;
        VELMO_TRY(RequireBuffer("SetFieldValueW", name, &field));
        buffer_[static_cast<std::size_t>(field)] = ValueWToUtf8(value);
        answer = true;
        return TStatus::OK();
    });
}

TStatus TFileDataSet::RequireOpen(const char* op) const {
    if (!store_) return OpError(Code::InvalidState, op, "the file is not open");
    return TStatus::OK();
}

TStatus TFileDataSet::RequireClosed(const char* op) const {
    if (store_) return OpError(Code::InvalidState, op, "only allowed while the file is closed");
    return TStatus::OK();
}

TStatus TFileDataSet::RequireOutsideCallback(const char* op) const {
    if (callbacks_.Running())
        return OpError(Code::InvalidState, op, "not allowed inside a callback of the engine");
    return TStatus::OK();
}

TStatus TFileDataSet::RequireMove(const char* op) const {
    // The order of the guards decides which message the caller sees: a closed file first, then a
    // running callback, then an unfinished insert or edit.
    VELMO_TRY(RequireOpen(op));
    VELMO_TRY(RequireOutsideCallback(op));
    if (state_ == TState::Insert || state_ == TState::Edit)
        return OpError(Code::InvalidState, op,
                       "the record is being inserted or edited; post or cancel first");
    return TStatus::OK();
}

TStatus TFileDataSet::RequireWritable() const {
    // The caller's own setting is reported first, even when the store is read-only as well.
    if (readOnly_) return Error(Code::InvalidState, "The data is read-only");
    // The store is what refuses here, not the caller's choice: the message says which one.
    if (fileReadOnly_)
        return Error(Code::InvalidState,
                     "The data is read-only: the " + ShownName(storeAddress_) + " is open for reading only");
    return TStatus::OK();
}

TStatus TFileDataSet::RequireBuffer(const char* op, const Variant& name, int* field) {
    VELMO_TRY(RequireOpen(op));
    // The name is looked up before the state is tested, so an unknown field is reported as such
    // even when no insert or edit is under way.
    VELMO_TRY(FindField(op, name, field));
    if (state_ != TState::Insert && state_ != TState::Edit)
        return OpError(Code::InvalidState, op, "the record is not being inserted or edited");
    return TStatus::OK();
}

int TFileDataSet::IndexOf(const std::string& name) const {
    // A grid asks for the fields of a row in order, so the search starts after the field found last.
    const std::vector<TFieldDef>& fields = Fields();
    const std::size_t n = fields.size();
    for (std::size_t k = 0; k < n; ++k) {
        // With 4 fields and index 2 found last, nextField_ is 3, so the search goes 3, 0, 1, 2 and
        // a read in order hits at the first comparison. The remainder also keeps a position left
        // from a longer field list in range: 7 with 3 fields starts at 1. With no fields the loop
        // never runs, so nothing is divided by zero.
        const std::size_t i = (nextField_ + k) % n;
        if (fields[i].Name == name) {
            nextField_ = (i + 1) % n;
            return static_cast<int>(i);
        }
    }
    return -1;
}

TStatus TFileDataSet::FindField(const char* op, const Variant& name, int* field) const {
    // A grid asks for every value by name. A String name under a UTF-8 code page is its UTF-8 text as
    // it is, and every field name is well-formed text, so a name that matches one needs no conversion.
    if (name.Type() == TVarType::String && AnsiIsUtf8()) {
        *field = IndexOf(name.ToString());
        // A miss is not final here: it falls through to the conversion below, which produces the
        // proper error for an empty or unknown name.
        if (*field >= 0) return TStatus::OK();
    }
    const std::string utf8 = TextToUtf8(name);
    if (utf8.empty()) return OpError(Code::InvalidArgument, op, "the field name is empty");
    *field = IndexOf(utf8);
    if (*field < 0) return Error(Code::NotFound, "Field '" + utf8 + "' does not exist");
    return TStatus::OK();
}

fs::path TFileDataSet::MapPath(const Variant& path) const {
    // Stored names are ANSI text; a WideString name goes through the code page like any other.
    return MapDataPath(path.ToString());
}

const std::string& TFileDataSet::ValueAt(int field) const {
    // Gives the method something lasting to return by reference when there is no current record or
    // it has fewer values than the field index needs; such a field reads as empty.
    static const std::string kEmpty;
    const auto i = static_cast<std::size_t>(field);
    if (bufferCurrent_) return i < buffer_.size() ? buffer_[i] : kEmpty;
    const TRecord* current = cursor_.Current();
    return current && i < current->Values.size() ? current->Values[i] : kEmpty;
}

void TFileDataSet::CheckState() const {
#ifndef NDEBUG
    // The facts are given by position, so their order has to follow the members of TStateFacts. A
    // closed file passes a null store and 0 fields.
    CheckRecordState(TStateFacts{state_, store_.get(), store_ ? store_->Fields().size() : 0, descending_,
                                 filterActive_, buffer_.size(), bufferCurrent_, &editOriginal_, &cursor_,
                                 &anchor_, anchorGeneration_, callbacks_.Depth(),
                                 !callbacks_.Failure().empty()});
#endif
}

TStatus TFileDataSet::DoGoToRecord(const Variant& recordNo, Variant& answer) {
    VELMO_TRY(RequireOpen("GoToRecord"));
    const std::int64_t n = recordNo.ToInteger();
    // A number outside the view answers false with an OK status: with 5 records, 0 and 6 both do,
    // and position and buffer stay as they are.
    answer = false;
    // No Sync: positions keep the numbering of the last reporting move, so that a grid's jumps while
    // it fills a page all mean the same records (and cost nothing when they are cached).
    if (n < 1 || n > store_->Count()) return TStatus::OK();
    bool found = false;
    VELMO_TRY(cursor_.GoTo(n, &found));
    if (!found) return TStatus::OK(); // other processes deleted records meanwhile
    // Cleared only after the record was found, so a jump that finds nothing leaves the edit buffer
    // current. StepNext and StepPrior clear it before they move.
    bufferCurrent_ = false;
    answer = true;
    return TStatus::OK();
}

TStatus TFileDataSet::DoSaveSchema(const Variant& path, Variant& answer) {
    const fs::path target = MapPath(path);
    const std::vector<TFieldDef>& fields = Fields();
    if (fields.empty())
        return OpError(Code::InvalidArgument, "SaveSchema", "there are no field definitions to save");
    // Set early because it covers every successful way out below, including those where nothing
    // had to be written.
    answer = true;
    // The open data file already holds its definitions; writing over it would destroy its records.
    if (store_ && SameFile(target, storeAddress_)) return TStatus::OK();
    VELMO_TRY(MakeParentFolder("SaveSchema", target));
    TStatus written = WriteSchemaFile(target, fields);
    // A failed write is final if a file is open or the target is not the access file; only the
    // remaining case is worth a second look.
    if (written.ok() || store_ || !accessAddress_ || !SameFile(target, *accessAddress_)) return written;
    // Closed, and the target is the access file: fine when it already holds these definitions.
    std::vector<TFieldDef> inside;
    // Equal definitions mean the file already says what was to be saved, so the failed write is
    // treated as success. Otherwise, or if the file cannot be read, the write's own error is
    // returned.
    if (ReadDefinitions(target, &inside).ok() && inside == fields) return TStatus::OK();
    return written;
}

TStatus TFileDataSet::ParseLines(const char* op, const std::vector<TFieldDef>& fields,
                                 std::vector<TFilterTerm>* terms) const {
    // Gives one term per line, in the order the lines were added, and stops at the first bad one.
    // The terms before it are then already in the caller's list, so that list must be thrown away
    // on failure, as SetFilterActive does with its local one.
    for (const std::string& line : filterLines_) {
        TFilterTerm term;
        if (TStatus s = ParseFilterLine(line, fields, &term); !s.ok()) return BadLine(op, line, s);
        terms->push_back(std::move(term));
    }
    return TStatus::OK();
}

TStatus TFileDataSet::BadLine(const char* op, const std::string& line, const TStatus& parsed) {
    std::string message = std::string(op) + ": " + parsed.Message();
    // The line is quoted only if the parser's message does not contain it already, so it never
    // appears twice. An empty line is found in any text and so adds nothing.
    if (message.find(line) == std::string::npos) message += " (filter line '" + line + "')";
    return Error(Code::InvalidArgument, message);
}

} // namespace filedataset

void RegisterFileDataSetClass() {
    // Makes repeated calls harmless: after the first one the class is known and nothing more is
    // done.
    if (IsClassRegistered(CLSID_FileDataSet)) return;
    RegisterClassObject(CLSID_FileDataSet, "TFileDataSet", [] {
        // Every call creates a separate object. The cast shares ownership with the original
        // pointer, so when the last reference goes, TFileDataSet's destructor runs and closes the
        // store.
        return std::static_pointer_cast<IInterface>(std::make_shared<filedataset::TFileDataSet>());
    });
}

} // namespace velmo
