// TFileDataSet: the record-file engine object behind IFileDataSet (filedataset.h has the contract).
//
// The object is the record state machine of recordstate.h over these parts, each with a file of its own:
// - the record store (recordstore.h), opened and created by the object at its access name's address
//   (storeopen.h, storeaddress.h): a record file or a register on a server, alike to everything here;
// - the reading position and the records read around it (recordcursor.h, rowcache.h), so that a grid
//   filling its page after a move, stepping back, jumping to the page's top, reading down and jumping
//   back, costs at most one storage read per window of records;
// - the edit buffer of "Insert" and "Edit" with the place it was started from (the anchor), which
//   ResumeInsert, Post and Cancel return to;
// - the callbacks and the boundary every operation runs inside (operation.h): each public operation wraps
//   its body in `Run`, which turns any exception into a failed status, so nothing ever escapes through
//   the interface, and checks the invariants of recordstate.h afterwards in debug builds;
// - the conversions of names and values between Variants and the file's UTF-8 (valuetext.h).
//
// The operations that change the record state are in transitions.cpp, the rest of the interface in
// filedatasetimpl.cpp. Only those two files include this header, and the engine's tests that look at the
// store behind an object (tests/engine/roundtrips.h).
#pragma once

#include "engine/filedataset.h"
#include "engine/operation.h"
#include "engine/recordcursor.h"
#include "engine/recordstate.h"
#include "engine/recordstore.h"
#include "engine/storeaddress.h"
#include "engine/valuetext.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::filedataset {

namespace fs = std::filesystem;
using Code = TStatus::Code;

// What a callback may disturb (by reading other records) and the operation puts back afterwards.
struct TSnapshot {
    TPlace Place;
    bool BufferCurrent = false;
    std::uint64_t Generation = 0;
};

class TFileDataSet final : public IFileDataSet {
public:
    TFileDataSet() = default;
    ~TFileDataSet() override { CloseStore(); }
    TFileDataSet(const TFileDataSet&) = delete;
    TFileDataSet& operator=(const TFileDataSet&) = delete;

    void* QueryInterface(const TGUID& iid) override;

    // The open store, null while closed; for tests that count what an operation costs the store
    // (tests/engine/roundtrips.h), not part of the interface.
    const TRecordStore* Store() const { return store_.get(); }

    // --- Registrations ---
    void SetOnRecordChange(TEngineCallback callback) override {
        callbacks_.OnRecordChange = std::move(callback);
    }
    void SetOnCollectValues(TEngineCallback callback) override {
        callbacks_.OnCollectValues = std::move(callback);
    }
    void SetOnStateChange(TEngineCallback callback) override {
        callbacks_.OnStateChange = std::move(callback);
    }
    void SetOnPageReset(TEngineCallback callback) override { callbacks_.OnPageReset = std::move(callback); }
    void SetDbMethods(TCollection*) override {}

    // --- Operations ---
    TStatus Open(Variant& result) override;
    TStatus Close(Variant& result) override;
    TStatus GetAccessUser(Variant& result) override;
    TStatus SetAccessUser(const Variant& user, Variant& result) override;
    TStatus SetAccessFile(const Variant& path, Variant& result) override;
    TStatus AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                     const Variant& isUnicode, const Variant&, IFileDataSet*, const Variant&, const Variant&,
                     const Variant&, Variant& result) override;
    TStatus IsFirstRecord(Variant& result) override;
    TStatus IsLastRecord(Variant& result) override;
    TStatus GetRecordCount(Variant& result) override;
    TStatus GetFieldCount(Variant& result) override;
    TStatus First(Variant& result) override;
    TStatus Prior(Variant& result) override;
    TStatus Next(Variant& result) override;
    TStatus Last(Variant& result) override;
    TStatus Insert(Variant& result) override;
    TStatus Edit(Variant& result) override;
    TStatus Delete(Variant& result) override;
    TStatus Post(Variant& result) override;
    TStatus GetState(Variant& result) override;
    TStatus GetFieldName(const Variant& index, Variant& result) override;
    TStatus GetFieldValue(const Variant& name, Variant& result) override;
    TStatus SetFieldValue(const Variant& name, const Variant& value, Variant& result) override;
    TStatus IsOpen(Variant& result) override;
    TStatus GetMoveFollowUpCount(Variant& result) override;
    TStatus IsSingleRecordMode(Variant& result) override;
    TStatus GetFilterActive(Variant& result) override;
    TStatus SetFilterActive(const Variant& active, Variant& result) override;
    TStatus IsKeyField(const Variant& name, Variant& result) override;
    TStatus Cancel(Variant& result) override;
    TStatus GetRecordNo(Variant& result) override;
    TStatus RefreshRecord(const Variant& recordNo, Variant& result) override;
    TStatus StepNext(Variant& result) override;
    TStatus StepPrior(Variant& result) override;
    TStatus GoToRecord(const Variant& recordNo, Variant& result) override;
    TStatus ClearFilter(Variant& result) override;
    TStatus GetFieldSize(const Variant& name, Variant& result) override;
    TStatus SaveSchema(const Variant& path, Variant& result) override;
    TStatus AddFilterLine(const Variant& line, Variant& result) override;
    TStatus LoadSchema(const Variant& path, Variant& result) override;
    TStatus FieldExists(const Variant& name, Variant& result) override;
    TStatus SetStartupOptionA(const Variant& value, Variant& result) override;
    TStatus SetStartupOptionB(const Variant& value, Variant& result) override;
    TStatus MoveFollowUp(Variant& result) override;
    TStatus GetDataReadOnly(Variant& result) override;
    TStatus SetDataReadOnly(const Variant& value, Variant& result) override;
    TStatus IsRecordChanged(Variant& result) override;
    TStatus GetSourceRecordNo(Variant& result) override;
    TStatus SetSchemaFileName(const Variant& path, Variant& result) override;
    TStatus GetOrderByDesc(Variant& result) override;
    TStatus SetOrderByDesc(const Variant& value, Variant& result) override;
    TStatus IsNotNullField(const Variant& name, Variant& result) override;
    TStatus ResumeInsert(Variant& result) override;
    TStatus IsUnicodeField(const Variant& name, Variant& result) override;
    TStatus GetFieldValueW(const Variant& name, Variant& result) override;
    TStatus SetFieldValueW(const Variant& name, const Variant& value, Variant& result) override;

private:
    // --- The operation wrapper and callbacks ---

    // A question about the definition of the named field: what `of` answers for it. With `blankAnswer`, an
    // empty name is answered so instead of refused.
    template <class Of>
    TStatus AskFieldDef(const char* op, const Variant& name, Variant& result, Of&& of,
                        std::optional<bool> blankAnswer = std::nullopt) {
        return Run(op, result, [&](Variant& answer) {
            if (blankAnswer && TextToUtf8(name).empty()) {
                answer = *blankAnswer;
                return TStatus::OK();
            }
            int field = -1;
            VELMO_TRY(FindField(op, name, &field));
            answer = of(Fields()[static_cast<std::size_t>(field)]);
            return TStatus::OK();
        });
    }

    // Runs one operation's body inside the boundary of operation.h; once the outermost operation is done,
    // the invariants of recordstate.h are checked (debug builds).
    template <class Body> TStatus Run(const char* op, Variant& result, Body&& body) {
        const TStatus status = RunOperation(op, callbacks_, result, body);
        if (!callbacks_.Running()) CheckState();
        return status;
    }

    TSnapshot Snapshot() const { return TSnapshot{cursor_.Place(), bufferCurrent_, cursor_.Generation()}; }

    // Puts back the reading position a callback may have moved.
    TStatus Restore(const TSnapshot& snapshot);
    TStatus ReportRecordChange();
    // After the current record `old` was read again: a record change when what is current now differs
    // from it (another record, or other values), which `*differs` tells.
    TStatus ReportChangeFrom(const TRecord& old, bool* differs);

    // --- Guards ---

    TStatus RequireOpen(const char* op) const;
    TStatus RequireClosed(const char* op) const;
    TStatus RequireOutsideCallback(const char* op) const;

    // A reporting move: open, outside callbacks, in "Browse".
    TStatus RequireMove(const char* op) const;
    TStatus RequireWritable() const;

    // SetFieldValue(W): open, a buffer to write, a known field.
    TStatus RequireBuffer(const char* op, const Variant& name, int* field);

    // --- Fields ---

    const std::vector<TFieldDef>& Fields() const { return store_ ? store_->Fields() : defs_; }

    int IndexOf(const std::string& name) const;
    TStatus FindField(const char* op, const Variant& name, int* field) const;
    fs::path MapPath(const Variant& path) const;

    // --- Reading position ---

    const std::string& ValueAt(int field) const;

    // A non-Unicode value of the current record that a UTF-8 code page can pass on as it is (checked
    // when the record was read); false for the buffer, whose values are converted as they are read.
    bool PlainTextAt(int field) const { return !bufferCurrent_ && cursor_.PlainTextAt(field); }

    // The debug check of the invariants in recordstate.h; nothing in a build with NDEBUG.
    void CheckState() const;

    // --- Edit buffer ---

    void SetAnchor();

    // The reading position back at the place Insert or Edit started from, the buffer current.
    TStatus ReturnToAnchor();
    void DiscardBuffer();

    // --- Transitions of the record state (transitions.cpp; recordstate.h lists them) ---

    TStatus DoOpen(Variant& answer);
    void CloseStore();
    TStatus DoInsert(Variant& answer);
    TStatus DoEdit(Variant& answer);
    // Edit's current record replaced by `stored`, the newer version another process wrote, and shown by a
    // record change. Conflict, as for a Post, when the record is then not current (deleted meanwhile, or
    // its new key out of the filtered view).
    TStatus ShowStored(TRecord stored);
    TStatus DoDelete(Variant& answer);
    TStatus DoPost(Variant& answer);
    // The Conflict status for a write of `original` that found it changed or deleted.
    TStatus ConflictStatus(const TRecord& original);
    TStatus DoCancel(Variant& answer);
    TStatus DoRefreshRecord(const Variant& recordNo, Variant& answer);

    // --- Other operation bodies ---

    TStatus DoGoToRecord(const Variant& recordNo, Variant& answer);
    TStatus DoSaveSchema(const Variant& path, Variant& answer);

    // Applies a change of the view (filter, order): page reset, then record change, first record current.
    template <class Change> TStatus ApplyView(Change&& change) {
        VELMO_TRY(cursor_.SyncStore(nullptr));
        VELMO_TRY(change());
        cursor_.DropCache();
        VELMO_TRY(cursor_.LoadFirst());
        const TSnapshot snapshot = Snapshot();
        callbacks_.PageReset();
        VELMO_TRY(Restore(snapshot));
        callbacks_.RecordChange();
        return Restore(snapshot);
    }

    TStatus ParseLines(const char* op, const std::vector<TFieldDef>& fields,
                       std::vector<TFilterTerm>* terms) const;

    static TStatus BadLine(const char* op, const std::string& line, const TStatus& parsed);

    // --- Data ---

    std::unique_ptr<TRecordStore> store_;
    TState state_ = TState::InActive;

    // Where the open store lives (while store_ is set).
    TStoreAddress storeAddress_;

    // Settings, kept while closed.
    std::optional<TStoreAddress> accessAddress_; // none until an access name is given
    fs::path schemaPath_;
    String accessUser_;
    std::vector<TFieldDef> defs_;          // AddField / LoadSchema
    // Set by AddField: the definitions describe a new file, which the next Open creates and never opens
    // in place of an existing one. Cleared by LoadSchema and by an Open that succeeds.
    bool defsForNewFile_ = false;
    std::vector<std::string> filterLines_; // UTF-8
    bool filterActive_ = false;
    bool descending_ = false;
    bool readOnly_ = false;
    bool fileReadOnly_ = false; // the file could only be opened for reading
    bool optionA_ = false;
    bool optionB_ = false;

    // Reading position and edit buffer (recordstate.h).
    TRecordCursor cursor_;
    std::vector<std::string> buffer_; // UTF-8, one per field
    bool bufferCurrent_ = false;
    TRecord editOriginal_; // the record as read when Edit started: the version a Post must still find
    TPlace anchor_;
    std::uint64_t anchorGeneration_ = 0;

    mutable std::size_t nextField_ = 0; // where IndexOf starts looking

    TCallbacks callbacks_;
};

} // namespace velmo::filedataset
