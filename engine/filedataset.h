// IFileDataSet: the record-file engine's interface, the only way the suite reaches record files.
//
// An engine object serves one record file at a time (a `.XDB` data file; formats in file/FORMAT.md). It is
// created through the component runtime from CLSID_FileDataSet and asked for IID_IFileDataSet; call
// `RegisterFileDataSetClass()` once before (the data layer does).
//
// Conventions
// - Every operation but the five registrations answers a TStatus and, where it answers a value, puts it
//   into `result` (a Variant). On a failed status `result` is left Empty and nothing changed.
// - Field names arrive as String (ANSI code page) or WideString variants and are compared exactly.
// - Non-Unicode fields cross GetFieldValue/SetFieldValue as String text in the ANSI code page; Unicode
//   fields as their UTF-8 bytes in a String. Both kinds cross GetFieldValueW/SetFieldValueW as
//   WideString. The file stores UTF-8, so files move between processes with different code pages.
// - Record numbers are 1-based positions in the current view (filtered or not, ascending or descending);
//   0 when the view is empty. `GetSourceRecordNo` is the position in the unfiltered view of the same
//   order. Past the last record (after `StepNext` from it) the engine stands at the end: GetRecordNo
//   answers count + 1, field values are empty, IsLastRecord answers True.
//
// Record states (GetState):
//   "InActive"  no file open.                          Open -> "Browse".
//   "Browse"    a current record (or none in an empty view). Insert -> "Insert"; Edit -> "Edit".
//   "Insert"    a new record in the edit buffer.       Post -> "Browse" (the new record current);
//                                                      Cancel -> "Cancel" -> "Browse".
//   "Edit"      the current record in the edit buffer. Post, Cancel as for "Insert".
//   "Cancel"    answered only inside the state callback of a Cancel.
// Close from any state discards the buffer and gives "InActive".
// In "Insert" and "Edit" the reading position can leave the buffer (GoToRecord, StepNext, StepPrior read
// other records, as a grid does while it fills a page) and `ResumeInsert` brings it back; the buffer and
// every value set in it stay. SetFieldValue always writes the buffer; GetFieldValue reads the buffer
// while it is current, else the record at the reading position. First, Prior, Next, Last, Insert, Edit
// and Delete in "Insert" or "Edit" are refused (InvalidState): post or cancel first.
//
// Callback protocol (the callbacks run synchronously, inside the operation, on the caller's thread):
// - GoToRecord, StepNext, StepPrior, ResumeInsert, every Get/Is/Set of values and options: no callback.
// - First, Prior, Next, Last: record change (also when the position did not move).
// - Insert:  state change ("Insert"), then record change (the buffer is current, values blank).
// - Edit:    state change ("Edit"); before it, when the record read anew differs from the one read
//            before (see Edit below), record change while GetState still answers "Browse".
// - Post:    collect values first; then validate and write; on success state change ("Browse"), then
//            record change (the posted record current). A refused post calls nothing after the collect
//            and keeps the state and every value in the buffer.
// - Cancel:  state change with GetState "Cancel", state change with "Browse", then record change.
// - Delete:  record change (the record after the deleted one current, or the new last one).
// - SetFilterActive, ClearFilter while a filter is active, SetOrderByDesc while open: page reset, then
//            record change.
// - RefreshRecord: record change when the values it re-reads differ from those read before.
// - Open, Close: no callback (the dataset refreshes its controls itself).
// A callback may call any operation that makes no callback; it must not start another reporting move.
//
// Details of this engine that callers rely on
// - Answers: First and Last answer True when a record is current (False in an empty view); Next and
//   Prior True when another record became current (False when they stayed); StepNext True when a record
//   is current after it (False at the end position); StepPrior True when it moved; RefreshRecord True
//   when it reported a record change; ResumeInsert and Cancel answer False and do nothing in "Browse".
//   Next and Prior from the end position land on the last record.
// - Errors: a conversion that fails (a text where a number or flag is needed, bytes that are no text in
//   their code page) is InvalidArgument "<Operation>: <reason>"; an unknown field is NotFound "Field 'X'
//   does not exist" (FieldExists answers False); an empty field name is InvalidArgument, except that
//   IsKeyField answers False for it (a control without a field asks it on every key). Any other
//   exception inside an operation becomes IOError naming the operation: nothing escapes. Messages are
//   UTF-8 text.
// - GetFieldName takes a 0-based index and answers a String, or a WideString when the ANSI code page
//   cannot hold the name. GetFieldValue of a non-Unicode value the code page cannot hold is refused
//   (InvalidArgument pointing at GetFieldValueW). Values are never Null.
// - SetFieldValue needs "Insert" or "Edit" (else InvalidState). A WideString value is taken as its text
//   for either kind of field; Integer, Boolean and Double as their text (Variant::ToString); Empty and
//   Null clear the field. SetFieldValueW takes a String as ANSI text. Sizes are checked at Post.
// - Inside a callback, reporting moves, Open and Close are refused (InvalidState). A callback may read
//   other records (GoToRecord, StepNext ...); the operation puts its own reading position back after
//   each callback. A callback that throws does not stop the protocol: the remaining callbacks run and
//   the operation then answers InvalidState quoting the exception; a throwing collect callback refuses
//   the Post before anything is written.
// - SetFilterActive (either value), ClearFilter of an active filter and SetOrderByDesc are refused in
//   "Insert" and "Edit" (they make the first record current). While closed they are kept and applied by
//   Open; a bad filter line kept from then makes Open fail (InvalidArgument quoting it). Lines added
//   while a filter is active apply at the next SetFilterActive(True).
// - Edit reads the current record anew and edits it as the file holds it now: after another process
//   changed it, the buffer (so GetFieldValue) holds the stored values and a Post must find the stored
//   version, so that a Post goes through. The record keeps its place in the numbering of the last
//   reporting move, unless another process changed its key: then positions and counts follow other
//   processes' changes, as at RefreshRecord, and when its new key is outside the filtered view the
//   record after it becomes current and Edit is refused (Conflict "The record was changed by another
//   user"). Of a record another process deleted, Edit is refused (Conflict "The record was deleted by
//   another user"): the state stays "Browse" and the record stays as read, as after a refused Delete.
//   On a register the reading is one round trip.
// - A posted record outside the filter leaves the view: the record after it in view order (else the
//   last one) becomes current. Cancel reads the record it returns to again and shows it as the file
//   holds it now: after an edit refused because another process changed the record while it was
//   edited, the stored values; when another process deleted it meanwhile, the record after it.
//   Delete of a record another process changed since it was read is refused (Conflict) and leaves the
//   record as read (RefreshRecord shows the stored one); of one another process deleted already, it
//   succeeds.
// - RefreshRecord checks its argument against 0..count+1 (InvalidArgument outside); while the buffer is
//   current it does nothing. IsRecordChanged in "Edit" asks about the record as Edit read it.
// - Open of an open engine answers True and changes nothing (no callback, the position stays). Open
//   refuses an unnamed access file (InvalidState), creates missing folders for a new file, and opens a
//   file it cannot write for reading only (GetDataReadOnly then answers True): its permissions, a
//   read-only mount, a folder where its log cannot be made. Insert, Edit, Delete and Post on such a file
//   are refused (InvalidState) with "The data is read-only: the file '<path>' is open for reading only"
//   (with SetDataReadOnly(True), with "The data is read-only"). SetAccessFile while open
//   names the file for the next Open after a Close. The access file may also be a register on a server,
//   named by its address (storeaddress.h); SetAccessFile refuses a bad address (InvalidArgument).
// - SaveSchema to the access file while closed succeeds when the file already holds these definitions;
//   a schema never replaces another data file (InvalidArgument).
// - One engine object is used from one thread at a time.
//
// Several processes may open one file. Each Post and Delete is one durable transaction, committed before
// the call returns. Positions and counts follow other processes' changes at the next reporting move
// (First, Prior, Next, Last), RefreshRecord, Post, Delete, Cancel, change of filter or order, and an Edit
// that finds its record's key changed. In
// between, GoToRecord, StepNext and StepPrior keep the numbering of the last of those, so that the
// page a grid fills after a record change is one consistent view (and records read around the current
// one cost nothing to return to). IsRecordChanged answers True when the current record was changed or
// deleted by another process since it was read (in "Edit": since Edit read it); a Post of an edit of a
// record changed meanwhile is refused (Conflict), and the Cancel that follows shows the stored record.
#pragma once

#include <functional>

#include "engine/status.h"
#include "platform/core/variant.h"
#include "platform/runtime/runtime.h"

namespace velmo {

class TCollection;

using TEngineCallback = std::function<void()>;

class IFileDataSet : public IInterface {
public:
    static const TGUID IID;

    // --- Registrations: no status ---
    virtual void SetOnRecordChange(TEngineCallback callback) = 0;
    virtual void SetOnCollectValues(TEngineCallback callback) = 0;
    virtual void SetOnStateChange(TEngineCallback callback) = 0;
    virtual void SetOnPageReset(TEngineCallback callback) = 0;
    // The dataset's stored procedures and triggers. The engine keeps no pointer to it and runs none of
    // them: the data layer fires its own scroll triggers.
    virtual void SetDbMethods(TCollection* methods) = 0;

    // --- Operations, in interface order ---
    // Opens the access file. A missing file is created from the fields added with AddField, or from the
    // schema file named by SetSchemaFileName (unless start-up option B forbids creating). Answers True.
    // Fields added with AddField ask for a new file: when the access file already exists, Open refuses
    // (InvalidArgument) and leaves that file as it is. Once the Open that created the file succeeded, or
    // after LoadSchema, the definitions no longer ask for a new file.
    virtual TStatus Open(Variant& result) = 0;
    virtual TStatus Close(Variant& result) = 0;
    virtual TStatus GetAccessUser(Variant& result) = 0;
    virtual TStatus SetAccessUser(const Variant& user, Variant& result) = 0;
    // Names the data file; Windows-style paths ("C:\dir\file.XDB") are mapped to the per-user data root.
    virtual TStatus SetAccessFile(const Variant& path, Variant& result) = 0;
    // While closed: adds a field definition. `link`, `flag` and the three texts are reserved (callers pass
    // False, nullptr and empty texts) and ignored. Answers True.
    virtual TStatus AddField(const Variant& name, const Variant& size, const Variant& isKey,
                             const Variant& allowNull, const Variant& isUnicode, const Variant& flag,
                             IFileDataSet* link, const Variant& text1, const Variant& text2,
                             const Variant& text3, Variant& result) = 0;
    virtual TStatus IsFirstRecord(Variant& result) = 0;
    virtual TStatus IsLastRecord(Variant& result) = 0;
    // Records in the current view; answered without reading the records.
    virtual TStatus GetRecordCount(Variant& result) = 0;
    virtual TStatus GetFieldCount(Variant& result) = 0;
    virtual TStatus First(Variant& result) = 0;
    virtual TStatus Prior(Variant& result) = 0;
    virtual TStatus Next(Variant& result) = 0;
    virtual TStatus Last(Variant& result) = 0;
    virtual TStatus Insert(Variant& result) = 0;
    virtual TStatus Edit(Variant& result) = 0;
    virtual TStatus Delete(Variant& result) = 0;
    // Writes the buffer; answers True. Refusals: a value longer than its field (sizes count characters),
    // an empty NOT NULL or key field, a duplicate key (Constraint, naming the field); a record changed by
    // another process (Conflict); read-only data (InvalidState); a file removed or renamed over while open
    // ("'<path>' was removed or replaced"). A refused Post keeps the state and the values typed.
    virtual TStatus Post(Variant& result) = 0;
    virtual TStatus GetState(Variant& result) = 0;
    virtual TStatus GetFieldName(const Variant& index, Variant& result) = 0;
    virtual TStatus GetFieldValue(const Variant& name, Variant& result) = 0;
    virtual TStatus SetFieldValue(const Variant& name, const Variant& value, Variant& result) = 0;
    virtual TStatus IsOpen(Variant& result) = 0;
    // Always 0: the engine needs no follow-up after a grid click.
    virtual TStatus GetMoveFollowUpCount(Variant& result) = 0;
    // True when start-up option A was set before Open.
    virtual TStatus IsSingleRecordMode(Variant& result) = 0;
    virtual TStatus GetFilterActive(Variant& result) = 0;
    virtual TStatus SetFilterActive(const Variant& active, Variant& result) = 0;
    virtual TStatus IsKeyField(const Variant& name, Variant& result) = 0;
    virtual TStatus Cancel(Variant& result) = 0;
    virtual TStatus GetRecordNo(Variant& result) = 0;
    // Re-reads the current record from the file (the argument, a record number, is the caller's view of
    // it and only checked for range).
    virtual TStatus RefreshRecord(const Variant& recordNo, Variant& result) = 0;
    virtual TStatus StepNext(Variant& result) = 0;
    virtual TStatus StepPrior(Variant& result) = 0;
    // Moves the reading position to a record number, numbered as at the last reporting move (see "Several
    // processes" above); outside 1..count nothing moves and it answers False.
    virtual TStatus GoToRecord(const Variant& recordNo, Variant& result) = 0;
    virtual TStatus ClearFilter(Variant& result) = 0;
    virtual TStatus GetFieldSize(const Variant& name, Variant& result) = 0;
    // Writes the field definitions to a schema file. Given the open data file's own path it rewrites
    // only the definitions inside it and keeps its records.
    virtual TStatus SaveSchema(const Variant& path, Variant& result) = 0;
    // Adds one filter line (syntax in file/FORMAT.md); a bad line is refused naming it.
    virtual TStatus AddFilterLine(const Variant& line, Variant& result) = 0;
    // While closed: replaces the field definitions with those of a schema or data file.
    virtual TStatus LoadSchema(const Variant& path, Variant& result) = 0;
    virtual TStatus FieldExists(const Variant& name, Variant& result) = 0;
    // Option A: single-record mode (reported by IsSingleRecordMode). Option B: Open does not create a
    // missing file.
    virtual TStatus SetStartupOptionA(const Variant& value, Variant& result) = 0;
    virtual TStatus SetStartupOptionB(const Variant& value, Variant& result) = 0;
    // Does nothing (see GetMoveFollowUpCount).
    virtual TStatus MoveFollowUp(Variant& result) = 0;
    virtual TStatus GetDataReadOnly(Variant& result) = 0;
    // Read-only data refuses Insert, Edit, Delete and Post.
    virtual TStatus SetDataReadOnly(const Variant& value, Variant& result) = 0;
    virtual TStatus IsRecordChanged(Variant& result) = 0;
    virtual TStatus GetSourceRecordNo(Variant& result) = 0;
    virtual TStatus SetSchemaFileName(const Variant& path, Variant& result) = 0;
    virtual TStatus GetOrderByDesc(Variant& result) = 0;
    virtual TStatus SetOrderByDesc(const Variant& value, Variant& result) = 0;
    virtual TStatus IsNotNullField(const Variant& name, Variant& result) = 0;
    // Returns the reading position to the buffer of the record being inserted or edited.
    virtual TStatus ResumeInsert(Variant& result) = 0;
    virtual TStatus IsUnicodeField(const Variant& name, Variant& result) = 0;
    virtual TStatus GetFieldValueW(const Variant& name, Variant& result) = 0;
    virtual TStatus SetFieldValueW(const Variant& name, const Variant& value, Variant& result) = 0;
};

// The engine's class id, {8C4A2F10-5B7E-4D93-A6C1-3E0F9B2D7A42}; IFileDataSet::IID is
// {8C4A2F10-5B7E-4D93-A6C1-3E0F9B2D7A41}.
extern const TGUID CLSID_FileDataSet;

// Registers the engine's class with the component runtime (idempotent).
void RegisterFileDataSetClass();

} // namespace velmo
