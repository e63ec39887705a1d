/*
 * Runs actions on a form over a scratch student register and checks what each one did against a
 * model held in memory. Act is the main path: it notes the state before, runs the action with
 * dialog boxes answered by a handler, then checks the boxes, the stored register, the grid page
 * and the focus. A second data set on the same file, other_, plays another program and also
 * supplies the reading of what is stored. model_ holds the register as last read and editing_ the
 * texts typed since an edit or insert began, so both must stay as they were until the register
 * check is done. A failed check ends the RapidCheck case through Fail.
 */
#include "tests/model/desk.h"

#include "app/sampleregister.h"
#include "platform/core/ansi.h"
#include "platform/core/paths.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/widectrls.h"
#include "tests/ui/uitest.h"

#include <algorithm>
#include <rapidcheck.h>
#include <sstream>
#include <unistd.h>

namespace velmo::modeltest {

// The position in this list is the field number used throughout: index into a record, index of the
// field control and column of the grid. Reordering it means changing kKeyField, IsUnicodeField and
// the choice of controls in the constructor as well.
const std::array<const char*, kFieldCount> kFieldNames{"學號", "性別", "年級", "班別", "姓名", "地址", "備註"};

// These two fields go through wide-character controls and getters, the rest through ANSI ones;
// both paths end in UTF-8, so records can be compared as plain strings.
bool IsUnicodeField(int field) { return field == 4 || field == 5; }

namespace {

constexpr int kKeyField = 0;
// Compared with a box's whole text, so each spelling, down to the blank before the comma, needs
// its own entry.
const char* const kSaveQuestions[] = {"Data is modified, Save this record ??",
                                      "Data is modified , save this record ??",
                                      "Data is modified , Save this record ??"};
constexpr char kDeleteQuestion[] = "Delete current record??";
// Matched as a prefix, so a box may carry more text after it; the refusal below is looked for
// anywhere in an error box's text.
constexpr char kChangedRecordMessage[] = "This record is modified by anther user !!";
constexpr char kDeletedRecordRefusal[] = "The record was deleted by another user";

String FieldName(int field) { return Utf8ToAnsi(kFieldNames[static_cast<std::size_t>(field)]); }

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Empty once blanks and control characters around it are removed: what the collect calls blank.
bool Blank(const std::string& text) {
    // The length 7 is given because the last character is a NUL: built from the bare literal, the
    // string would stop before it.
    return text.find_first_not_of(std::string(" \t\r\n\v\f\0", 7)) == std::string::npos;
}

std::string Show(const TRecord& record) {
    std::string text = "(";
    for (int f = 0; f < kFieldCount; ++f) text += (f ? ", " : "") + std::string("\"") + record[f] + "\"";
    return text + ")";
}

// The text an editing control shows, UTF-8; nullopt for a control that edits no text.
std::optional<std::string> TextOf(const TControl* control) {
    // A control with no text gives an empty string, not nullopt, so FocusTarget can tell a cleared
    // editor from a child that edits nothing.
    if (const auto* edit = dynamic_cast<const TCustomEdit*>(control)) return WideToUtf8(edit->WideText());
    if (const auto* box = dynamic_cast<const TCustomComboBox*>(control)) return WideToUtf8(box->WideText());
    if (const auto* memo = dynamic_cast<const TCustomMemo*>(control)) return WideToUtf8(memo->WideText());
    return std::nullopt;
}

} // namespace

// The order matters: the data root is set before the register is created in it, and the register
// exists before other_ opens it. The model is read last, as the baseline for the first action.
TDesk::TDesk(int students) {
    static int desks = 0;
    // The process id separates test processes running side by side, the counter separates desks
    // within one process.
    root_ = std::filesystem::temp_directory_path() /
            ("velmo-model-" + std::to_string(getpid()) + "-" + std::to_string(++desks));
    // Process ids are reused, so a directory left by an earlier run could otherwise bring its old
    // register into this one.
    std::filesystem::remove_all(root_);
    SetDataRoot(root_);
    uitest::StartApplication();
    RegisterFieldControls();
    EnsureStudentRegister(kStudentRegisterFile, students);

    form_ = std::make_unique<TForm1>(nullptr);
    // The record card's controls, one per field, in a line below the navigator.
    const char* const names[] = {"IdEdit", "SexComboBox", "GradeComboBox", "ClassEdit",
                                 "NameEdit", "AddressEdit", "RemarkEdit"};
    for (int f = 0; f < kFieldCount; ++f) {
        TWinControl* control = nullptr;
        // Generic because the calls are made on three different control classes; the result is
        // kept as the plain TWinControl pointer that FocusTarget compares with the focus.
        auto link = [&](auto* c) {
            c->SetName(names[f]);
            c->SetParent(form_.get());
            // Each control is 120 wide with a gap of 4: field 0 starts at 4, field 1 at 128 and
            // field 6 at 748.
            c->SetBounds(4 + 124 * f, 335, 120, 24);
            c->SetDataSource(form_->VelmoDataSource1);
            c->SetDataField(FieldName(f));
            control = c;
        };
        if (IsUnicodeField(f))
            link(new TVelmoDBWEdit(form_.get()));
        else if (f == 1 || f == 2)
            link(new TVelmoDBComboBox(form_.get()));
        else
            link(new TVelmoDBEdit(form_.get()));
        fieldControls_[static_cast<std::size_t>(f)] = control;
    }
    RC_ASSERT(uitest::ShowAndActivate(*form_));

    // Separate from the form's data set, so that reading the register for a check does not move
    // the form's current record or disturb an edit in progress.
    other_ = std::make_unique<TVelmoDataSet>(nullptr);
    other_->SetAccessUser("Test");
    other_->SetAccessFile(kStudentRegisterFile);
    other_->SetActive(true);
    model_ = ReadRegister();
}

// The form and the second data set go first, so that neither still uses the register when its
// directory is removed. Pending events are handled while the data root is still set. The error
// code overload keeps a failed removal from throwing out of the destructor.
TDesk::~TDesk() {
    form_.reset();
    other_.reset();
    uitest::ProcessEvents();
    SetDataRoot({});
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// Returns the stored records by key and leaves other_ on the last record it visited. Two records
// with the same key would collapse into one entry, the later one winning.
TRegister TDesk::ReadRegister() {
    TRegister stored;
    const IFileDataSetPtr& engine = other_->Engine();
    engine.First(); // a reporting move: the view takes in what others wrote
    // Taken after the move to the first record, so the count includes records added or deleted
    // through the form. Record numbers run from 1 to the count inclusive.
    const Integer count = engine.GetRecordCount().ToInteger();
    for (Integer n = 1; n <= count; ++n) {
        engine.GoToRecord(Variant(n));
        TRecord record;
        for (int f = 0; f < kFieldCount; ++f)
            record[f] = IsUnicodeField(f) ? WideToUtf8(engine.GetFieldValueW(Variant(FieldName(f))).ToWideString())
                                          : AnsiToUtf8(engine.GetFieldValue(Variant(FieldName(f))).ToString());
        stored[record[kKeyField]] = record;
    }
    return stored;
}

// Meant for the edit state: Act calls it when an edit begins, to remember which stored record the
// typed texts belong to.
std::string TDesk::EditedKey() {
    const IFileDataSetPtr& engine = form_->VelmoDataSet1->Engine();
    engine.ResumeInsert(); // reads the record being edited
    return AnsiToUtf8(engine.GetFieldValue(Variant(FieldName(kKeyField))).ToString());
}

// Gives nullopt for an empty register. Act asks for it only in browse state, where it names the
// one record a delete may remove.
std::optional<std::string> TDesk::CurrentKey() {
    const IFileDataSetPtr& engine = form_->VelmoDataSet1->Engine();
    if (engine.GetRecordCount().ToInteger() == 0) return std::nullopt;
    return AnsiToUtf8(engine.GetFieldValue(Variant(FieldName(kKeyField))).ToString());
}

// Says which field the keyboard would type into and the text shown there. A field control has row
// -1, a grid cell its own column and row; title cells, other grids and other controls give
// nullopt.
std::optional<TDesk::TTarget> TDesk::FocusTarget() {
    TControl* focused = uitest::FocusedControl();
    if (!focused) return std::nullopt;
    for (int f = 0; f < kFieldCount; ++f)
        if (focused == fieldControls_[static_cast<std::size_t>(f)])
            return TTarget{f, -1, TextOf(focused).value_or("")};
    auto* cell = dynamic_cast<TCustomGridCell*>(focused);
    // While a cell is being edited the focus may be on the editor inside it, whose parent is the
    // cell.
    if (!cell && focused->Parent()) cell = dynamic_cast<TCustomGridCell*>(focused->Parent());
    if (!cell || cell->Grid() != &Grid() || cell->IsTitleCell()) return std::nullopt;
    // The editor shown on the cell holds what is typed; without one the cell's own text shows.
    std::string text = WideToUtf8(cell->WideCellText());
    for (int i = 0; i < cell->ControlCount(); ++i)
        if (TControl* child = cell->Controls(i); child->Visible())
            if (std::optional<std::string> shown = TextOf(child)) text = *shown;
    return TTarget{cell->Col(), cell->Row(), text};
}

// Runs one user action and checks its result. The answer is given to boxes that offer Yes; other
// boxes get OK, since they ask nothing.
void TDesk::Act(const std::string& what, int answer, const std::function<void()>& action) {
    const String state = form_->VelmoDataSet1->GetState();
    // Taken before the action because the checks judge it by where it started: which boxes may
    // show, which record may go and whether the focused text changed.
    const TBefore before{state, state == kStateBrowse ? CurrentKey() : std::nullopt, FocusTarget()};
    std::vector<TDialogRequest> asked;
    {
        // In force only for the inner block, which also handles the queued events, so a box raised
        // by a delayed event is answered and recorded too.
        TDialogHandlerScope answering([&](const TDialogRequest& request) {
            asked.push_back(request);
            TDialogAnswer reply;
            reply.Result = request.Buttons.Contains(mbYes) ? answer : mrOk;
            return reply;
        });
        action();
        uitest::ProcessEvents();
    }
    what_ = what;

    CheckDialogs(before, asked);
    const TRegister now = ReadRegister();
    const String after = form_->VelmoDataSet1->GetState();
    for (const TDialogRequest& request : asked)
        if (request.Type == mtError && (now != model_ || (after != kStateEdit && after != kStateInsert)))
            Fail("an error box, yet the register changed or the record is no longer " + std::string(before.state) +
                 ": \"" + WideToUtf8(request.Text) + "\"");
    // Must run before model_ and editing_ are updated: it compares the new register with the old
    // model and needs the texts of an edit that this action may just have posted.
    CheckRegister(before, now, asked);
    model_ = now;

    if (after == kStateEdit || after == kStateInsert) {
        // Starts a new record of typing when none is kept, when edit and insert have changed
        // places or when the action began in browse state. Otherwise the texts typed by earlier
        // actions are kept and added to.
        if (!editing_ || editing_->state != after || before.state == kStateBrowse)
            editing_ = TEditing{after, after == kStateEdit ? EditedKey() : "", {}};
        // What the action typed into the control it left the focus in: the latest text for that field.
        const std::optional<TTarget> target = FocusTarget();
        // Counts as typing only when the focus is on the same field and row before and after. If
        // column 3 showed "A1" and now shows "A12", typed[3] becomes "A12"; a mere move to another
        // cell records nothing.
        if (target && before.target && target->field == before.target->field && target->row == before.target->row &&
            target->text != before.target->text)
            editing_->typed[target->field] = target->text;
    } else {
        // Back in browse state the edit has been posted or cancelled, so its texts must not be
        // expected in a later record.
        editing_.reset();
    }
    CheckPage();
    CheckFocus();
}

// The model is read again at once, so the next Act does not take this change for its own. Act
// leaves changedElsewhere_ set, so the messages about other users stay acceptable in later actions
// too.
void TDesk::Elsewhere(const std::function<void(TVelmoDataSet&)>& change) {
    change(*other_);
    model_ = ReadRegister();
    changedElsewhere_ = true;
}

// RC_FAIL throws, so this does not return; CheckRegister relies on that when it uses editing_
// right after a check that it is set.
void TDesk::Fail(const std::string& what) {
    std::ostringstream message;
    message << "after \"" << what_ << "\": " << what << "\n  state " << form_->VelmoDataSet1->GetState();
    auto describe = [](const TControl* c) {
        if (!c) return std::string("nothing");
        std::string text = c->ClassName() + " " + c->Name();
        if (const auto* cell = dynamic_cast<const TCustomGridCell*>(c))
            text += " (" + std::to_string(cell->Col()) + ", " + std::to_string(cell->Row()) + ")";
        return text;
    };
    const TControl* focused = uitest::FocusedControl();
    message << ", focus on " << describe(focused);
    if (focused && focused->Parent()) message << " in " << describe(focused->Parent());
    message << ", current cell " << describe(Grid().CurrentAnyCell());
    RC_FAIL(message.str());
}

// Each box has to match one of the cases below, judged by the state before the action; one that
// matches none is a failure.
void TDesk::CheckDialogs(const TBefore& before, const std::vector<TDialogRequest>& asked) {
    const bool editing = before.state == kStateEdit || before.state == kStateInsert;
    for (const TDialogRequest& request : asked) {
        const std::string text = WideToUtf8(request.Text);
        const bool saveQuestion =
            std::any_of(std::begin(kSaveQuestions), std::end(kSaveQuestions), [&](const char* q) { return text == q; });
        if (saveQuestion && editing) continue;
        if (text == kDeleteQuestion && before.state == kStateBrowse) continue;
        if (StartsWith(text, kChangedRecordMessage) && changedElsewhere_) continue;
        // The engine refuses an edit of a record another program deleted (Edit reads the record anew).
        if (request.Type == mtError && text.find(kDeletedRecordRefusal) != std::string::npos && changedElsewhere_)
            continue;
        // The engine refuses a post (a key taken or missing, a value too long, a record another program
        // changed meanwhile): checked with the register, which it leaves as it was.
        if (request.Type == mtError && editing) continue;
        Fail("a box that should not show (" + std::string(before.state) + "): \"" + text + "\"");
    }
}

// Compares by key and allows at most one difference per action, which must then be explained by a
// confirmed delete, an insert or an edit.
void TDesk::CheckRegister(const TBefore& before, const TRegister& now, const std::vector<TDialogRequest>& asked) {
    std::vector<std::string> removed, added, changed;
    for (const auto& [key, record] : model_) {
        const auto found = now.find(key);
        if (found == now.end())
            removed.push_back(key);
        else if (found->second != record)
            changed.push_back(key);
    }
    for (const auto& [key, record] : now)
        if (!model_.count(key)) added.push_back(key);
    // A record whose key was altered counts twice, as one removed and one added, and so fails as
    // more than one change.
    const std::size_t differences = removed.size() + added.size() + changed.size();
    if (differences == 0) return;
    if (differences > 1) {
        std::string list;
        for (const std::string& key : removed) list += "\n  deleted " + key;
        for (const std::string& key : added) list += "\n  added " + Show(now.at(key));
        for (const std::string& key : changed) list += "\n  changed " + Show(model_.at(key)) + " to " + Show(now.at(key));
        Fail("more than one record changed in the register:" + list);
    }

    if (removed.size() == 1) {
        const bool asked_ = std::any_of(asked.begin(), asked.end(), [](const TDialogRequest& r) {
            return WideToUtf8(r.Text) == kDeleteQuestion;
        });
        // A delete needs all three: the question was shown, the form was browsing, and the record
        // gone is the one that was current. With no current record, currentKey is nullopt and
        // matches no key.
        if (!asked_ || before.state != kStateBrowse || before.currentKey != removed[0])
            Fail("record " + removed[0] + " deleted, but the current record was " + before.currentKey.value_or("none") +
                 (asked_ ? "" : " and nobody was asked"));
        return;
    }
    if (added.size() == 1) {
        const TRecord& stored = now.at(added[0]);
        if (!editing_ || editing_->state != kStateInsert) Fail("record " + added[0] + " added without an insert: " + Show(stored));
        // Fields nobody typed in are expected empty, and so are those typed blank: "S301" in field
        // 0 and two spaces in field 6 give a record with only the key filled.
        TRecord expected;
        for (const auto& [field, text] : editing_->typed)
            if (!Blank(text)) expected[field] = text;
        if (stored != expected) Fail("the new record holds " + Show(stored) + ", typed was " + Show(expected));
        return;
    }
    const std::string& key = changed[0];
    const TRecord& stored = now.at(key);
    if (!editing_ || editing_->state != kStateEdit || editing_->key != key)
        Fail("record " + key + " changed to " + Show(stored) + " while " +
             (editing_ ? std::string(editing_->state) + " of " + (editing_->key.empty() ? "a new record" : editing_->key)
                       : std::string("nothing was edited")));
    // Starts from the values before the action and lays the typed texts over them. Unlike in an
    // insert, empty texts are not skipped, because clearing a field of a stored record is a change
    // too.
    TRecord expected = model_.at(key);
    for (const auto& [field, text] : editing_->typed)
        if (field != kKeyField) expected[field] = text;
    if (stored != expected) Fail("record " + key + " holds " + Show(stored) + ", typed was " + Show(expected));
}

// Reads what the row displays, not what the engine holds. A column without a cell at that row
// leaves its field empty.
TRecord TDesk::RowValues(int row) {
    TRecord values;
    for (int f = 0; f < kFieldCount; ++f)
        if (const TCustomGridCell* cell = Grid().Columns()->AnyCellAt(f, row)) values[f] = WideToUtf8(cell->WideCellText());
    return values;
}

// Moves the form's own engine to the record, so a caller that visits other records has to put it
// back, as CheckPage does. Gives nullopt for numbers below 1 and for those the engine does not
// move to.
std::optional<TRecord> TDesk::EngineRecord(Integer recNo) {
    const IFileDataSetPtr& engine = form_->VelmoDataSet1->Engine();
    if (recNo < 1 || !(engine.GoToRecord(Variant(recNo)) == true)) return std::nullopt;
    TRecord record;
    for (int f = 0; f < kFieldCount; ++f)
        record[f] = IsUnicodeField(f) ? WideToUtf8(engine.GetFieldValueW(Variant(FieldName(f))).ToWideString())
                                      : AnsiToUtf8(engine.GetFieldValue(Variant(FieldName(f))).ToString());
    return record;
}

// Compares each row's text with the engine's record of the same number, and checks that the
// numbers rise by one from row to row.
void TDesk::CheckPage() {
    const IFileDataSetPtr& engine = form_->VelmoDataSet1->Engine();
    const String state = engine.GetState().ToString();
    // Remembered before the loop, where EngineRecord moves the engine from row to row.
    const Integer current = engine.GetRecordNo().ToInteger();
    const int rows = Grid().RowCount();
    // In insert state row 0 belongs to the new record, which has no stored values to compare with.
    const int first = state == kStateInsert ? 1 : 0;
    std::ostringstream page;
    std::string wrong;
    Integer expected = -1;
    for (int r = first; r < rows; ++r) {
        const TRecord shown = RowValues(r);
        const Integer recNo = Grid().Columns()->AnyCellAt(0, r)->RecNo();
        page << "\n  row " << r << " (record " << recNo << "): " << Show(shown);
        // Past the last record (another program deleted records the page counted on) rows show nothing,
        // whatever number they keep.
        if (shown == TRecord{} && (state == kStateEdit || !EngineRecord(recNo))) continue;
        // Rows showing records 11, 12 and 14 fail at row 2, where 13 was due. Only the first
        // problem is kept, and -1 means that no row has set an expectation yet.
        if (expected >= 0 && recNo != expected && wrong.empty()) wrong = "row " + std::to_string(r) + " breaks the order";
        expected = recNo + 1;
        // While a record is edited the page is not refreshed: it shows what it showed when the edit began.
        if (state == kStateEdit) continue;
        // Past the last record a row shows nothing.
        const std::optional<TRecord> record = EngineRecord(recNo);
        if (shown != record.value_or(TRecord{}) && wrong.empty())
            wrong = "row " + std::to_string(r) + " shows other values than the engine's record " +
                    (record ? Show(*record) : std::string("(none)"));
    }
    // The grid's own reading leaves the engine where it stood.
    if (state == kStateBrowse)
        engine.GoToRecord(Variant(current));
    else
        engine.ResumeInsert();
    // With no rows to compare, the loop finds nothing wrong, so an empty grid over a register with
    // records has to be caught here.
    if (rows <= first && engine.GetRecordCount().ToInteger() > 0 && wrong.empty()) wrong = "no rows";
    if (!wrong.empty()) Fail("the page does not show the engine's records (" + std::string(state) + "): " + wrong + page.str());
}

// Checks that the navigator, the keyboard focus, the current cell and the field controls agree on
// one record. It runs after CheckPage, which has put the engine back on its current record.
void TDesk::CheckFocus() {
    const String state = form_->VelmoDataSet1->GetState();
    const bool editing = state == kStateEdit || state == kStateInsert;
    TVelmoDBNavigator& nav = Navigator();
    // Both buttons must be enabled exactly while a record is edited or inserted; one of them out
    // of step is enough to fail.
    if (nav.Button(nbSave)->Enabled() != editing || nav.Button(nbCancel)->Enabled() != editing)
        Fail("the navigator's Post and Cancel do not follow the state " + std::string(state));
    const TCustomGridCell* cell = Grid().CurrentAnyCell();
    // Keys go where the focus is: in the grid, to the current cell (or the editor on it).
    if (const std::optional<TTarget> target = FocusTarget(); target && target->row >= 0 && cell &&
                                                             (target->row != cell->Row() || target->field != cell->Col()))
        Fail("the keyboard focus is on the cell (" + std::to_string(target->field) + ", " + std::to_string(target->row) +
             "), the current cell is (" + std::to_string(cell->Col()) + ", " + std::to_string(cell->Row()) + ")");
    if (state == kStateBrowse) {
        const IFileDataSetPtr& engine = form_->VelmoDataSet1->Engine();
        const Integer current = engine.GetRecordNo().ToInteger();
        // Asks for the record the engine already stands on, so no move back is needed. Without a
        // current record, as in an empty register, there is nothing to compare.
        const std::optional<TRecord> found = EngineRecord(current);
        if (!found) return;
        const TRecord& record = *found;
        if (cell && RowValues(cell->Row())[kKeyField] != record[kKeyField])
            Fail("the focused row " + std::to_string(cell->Row()) + " shows " + RowValues(cell->Row())[kKeyField] +
                 ", the current record is " + record[kKeyField]);
        for (int f = 0; f < kFieldCount; ++f)
            if (TextOf(fieldControls_[static_cast<std::size_t>(f)]).value_or("") != record[f])
                Fail(std::string("the field control of ") + kFieldNames[f] + " shows \"" +
                     TextOf(fieldControls_[static_cast<std::size_t>(f)]).value_or("") + "\", the current record " +
                     Show(record));
    } else if (state == kStateEdit && cell && editing_) {
        // A stored record's key cell takes no typing: it shows the record's key.
        const std::string shown = RowValues(cell->Row())[kKeyField];
        // editing_->key was read when the edit began, so this catches a current cell that has
        // moved to another record's row while the edit goes on.
        if (shown != editing_->key)
            Fail("the current cell is in row " + std::to_string(cell->Row()) + ", which shows " + shown +
                 ", while record " + editing_->key + " is edited");
    } else if (state == kStateInsert && cell && cell->Row() != 0) {
        Fail("the current cell is in row " + std::to_string(cell->Row()) + " while a new record is inserted");
    }
}

} // namespace velmo::modeltest
