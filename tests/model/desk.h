// A desk for the model-based test of the demo's form: the form (grid and navigator) with the record
// card's field controls on its data source, another program on the same register, and a shadow of the
// register (the model) that every user action is checked against.
//
// What must hold after every action (Act), and what an action may do to the register:
//   register   The file equals the model, except for what the action itself did: nothing; one record
//              deleted, the current one, by Delete after its question; one record added by the post of
//              an insert, holding exactly what was typed for it (blank fields empty); one record
//              changed by the post of an edit, the record being edited, its fields exactly what was
//              typed for them last (any control, grid cell or field control) and the others as they
//              were. Key fields are never rewritten by an edit. A post refused by the engine (an error
//              box naming Post or a value) changes nothing.
//   dialogs    Only what the state allows: the save questions while a record is inserted or edited, the
//              delete question for Delete, the changed-record message after another program changed the
//              register, refused posts, and a refused edit of a record another program deleted. Any other
//              box is a failure.
//   page       The grid's rows show the engine's records in order from the top row, each row its record's
//              values as the engine gives them (the row being inserted aside; while a record is edited the
//              page stays as it was), rows past the last record nothing. (The engine's view follows another program's changes at its next
//              reporting move; what it shows in between is its own matter.)
//   focus      The keyboard focus, when in the grid, is on the current cell or its editor. In "Browse" the
//              current cell's row and the field controls show the engine's current record; in "Edit" the
//              current cell lies in the row of the record being edited; in "Insert" in row 0. The
//              navigator enables Post and Cancel exactly while a record is inserted or edited.
// A failure is reported with RC_FAIL, so that RapidCheck shrinks the sequence of actions that led to it.
#pragma once

#include "app/Unit1.h"
#include "controls/UVelmoDataSet.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo::modeltest {

// The register's fields, in field order: 學號 (key), 性別, 年級, 班別, 姓名 (Unicode), 地址 (Unicode), 備註.
constexpr int kFieldCount = 7;
extern const std::array<const char*, kFieldCount> kFieldNames; // UTF-8
bool IsUnicodeField(int field);

// One record's values as UTF-8, in field order.
using TRecord = std::array<std::string, kFieldCount>;
// The register by key, in key order.
using TRegister = std::map<std::string, TRecord>;

class TDesk {
public:
    // A fresh register of `students` students under its own data root, the demo's form over it with the
    // card's field controls, shown and active.
    explicit TDesk(int students);
    ~TDesk();
    TDesk(const TDesk&) = delete;
    TDesk& operator=(const TDesk&) = delete;

    // Runs one user action, every question it raises answered `answer` (mrYes or mrNo), and then checks
    // everything the header comment lists. What the action typed is the change of the text shown by the
    // control that has the focus before and after it.
    void Act(const std::string& what, int answer, const std::function<void()>& action);
    // Another program changes the register between two actions; the model follows.
    void Elsewhere(const std::function<void(TVelmoDataSet&)>& change);

    TForm1& Form() { return *form_; }
    TVelmoDBGrid& Grid() { return *form_->VelmoDBGrid1; }
    TVelmoDBNavigator& Navigator() { return *form_->VelmoDBNavigator1; }
    // The card's field controls, in field order.
    TWinControl& FieldControl(int field) { return *fieldControls_[static_cast<std::size_t>(field)]; }
    const TRegister& Model() const { return model_; }

private:
    // Where typing goes: a field control (row -1) or a grid cell, with the text it shows.
    struct TTarget {
        int field = -1;
        int row = -1;
        std::string text;
    };
    // What the action is checked against, taken before it runs.
    struct TBefore {
        String state;
        std::optional<std::string> currentKey; // in "Browse", when the engine stands on a record
        std::optional<TTarget> target;
    };
    // A record being inserted (key empty) or edited, and the last text typed for each of its fields.
    struct TEditing {
        String state;
        std::string key;
        std::map<int, std::string> typed;
    };

    TRegister ReadRegister();
    // The key of the engine's current record, read from the record in "Browse".
    std::optional<std::string> CurrentKey();
    // The key of the record the engine edits (its buffer), in "Edit".
    std::string EditedKey();
    void CheckRegister(const TBefore& before, const TRegister& now, const std::vector<TDialogRequest>& asked);
    void CheckDialogs(const TBefore& before, const std::vector<TDialogRequest>& asked);
    std::optional<TTarget> FocusTarget();
    [[noreturn]] void Fail(const std::string& what);
    void CheckPage();
    void CheckFocus();
    // The record `recNo` as the form's engine shows it, read as the grid reads it; nothing past the end.
    std::optional<TRecord> EngineRecord(Integer recNo);
    // The texts of row `row`'s cells, UTF-8.
    TRecord RowValues(int row);

    std::filesystem::path root_;
    std::unique_ptr<TForm1> form_;
    std::array<TWinControl*, kFieldCount> fieldControls_{};
    std::unique_ptr<TVelmoDataSet> other_;
    TRegister model_;
    std::optional<TEditing> editing_;
    // Another program changed the register: the record a key is typed into may differ from what its row
    // shows, which the grid says.
    bool changedElsewhere_ = false;
    // The action being checked, for failure messages.
    std::string what_;
};

} // namespace velmo::modeltest
