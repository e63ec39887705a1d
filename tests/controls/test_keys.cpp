// Keys in the desktop field controls: typing puts a browsed record into editing (not for a key field, not
// while inserting), Enter moves the focus along the tab order, and what an engine refusal does.
#include "fixture.h"
#include "platform/core/ansi.h"
#include "platform/ui/extctrls.h"

#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace velmo::controlstest {
namespace {

enum class TKind { Edit, ComboBox, UnicodeEdit };

// The three desktop controls that take keys, seen alike.
struct TTyped {
    TWinControl* control = nullptr;
    std::function<String()> text;
};

class Keys : public ControlsTest {
protected:
    TTyped AddTyped(TKind kind, const char* name, const String& field) {
        switch (kind) {
        case TKind::Edit: {
            auto* c = Add<TVelmoDBEdit>(name, field);
            return {c, [c] { return c->Text(); }};
        }
        case TKind::ComboBox: {
            auto* c = Add<TVelmoDBComboBox>(name, field);
            return {c, [c] { return c->Text(); }};
        }
        case TKind::UnicodeEdit: {
            auto* c = Add<TVelmoDBWEdit>(name, field);
            return {c, [c] { return WideToAnsi(c->WideText()); }};
        }
        }
        return {};
    }

    void ShowAndFocus(TWinControl& control) {
        ASSERT_TRUE(uitest::ShowAndActivate(*form));
        control.SetFocus();
        ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == &control; }));
    }
};

struct TKindCase {
    const char* name;
    TKind kind;
};

void PrintTo(const TKindCase& c, std::ostream* os) {
    *os << c.name;
}

class TypingIn : public Keys, public ::testing::WithParamInterface<TKindCase> {};

// A stored record's key field is never rewritten by a post, so its control takes no typed text at all in
// "Browse" and "Edit": what it shows stays what is stored. Moving in it, selecting and copying still work.
TEST_P(TypingIn, TheKeyFieldOfAStoredRecordTakesNoTextButCopies) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kId);
    auto* clip = new TEdit(form.get());
    clip->SetParent(form.get());
    clip->SetBounds(8, 200, 160, 24);
    ASSERT_TRUE(uitest::ShowAndActivate(*form));
    // Something to paste.
    clip->SetText("PASTED");
    clip->SetFocus();
    clip->SelectAll();
    uitest::PressKey(*clip, 'C', {ssCtrl});

    for (const char* state : {"Browse", "Edit"}) {
        SCOPED_TRACE(state);
        if (std::string(state) == "Edit") dataSet->Engine().Edit();
        ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
        struct Attempt {
            const char* what;
            std::function<void()> keys;
        };
        const std::vector<Attempt> attempts{
            {"typing", [&] { uitest::TypeText(*typed.control, u"x9"); }},
            {"input method", [&] { uitest::CommitInputMethod(*typed.control, u"學"); }},
            {"Backspace", [&] { uitest::PressKey(*typed.control, VK_BACK); }},
            {"Delete", [&] {
                 uitest::PressKey(*typed.control, VK_HOME);
                 uitest::PressKey(*typed.control, VK_DELETE);
             }},
            {"paste", [&] { uitest::PressKey(*typed.control, 'V', {ssCtrl}); }},
            {"cut", [&] {
                 uitest::PressKey(*typed.control, 'A', {ssCtrl});
                 uitest::PressKey(*typed.control, 'X', {ssCtrl});
             }},
        };
        for (const Attempt& attempt : attempts) {
            SCOPED_TRACE(attempt.what);
            uitest::PressKey(*typed.control, VK_END);
            attempt.keys();
            EXPECT_EQ(typed.text(), "S001");
            EXPECT_EQ(State(), state);
        }
        // Home and Shift+End select the key, Ctrl+C copies it.
        uitest::PressKey(*typed.control, VK_HOME);
        uitest::PressKey(*typed.control, VK_END, {ssShift});
        uitest::PressKey(*typed.control, 'C', {ssCtrl});
        clip->SetText("");
        clip->SetFocus();
        uitest::PressKey(*clip, 'V', {ssCtrl});
        EXPECT_EQ(clip->Text(), "S001");
    }
    dataSet->Engine().Cancel();
}

// A new record's key field takes text, and the control follows the record from one state to the next
// while it keeps the focus.
TEST_P(TypingIn, TheKeyFieldTakesTextWhileARecordIsInsertedOnly) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kId);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    dataSet->InsertRecord();
    uitest::TypeText(*typed.control, u"S009");
    EXPECT_EQ(typed.text(), "S009");
    dataSet->Engine().Cancel();
    EXPECT_EQ(typed.text(), "S001");
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(typed.text(), "S001");

    dataSet->InsertRecord();
    uitest::TypeText(*typed.control, u"S003");
    ASSERT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(Value(kId), "S003");
    uitest::PressKey(*typed.control, VK_BACK);
    uitest::TypeText(*typed.control, u"4");
    EXPECT_EQ(typed.text(), "S003");
    EXPECT_EQ(State(), "Browse");

    // A closed dataset asks for nothing: the control takes text again.
    dataSet->SetActive(false);
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(typed.text(), "x");
}

TEST_P(TypingIn, AnotherFieldPutsTheRecordIntoEditingAndTheLetterShows) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kNote);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(State(), "Edit");
    EXPECT_NE(typed.text().find('x'), String::npos) << typed.text();
    // Further keys in "Edit" ask for nothing more.
    uitest::TypeText(*typed.control, u"yz");
    EXPECT_EQ(State(), "Edit");
    EXPECT_NE(typed.text().find("xyz"), String::npos) << typed.text();
}

// The edit a letter starts begins from the record as stored: after another program changed the field the
// control shows, the control shows the stored value and the letter lands on it, and so does the post.
TEST_P(TypingIn, TheLetterLandsOnTheValueAnotherProgramStored) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kNote);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    const IFileDataSetPtr other = CoFileDataSet::Create();
    other.SetAccessFile(Variant(dataSet->AccessFile()));
    other.Open();
    other.Edit();
    other.SetFieldValue(Variant(kNote), Variant(String("stored")));
    other.Post();
    ASSERT_EQ(typed.text(), "first");

    uitest::PressKey(*typed.control, VK_END);
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(typed.text(), "storedx");
    ASSERT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Value(kNote), "storedx");
}

TEST_P(TypingIn, ARecordBeingInsertedIsNotPutIntoEditing) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kNote);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    dataSet->InsertRecord();
    uitest::TDialogRecorder dialogs; // an Edit asked for now would be refused with an error box
    uitest::TypeText(*typed.control, u"new");
    EXPECT_EQ(State(), "Insert");
    EXPECT_EQ(typed.text(), "new");
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_P(TypingIn, AReadOnlyDataSetRefusesTheEditAndTheErrorIsReported) {
    OpenStudents(kTwoStudents, true, true);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kNote);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    uitest::TDialogRecorder dialogs;
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(State(), "Browse");
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Type, mtError);
    EXPECT_NE(dialogs.Requests()[0].Text.find(u"read-only"), WideString::npos)
        << WideToUtf8(dialogs.Requests()[0].Text);
}

TEST_P(TypingIn, AClosedDataSetIsNotAsked) {
    OpenStudents(kTwoStudents, false);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kNote);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    uitest::TDialogRecorder dialogs;
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(State(), "InActive");
    EXPECT_NE(typed.text().find('x'), String::npos);
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_P(TypingIn, WithoutADataSourceTypingOnlyTypes) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", kNote);
    typed.control->ClassInfo().FindProperty("DataSource")->SetComponent(*typed.control, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    uitest::TypeText(*typed.control, u"x");
    EXPECT_EQ(State(), "Browse");
    EXPECT_NE(typed.text().find('x'), String::npos);
}

TEST_P(TypingIn, AControlWithoutAFieldNameStartsTheEditWithoutAnError) {
    OpenStudents(kTwoStudents);
    TTyped typed = AddTyped(GetParam().kind, "Typed1", "");
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*typed.control));
    uitest::TDialogRecorder dialogs;
    uitest::TypeText(*typed.control, u"xy");
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(State(), "Edit");
    EXPECT_NE(typed.text().find("xy"), String::npos) << typed.text();
}

INSTANTIATE_TEST_SUITE_P(Controls, TypingIn,
                         ::testing::Values(TKindCase{"Edit", TKind::Edit},
                                           TKindCase{"ComboBox", TKind::ComboBox},
                                           TKindCase{"UnicodeEdit", TKind::UnicodeEdit}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keys, EnterMovesTheFocusAlongTheTabOrderAndTheLastControlWrapsToTheFirst) {
    OpenStudents(kTwoStudents);
    TTyped first = AddTyped(TKind::Edit, "DBEdit1", kNote);
    TTyped second = AddTyped(TKind::ComboBox, "DBComboBox1", kSex);
    TTyped third = AddTyped(TKind::UnicodeEdit, "DBWEdit1", kName);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*first.control));

    for (TTyped* next : {&second, &third, &first}) {
        uitest::PressKeyInFocus(VK_RETURN);
        EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == next->control; }))
            << next->control->Name();
    }
    // Enter asks for no Edit.
    EXPECT_EQ(State(), "Browse");
}

TEST_F(Keys, EnterSkipsAControlThatCannotTakeTheFocus) {
    OpenStudents(kTwoStudents);
    TTyped first = AddTyped(TKind::Edit, "DBEdit1", kNote);
    TTyped disabled = AddTyped(TKind::ComboBox, "DBComboBox1", kSex);
    TTyped hidden = AddTyped(TKind::Edit, "DBEdit2", kSex);
    TTyped last = AddTyped(TKind::UnicodeEdit, "DBWEdit1", kName);
    disabled.control->SetEnabled(false);
    hidden.control->SetVisible(false);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*first.control));
    uitest::PressKey(*first.control, VK_RETURN);
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == last.control; }));
}

TEST_F(Keys, AComboBoxOnTheKeyOfAStoredRecordChoosesNoOtherItem) {
    OpenStudents(kTwoStudents);
    auto* combo = Add<TVelmoDBComboBox>("DBComboBox1", kId);
    combo->Items()->Add("S001");
    combo->Items()->Add("S002");
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*combo));
    for (Word key : {VK_DOWN, VK_NEXT, VK_UP, Word(VK_F1 + 3)}) {
        uitest::PressKey(*combo, key);
        EXPECT_EQ(combo->Text(), "S001") << key;
    }
    uitest::PressKey(*combo, VK_DOWN, {ssAlt});
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(State(), "Browse");
    // A new record's key is chosen as usual.
    dataSet->InsertRecord();
    uitest::PressKey(*combo, VK_DOWN);
    EXPECT_EQ(combo->Text(), "S001");
    uitest::PressKey(*combo, VK_DOWN);
    EXPECT_EQ(combo->Text(), "S002");
    dataSet->Engine().Cancel();
}

// Enter walks the parent's own controls in tab order from the control's tab position. A container (a
// panel, which takes no focus of its own) and a control that cannot take the focus are passed over, also
// where the walk wraps from the last position to the start; with nothing after the control that can take
// the focus, the focus stays.
TEST_F(Keys, EnterWalksTheParentsOwnControlsAndNeverFocusesOneThatCannotTakeTheFocus) {
    OpenStudents(kTwoStudents);
    struct Case {
        const char* what;
        // The host's controls in tab order: A, B, C are field edits, P a panel holding an edit, D a
        // disabled edit, H a hidden one.
        std::string order;
        char from;
        char to;
    };
    const std::vector<Case> cases{
        {"the next control", "ABC", 'A', 'B'},
        {"from the last position to the first", "ABC", 'C', 'A'},
        {"a panel between", "APB", 'A', 'B'},
        {"a panel first, from the last position", "PAB", 'B', 'A'},
        {"a disabled control first, from the last position", "DAB", 'B', 'A'},
        {"nothing after that can take the focus", "ABH", 'B', 'B'},
    };
    int placed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* host = new TPanel(form.get());
        host->SetParent(form.get());
        host->SetBounds(0, 0, 400, 300);
        std::map<char, TWinControl*> controls;
        for (char name : c.order) {
            TWinControl* control = nullptr;
            if (name == 'P') {
                auto* panel = new TPanel(form.get());
                auto* inner = new TVelmoDBEdit(form.get());
                inner->SetParent(panel);
                control = panel;
            } else {
                auto* edit = new TVelmoDBEdit(form.get());
                edit->SetName(("Walk" + std::to_string(++placed)).c_str());
                edit->SetDataSource(source);
                edit->SetDataField(kNote);
                edit->SetEnabled(name != 'D');
                edit->SetVisible(name != 'H');
                control = edit;
            }
            control->SetParent(host);
            control->SetBounds(8, 8 + 32 * static_cast<int>(controls.size()), 160, 24);
            controls[name] = control;
        }
        ASSERT_TRUE(uitest::ShowAndActivate(*form));
        controls[c.from]->SetFocus();
        ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == controls[c.from]; }));
        uitest::TDialogRecorder dialogs;
        uitest::PressKey(*controls[c.from], VK_RETURN);
        uitest::ProcessEvents();
        EXPECT_EQ(uitest::FocusedControl(), controls[c.to]);
        EXPECT_TRUE(dialogs.Requests().empty());
        delete host;
    }
}

TEST_F(Keys, AnOnKeyPressHandlerSeesEnterBeforeTheFocusMoves) {
    OpenStudents(kTwoStudents);
    auto* edit = Add<TVelmoDBEdit>("DBEdit1", kNote);
    auto* next = Add<TVelmoDBEdit>("DBEdit2", kSex);
    std::vector<std::pair<char16_t, TControl*>> seen;
    edit->OnKeyPress = [&](TObject*, char16_t& key) { seen.emplace_back(key, uitest::FocusedControl()); };
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*edit));
    uitest::PressKey(*edit, VK_RETURN);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, u'\r');
    EXPECT_EQ(seen[0].second, edit);
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == next; }));
}

TEST_F(Keys, AnOnKeyPressHandlerThatClearsTheKeyStillStartsTheEdit) {
    OpenStudents(kTwoStudents);
    auto* edit = Add<TVelmoDBEdit>("DBEdit1", kNote);
    edit->OnKeyPress = [](TObject*, char16_t& key) { key = 0; };
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*edit));
    uitest::TypeText(*edit, u"x");
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(edit->Text(), "first");
}

TEST_F(Keys, AMaskedEditKeepsTheFocusOnEnterButStillStartsTheEdit) {
    OpenStudents(kTwoStudents);
    auto* edit = Add<TVelmoDBEdit>("DBEdit1", kNote);
    Add<TVelmoDBEdit>("DBEdit2", kSex);
    edit->SetEditMask("LLLLL;1;_");
    std::u16string seen;
    edit->OnKeyPress = [&](TObject*, char16_t& key) { seen += key; };
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*edit));
    uitest::PressKey(*edit, VK_RETURN);
    EXPECT_EQ(seen, u"\r");
    uitest::ProcessEvents();
    EXPECT_EQ(uitest::FocusedControl(), edit);
    EXPECT_EQ(State(), "Edit");
}

// What a key press leaves of the key, seen from a subclass that runs the control's own handling.
template <class C> class TKeyProbe : public C {
public:
    using C::C;
    char16_t Press(char16_t key) {
        this->KeyPress(key);
        return key;
    }
};

TEST_F(Keys, TheEditAndTheComboBoxEndEnterWhileTheUnicodeEditLetsItGoOn) {
    OpenStudents(kTwoStudents);
    auto* edit = Add<TKeyProbe<TVelmoDBEdit>>("Probe1", kNote);
    auto* combo = Add<TKeyProbe<TVelmoDBComboBox>>("Probe2", kNote);
    auto* wedit = Add<TKeyProbe<TVelmoDBWEdit>>("Probe3", kNote);
    ASSERT_NO_FATAL_FAILURE(ShowAndFocus(*edit));
    EXPECT_EQ(edit->Press(u'\r'), u'\0');
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == combo; }));
    EXPECT_EQ(combo->Press(u'\r'), u'\0');
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == wedit; }));
    EXPECT_EQ(wedit->Press(u'\r'), u'\r');
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == edit; }));
    EXPECT_EQ(State(), "Browse");
    // Any other key goes on to the control after the Edit.
    EXPECT_EQ(wedit->Press(u'q'), u'q');
    EXPECT_EQ(State(), "Edit");
}

} // namespace
} // namespace velmo::controlstest
