// A model-based test of the demo's form: random sequences of everything a user does (clicks on any cell,
// typing ASCII and CJK text, the keys, the navigator's buttons and their keys, the record bar's arrows, the
// card's field controls, each question answered Yes or No) and of another program changing, adding and
// deleting records in between, each action checked against a model of the register (desk.h).
//
// RapidCheck generates the sequences and cuts a failing one down to the fewest actions that still fail;
// it reports its random seed and those actions. Replay one with RC_PARAMS="seed=<seed>" (or the "reproduce" string RapidCheck prints);
// scripts/modeltest.sh runs new seeds for as long as asked. Without RC_PARAMS the test runs a fixed
// seed's bounded number of sequences (kDefaultParams).
#include "tests/model/desk.h"

#include "platform/core/ansi.h"
#include "platform/ui/scrollbar.h"
#include "tests/ui/uitest.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

namespace velmo::modeltest {
namespace {

// RapidCheck reads its parameters once, when the first property runs.
constexpr char kDefaultParams[] = "seed=20261218 max_success=200 max_size=45";
const bool kParamsSet = [] { return setenv("RC_PARAMS", kDefaultParams, 0) == 0; }();

// Three pages and a half: the page edges and the last page are reached in a few steps.
constexpr int kStudents = 35;
// Another program deletes only while more than this many records are left.
constexpr int kFewestRecords = 12;

// The actions need nothing of a model to be generated: the desk checks them against its own.
struct TNoModel {};
using TAction = rc::state::Command<TNoModel, TDesk>;

int Answer() { return *rc::gen::element(mrYes, mrNo); }
const char* AnswerName(int answer) { return answer == mrYes ? "Yes" : "No"; }

// --- The user ------------------------------------------------------------------------------------------

struct ClickCell : TAction {
    int col = *rc::gen::inRange(0, kFieldCount);
    int row = *rc::gen::inRange(0, 10);
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer, [&] {
            TVelmoDBGrid& grid = desk.Grid();
            TCustomGridCell* cell = grid.Columns()->AnyCellAt(col, row);
            // A cell out of sight (the grid scrolled sideways, a row not there) cannot be clicked.
            if (!cell || cell->Left() + 5 < 0 || cell->Left() + 5 >= grid.ClientWidth() - grid.ScrollBar()->Width())
                return;
            uitest::ClickMouse(*cell, 5, 5);
        });
    }
    std::string Describe() const {
        return "click the " + std::string(kFieldNames[col]) + " cell of row " + std::to_string(row) + ", answer " +
               AnswerName(answer);
    }
    void show(std::ostream& os) const override { os << Describe(); }
};

struct TypeText : TAction {
    std::string text = [] {
        const auto parts = *rc::gen::container<std::vector<std::string>>(
            *rc::gen::inRange(1, 3), rc::gen::element<std::string>("a", "Z", "7", " ", "甲", "林"));
        std::string joined;
        for (const std::string& part : parts) joined += part;
        return joined;
    }();
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer, [&] {
            if (TControl* focused = uitest::FocusedControl()) uitest::TypeText(*focused, Utf8ToWide(text));
        });
    }
    std::string Describe() const { return "type \"" + text + "\", answer " + AnswerName(answer); }
    void show(std::ostream& os) const override { os << Describe(); }
};

struct TKey {
    Word key;
    const char* name;
};
constexpr TKey kKeys[] = {{VK_UP, "Up"},         {VK_DOWN, "Down"}, {VK_HOME, "Home"}, {VK_END, "End"},
                          {VK_RETURN, "Enter"},  {VK_ESCAPE, "Esc"}, {VK_TAB, "Tab"},  {VK_BACK, "Backspace"}};

struct PressKey : TAction {
    int key = *rc::gen::inRange(0, static_cast<int>(std::size(kKeys)));
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer, [&] { uitest::PressKeyInFocus(kKeys[key].key); });
    }
    std::string Describe() const { return "press " + std::string(kKeys[key].name) + ", answer " + AnswerName(answer); }
    void show(std::ostream& os) const override { os << Describe(); }
};

constexpr const char* kButtonNames[] = {"First", "Prior", "Next", "Last", "Insert",
                                        "Edit",  "Delete", "Query", "Post", "Cancel"};

struct ClickButton : TAction {
    int button = *rc::gen::inRange(0, kNavBtnCount);
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer, [&] { uitest::ClickMouse(*desk.Navigator().Button(TNavBtnKind(button)), 30, 14); });
    }
    std::string Describe() const {
        return "click the navigator's " + std::string(kButtonNames[button]) + ", answer " + AnswerName(answer);
    }
    void show(std::ostream& os) const override { os << Describe(); }
};

// The navigator's keys (navigator.h); Query has none.
struct TShortcut {
    const char* name;
    Word key;
    TShiftState shift;
};
const TShortcut kShortcuts[] = {{"Ctrl+Home", VK_HOME, {ssCtrl}},     {"Ctrl+Up", VK_UP, {ssCtrl}},
                                {"Ctrl+Down", VK_DOWN, {ssCtrl}},     {"Ctrl+End", VK_END, {ssCtrl}},
                                {"Ctrl+Insert", VK_INSERT, {ssCtrl}}, {"F2", VK_F1 + 1, {}},
                                {"Ctrl+Delete", VK_DELETE, {ssCtrl}}, {"Ctrl+Enter", VK_RETURN, {ssCtrl}}};

struct PressShortcut : TAction {
    int shortcut = *rc::gen::inRange(0, static_cast<int>(std::size(kShortcuts)));
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer,
                 [&] { uitest::PressKeyInFocus(kShortcuts[shortcut].key, kShortcuts[shortcut].shift); });
    }
    std::string Describe() const {
        return "press " + std::string(kShortcuts[shortcut].name) + ", answer " + AnswerName(answer);
    }
    void show(std::ostream& os) const override { os << Describe(); }
};

struct StepRecordBar : TAction {
    bool down = *rc::gen::arbitrary<bool>();
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer, [&] { uitest::PressKey(*desk.Grid().ScrollBar(), down ? VK_DOWN : VK_UP); });
    }
    std::string Describe() const {
        return std::string("step the record bar ") + (down ? "down" : "up") + ", answer " + AnswerName(answer);
    }
    void show(std::ostream& os) const override { os << Describe(); }
};

struct ClickFieldControl : TAction {
    int field = *rc::gen::inRange(0, kFieldCount);
    int answer = Answer();

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Act(Describe(), answer, [&] { uitest::ClickMouse(desk.FieldControl(field), 5, 5); });
    }
    std::string Describe() const {
        return "click the card's " + std::string(kFieldNames[field]) + " control, answer " + AnswerName(answer);
    }
    void show(std::ostream& os) const override { os << Describe(); }
};

// --- Another program on the same register ----------------------------------------------------------------

// The position of the `pick`th record (modulo the count), numbered as the other program sees the register.
Integer PickRecord(TVelmoDataSet& other, int pick) {
    other.Engine().First();
    return Integer(pick % other.GetRecordCount() + 1);
}

String Field(int field) { return Utf8ToAnsi(kFieldNames[static_cast<std::size_t>(field)]); }

void SetValue(TVelmoDataSet& other, int field, const std::string& value) {
    if (IsUnicodeField(field))
        other.Engine().SetFieldValueW(Variant(Field(field)), Variant(Utf8ToWide(value)));
    else
        other.Engine().SetFieldValue(Variant(Field(field)), Variant(Utf8ToAnsi(value)));
}

// A value that fits the field (性別 and 年級 hold one character).
std::string ValueFor(int field, int seed) {
    if (field == 1) return std::to_string(seed % 2);
    if (field == 2) return std::to_string(1 + seed % 5);
    return "外" + std::to_string(seed % 10);
}

struct ChangeElsewhere : TAction {
    int pick = *rc::gen::inRange(0, 1000);
    int field = *rc::gen::inRange(1, kFieldCount);
    int seed = *rc::gen::inRange(0, 100);

    void run(const TNoModel&, TDesk& desk) const override {
        desk.Elsewhere([&](TVelmoDataSet& other) {
            other.Engine().GoToRecord(Variant(PickRecord(other, pick)));
            other.Engine().Edit();
            SetValue(other, field, ValueFor(field, seed));
            other.PostRecord();
        });
    }
    void show(std::ostream& os) const override {
        os << "another program sets " << kFieldNames[field] << " of record #" << pick << " to \"" << ValueFor(field, seed)
           << "\"";
    }
};

struct InsertElsewhere : TAction {
    int number = *rc::gen::inRange(0, 1000);

    std::string Key() const {
        const std::string digits = std::to_string(1000 + number).substr(1);
        return "1190" + digits;
    }
    void run(const TNoModel&, TDesk& desk) const override {
        if (desk.Model().count(Key())) return;
        desk.Elsewhere([&](TVelmoDataSet& other) {
            other.InsertRecord();
            SetValue(other, 0, Key());
            SetValue(other, 1, "1");
            SetValue(other, 4, "外人");
            other.PostRecord();
        });
    }
    void show(std::ostream& os) const override { os << "another program adds record " << Key(); }
};

struct DeleteElsewhere : TAction {
    int pick = *rc::gen::inRange(0, 1000);

    void run(const TNoModel&, TDesk& desk) const override {
        if (desk.Model().size() <= kFewestRecords) return;
        desk.Elsewhere([&](TVelmoDataSet& other) {
            other.Engine().GoToRecord(Variant(PickRecord(other, pick)));
            other.Engine().Delete();
        });
    }
    void show(std::ostream& os) const override { os << "another program deletes record #" << pick; }
};

// Every typed value lands in the record of the row or card it was typed into, or (after No, Cancel or a
// refusal) nowhere; the page, the focus and the navigator follow the register.
RC_GTEST_PROP(FormModel, EveryEditLandsInTheRecordItWasTypedInto, ()) {
    (void)kParamsSet;
    TDesk desk(kStudents);
    rc::state::check(TNoModel{}, desk,
                     rc::state::gen::execOneOfWithArgs<ClickCell, ClickCell, TypeText, TypeText, PressKey, PressKey,
                                                       ClickButton, PressShortcut, StepRecordBar, ClickFieldControl,
                                                       ChangeElsewhere, InsertElsewhere, DeleteElsewhere>());
}

} // namespace
} // namespace velmo::modeltest
