// The navigator's keyboard shortcuts: each clicks its button wherever the focus is in the form, only while
// the button could be clicked, and leaves every other key to the focused control; the hints name them,
// ShortCuts switches them off, and with two navigators a key goes to one.
#include "navfixture.h"

#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo::navigatortest {
namespace {

// Each test starts in "Browse" at S001, the first of three records, with the focus in the note
// edit and the navigator's events being recorded.
class ShortCuts : public NavigatorTest {
protected:
    // The order counts: OpenStudents makes the data source that the navigator is linked to, and
    // the form has to be on screen before the edit can take the focus.
    void SetUp() override {
        NavigatorTest::SetUp();
        OpenStudents(kThreeStudents);
        nav->SetDataSource(source);
        nav->SetAlign(alTop);
        note = Add<TVelmoDBEdit>("NoteEdit", kNote);
        note->SetTop(60);
        RecordEvents();
        ASSERT_TRUE(uitest::ShowAndActivate(*form));
        Focus(*note);
    }

    // Waits because the focus need not arrive at once. A timeout ends only this helper, so a test
    // that must stop there wraps the call in ASSERT_NO_FATAL_FAILURE.
    void Focus(TWinControl& control) {
        control.SetFocus();
        ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == &control; }));
    }

    TVelmoDBEdit* note = nullptr;
};

// One key press and what it should leave behind; "before" starts from the first record, since the
// loop goes there ahead of it.
struct TShortCutCase {
    const char* what;
    Word key;
    TShiftState shift;
    std::function<void(IFileDataSetPtr const&)> before; // puts the dataset where the button is enabled
    // The name used in the event text, which can differ from the caption: nbAdd gives "Before Add
    // by Insert".
    const char* btnName;
    TNavBtnKind button;
    const char* state;   // afterwards
    const char* current; // key of the current record afterwards
};

TEST_F(ShortCuts, EachShortCutClicksItsButtonFromAFieldControl) {
    auto none = [](const IFileDataSetPtr&) {};
    auto last = [](const IFileDataSetPtr& e) { e.Last(); };
    auto edit = [](const IFileDataSetPtr& e) { e.Edit(); };
    // First and Prior are off at the first record, so their cases start from the last one: Ctrl+Up
    // goes from S003 to S002. Cancel is off in "Browse", so Esc starts from "Edit".
    const std::vector<TShortCutCase> cases{
        {"Ctrl+Home", VK_HOME, {ssCtrl}, last, "First", nbFirst, "Browse", "S001"},
        {"Ctrl+Up", VK_UP, {ssCtrl}, last, "Prior", nbPrior, "Browse", "S002"},
        {"Ctrl+Down", VK_DOWN, {ssCtrl}, none, "Next", nbNext, "Browse", "S002"},
        {"Ctrl+End", VK_END, {ssCtrl}, none, "Last", nbLast, "Browse", "S003"},
        {"Ctrl+Insert", VK_INSERT, {ssCtrl}, none, "Add", nbAdd, "Insert", ""},
        {"F2", VK_F1 + 1, {}, none, "Edit", nbEdit, "Edit", "S001"},
        {"Esc", VK_ESCAPE, {}, edit, "Cancel", nbCancel, "Browse", "S001"},
    };
    for (const TShortCutCase& c : cases) {
        SCOPED_TRACE(c.what);
        dataSet->Engine().First();
        c.before(dataSet->Engine());
        // Cleared after the preparation, so that the comparison below sees the events of this key
        // press alone.
        events.clear();
        uitest::PressKey(*note, c.key, c.shift);
        const std::string caption = nav->Button(c.button)->Caption();
        EXPECT_EQ(events, (std::vector<std::string>{"Before " + std::string(c.btnName) + " by " + caption,
                                                    "After " + std::string(c.btnName) + " by " + caption}));
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Value(kId), c.current);
        // The key ended with the click: nothing was typed into the focused edit.
        if (std::string(c.state) == "Browse") {
            EXPECT_EQ(note->Text(), Value(kNote));
        }
        // The Ctrl+Insert and F2 cases end in "Insert" and "Edit"; cancelling lets the next round
        // start from "Browse" and keeps the three records unchanged.
        if (State() != "Browse") dataSet->Engine().Cancel();
    }
}

// The focus stays in the id edit after S004 is typed, so the post has to take in the text of a
// control that is still being edited.
TEST_F(ShortCuts, CtrlEnterPostsWhatTheControlsShow) {
    auto* id = Add<TVelmoDBEdit>("IdEdit", kId);
    id->SetTop(90);
    uitest::PressKey(*note, VK_INSERT, {ssCtrl});
    ASSERT_EQ(State(), "Insert");
    uitest::TypeText(*note, u"fourth");
    Focus(*id);
    uitest::TypeText(*id, u"S004");
    // Drops the events of the Ctrl+Insert above, which was a button click too.
    events.clear();
    uitest::PressKey(*id, VK_RETURN, {ssCtrl});
    EXPECT_EQ(events, (std::vector<std::string>{"Before Post by Post", "After Post by Post"}));
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(RecordCount(), 4);
    EXPECT_EQ(Value(kId), "S004");
    EXPECT_EQ(Value(kNote), "fourth");
    // The key ended with the post: the focus did not move on as a plain Enter moves it.
    EXPECT_EQ(uitest::FocusedControl(), id);
}

TEST_F(ShortCuts, CtrlDeleteAsksTheQuestionFirst) {
    uitest::TDialogRecorder dialogs;
    // The answers are used up in this order: the first press is refused and leaves 3 records, the
    // second is accepted and leaves 2.
    dialogs.Answer(mrNo);
    dialogs.Answer(mrYes);
    uitest::PressKey(*note, VK_DELETE, {ssCtrl});
    EXPECT_EQ(RecordCount(), 3);
    uitest::PressKey(*note, VK_DELETE, {ssCtrl});
    EXPECT_EQ(RecordCount(), 2);
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_EQ(dialogs.Requests()[0].Text, u"Delete current record??");
    // The refused press raises the same pair as the accepted one, so an "After Delete" event does
    // not prove that a record is gone.
    EXPECT_EQ(events, (std::vector<std::string>{"Before Delete by Delete", "After Delete by Delete",
                                                "Before Delete by Delete", "After Delete by Delete"}));
}

TEST_F(ShortCuts, TheyWorkWhereverTheFocusIsInTheForm) {
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetTop(120);
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(200, 60, 150, 60);
    auto* nested = new TEdit(form.get());
    nested->SetParent(panel);
    const std::vector<std::pair<const char*, TWinControl*>> places{
        {"a field control", note}, {"a plain button", button}, {"an edit in a panel", nested},
        {"a navigator button", nav->Button(nbLast)}, {"the form itself", form.get()}};
    for (const auto& [what, place] : places) {
        SCOPED_TRACE(what);
        // Back to S001 each round; otherwise the S002 expected below could be left over from the
        // round before.
        dataSet->Engine().First();
        // The form is not focused like the other places; it is sent the key directly.
        if (place != form.get()) {
            ASSERT_NO_FATAL_FAILURE(Focus(*place));
        }
        uitest::PressKey(*place, VK_DOWN, {ssCtrl});
        EXPECT_EQ(Value(kId), "S002");
    }
}

TEST_F(ShortCuts, AButtonThatCannotBeClickedLeavesTheKeyToTheFocusedControl) {
    // Cancel is disabled in "Browse": Esc is typed into the edit, which puts the record into "Edit" as
    // any other key typed there does.
    uitest::PressKey(*note, VK_ESCAPE);
    EXPECT_EQ(State(), "Edit");
    // Next is disabled in "Edit".
    uitest::PressKey(*note, VK_DOWN, {ssCtrl});
    EXPECT_EQ(State(), "Edit");
    // Covers both presses above: neither Esc nor Ctrl+Down reached a button's click.
    EXPECT_TRUE(events.empty());
    dataSet->Engine().Cancel();

    struct Case {
        const char* what;
        std::function<void()> hide;
    };
    // Each case blocks the click in a different place: at the button, at the whole navigator, or
    // at the ShortCuts switch.
    const std::vector<Case> cases{
        {"a disabled button", [this] { nav->SetBtnNextEnabled(false); }},
        {"a hidden button", [this] { nav->SetBtnNextVisible(false); }},
        {"a disabled navigator", [this] { nav->SetEnabled(false); }},
        {"a hidden navigator", [this] { nav->SetVisible(false); }},
        {"shortcuts off", [this] { nav->SetShortCuts(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dataSet->Engine().First();
        // Has to follow First(): a change of record runs the button rule, which could switch Next
        // on again and undo the first case.
        c.hide();
        uitest::PressKey(*note, VK_DOWN, {ssCtrl});
        EXPECT_EQ(Value(kId), "S001");
        EXPECT_TRUE(events.empty());
        // Undoes all five cases without asking which one ran, so a new case needs its own line
        // here.
        nav->SetBtnNextEnabled(true);
        nav->SetBtnNextVisible(true);
        nav->SetEnabled(true);
        nav->SetVisible(true);
        nav->SetShortCuts(true);
        Focus(*note);
    }
}

TEST_F(ShortCuts, OtherKeysKeepTheirMeanings) {
    struct Case {
        const char* what;
        Word key;
        TShiftState shift;
    };
    // The modifiers must match exactly: a shortcut's key without Ctrl, or with Shift or Alt added,
    // is not that shortcut.
    const std::vector<Case> cases{
        {"Down", VK_DOWN, {}},          {"Up", VK_UP, {}},
        {"Home", VK_HOME, {}},          {"End", VK_END, {}},
        {"Ctrl+Shift+Down", VK_DOWN, {ssCtrl, ssShift}}, {"Ctrl+Alt+Down", VK_DOWN, {ssCtrl, ssAlt}},
        {"Shift+F2", VK_F1 + 1, {ssShift}}, {"Insert", VK_INSERT, {}},
    };
    // From the middle record a wrong move in either direction shows; at S001 a stray Up or Home
    // would go unnoticed.
    dataSet->Engine().Next();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uitest::PressKey(*note, c.key, c.shift);
        EXPECT_EQ(Value(kId), "S002");
        EXPECT_EQ(State(), "Browse");
    }
    // Checked before the Ctrl+Insert below, which raises events of its own.
    EXPECT_TRUE(events.empty());
    // Plain Enter in "Insert" moves the focus on and posts nothing.
    auto* other = Add<TVelmoDBEdit>("OtherEdit", kSex);
    other->SetTop(90);
    uitest::PressKey(*note, VK_INSERT, {ssCtrl});
    uitest::PressKey(*note, VK_RETURN);
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == other; }));
    EXPECT_EQ(State(), "Insert");
    dataSet->Engine().Cancel();
}

// The key takes the same path as a click, so a custom button raises only its custom events and the
// dataset stays at S001.
TEST_F(ShortCuts, ACustomButtonRaisesItsCustomEvents) {
    nav->SetBtnNextIsCustomBtn(true);
    nav->SetBtnNextCaption("Onward");
    uitest::PressKey(*note, VK_DOWN, {ssCtrl});
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeCustom Onward by Onward", "AfterCustom Onward by Onward"}));
    EXPECT_EQ(Value(kId), "S001");
}

TEST_F(ShortCuts, EachButtonsHintNamesItsKeyWhileTheyAreOn) {
    const std::vector<std::pair<TNavBtnKind, const char*>> hints{
        {nbFirst, "First (Ctrl+Home)"}, {nbPrior, "Prior (Ctrl+Up)"},         {nbNext, "Next (Ctrl+Down)"},
        {nbLast, "Last (Ctrl+End)"},    {nbAdd, "Insert (Ctrl+Insert)"},      {nbEdit, "Edit (F2)"},
        {nbDelete, "Delete (Ctrl+Delete)"}, {nbQuery, ""},                   {nbSave, "Post (Ctrl+Enter)"},
        {nbCancel, "Cancel (Esc)"}};
    for (const auto& [kind, hint] : hints) {
        EXPECT_EQ(nav->Button(kind)->Hint(), hint);
        // Query has no shortcut, so its hint is empty and ShowHint is expected to be off.
        EXPECT_EQ(nav->Button(kind)->ShowHint(), *hint != '\0');
    }
    // A hint is made of the current caption and the key, so a new caption shows in it at once.
    nav->SetBtnNextCaption("Onward");
    EXPECT_EQ(nav->Button(nbNext)->Hint(), "Onward (Ctrl+Down)");
    nav->SetShortCuts(false);
    for (TNavBtnKind kind : kAllButtons) {
        EXPECT_EQ(nav->Button(kind)->Hint(), "");
        EXPECT_FALSE(nav->Button(kind)->ShowHint());
    }
    // Switching back on builds the hint from the caption as it is now, "Onward", not from the
    // original one.
    nav->SetShortCuts(true);
    EXPECT_EQ(nav->Button(nbNext)->Hint(), "Onward (Ctrl+Down)");
}

// A second student file, data source and navigator on the same form.
class TwoNavigators : public ShortCuts {
protected:
    // The base comes first, as it opens the first dataset, shows the form and focuses the note
    // edit. The second dataset has its own file with the same keys, so either one can move without
    // the other.
    void SetUp() override {
        ShortCuts::SetUp();
        otherSet = new TVelmoDataSet(form.get());
        otherSet->SetName("OtherDataSet");
        otherSet->SetAccessUser("Test");
        otherSet->SetAccessFile(MakeStudentFile(kThreeStudents, "other.XDB"));
        otherSet->SetActive(true);
        otherSource = new TVelmoDataSource(form.get());
        otherSource->SetName("OtherSource");
        otherSource->SetDataSet(otherSet);
        other = new TVelmoDBNavigator(form.get());
        other->SetName("OtherNavigator");
        other->SetParent(form.get());
        other->SetAlign(alBottom);
        other->SetDataSource(otherSource);
        otherNote = new TVelmoDBEdit(form.get());
        otherNote->SetName("OtherNote");
        otherNote->SetParent(form.get());
        otherNote->SetBounds(8, 150, 160, 24);
        otherNote->SetDataSource(otherSource);
        otherNote->SetDataField(kNote);
        // Tied to no data source, so focusing it favours neither navigator.
        button = new TButton(form.get());
        button->SetParent(form.get());
        button->SetTop(180);
    }

    // The second dataset's counterpart of Value(kId).
    String OtherKey() const { return otherSet->Engine().GetFieldValue(Variant(kId)).ToString(); }

    TVelmoDataSet* otherSet = nullptr;
    TVelmoDataSource* otherSource = nullptr;
    TVelmoDBNavigator* other = nullptr;
    TVelmoDBEdit* otherNote = nullptr;
    TButton* button = nullptr;
};

TEST_F(TwoNavigators, AKeyGoesToTheNavigatorOfTheFocusedControlsDataSource) {
    ASSERT_NO_FATAL_FAILURE(Focus(*otherNote));
    uitest::PressKey(*otherNote, VK_DOWN, {ssCtrl});
    EXPECT_EQ(OtherKey(), "S002");
    EXPECT_EQ(Value(kId), "S001");
    ASSERT_NO_FATAL_FAILURE(Focus(*note));
    uitest::PressKey(*note, VK_DOWN, {ssCtrl});
    EXPECT_EQ(Value(kId), "S002");
    // Still S002 from the first press, so the second press moved only the first dataset.
    EXPECT_EQ(OtherKey(), "S002");
    // That navigator's button cannot be clicked ("Edit"): the other navigator is not tried.
    ASSERT_NO_FATAL_FAILURE(Focus(*otherNote));
    otherSet->Engine().Edit();
    uitest::PressKey(*otherNote, VK_DOWN, {ssCtrl});
    // Had the key been passed on to the first navigator, this would be S003.
    EXPECT_EQ(Value(kId), "S002");
    otherSet->Engine().Cancel();
}

TEST_F(TwoNavigators, WithTheFocusElsewhereTheFirstInTabOrderTakesTheKey) {
    ASSERT_NO_FATAL_FAILURE(Focus(*button));
    uitest::PressKey(*button, VK_DOWN, {ssCtrl});
    EXPECT_EQ(Value(kId), "S002");
    EXPECT_EQ(OtherKey(), "S001");
    // Puts the second navigator ahead of the first, so the same key from the same button now moves
    // the other dataset.
    other->SetTabOrder(0);
    uitest::PressKey(*button, VK_DOWN, {ssCtrl});
    EXPECT_EQ(OtherKey(), "S002");
    EXPECT_EQ(Value(kId), "S002");
    // A navigator with its shortcuts off is passed over.
    other->SetShortCuts(false);
    uitest::PressKey(*button, VK_DOWN, {ssCtrl});
    // Unlike a navigator whose button is disabled, one with its shortcuts off does not hold the
    // key back: the first navigator gets it and goes from S002 to S003.
    EXPECT_EQ(Value(kId), "S003");
}

// Both navigators now match the focused edit's data source; if each of them clicked, the record
// would be S003 instead of S002.
TEST_F(TwoNavigators, TwoOnOneDataSourceMoveItOnce) {
    other->SetDataSource(source);
    uitest::PressKey(*note, VK_DOWN, {ssCtrl});
    EXPECT_EQ(Value(kId), "S002");
}

} // namespace
} // namespace velmo::navigatortest
