// The key pipeline: KeyDown and KeyPress run before the widget, may clear or change the key, and see every
// typed character (Enter, Backspace, Escape, control characters, CJK text, input-method commits).
#include "platform/core/ansi.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/memo.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Each test gets an active form with one focused edit. The edit's handlers log what arrives and
// then call onDown_ or onPress_, so a test can change or clear a key by setting a hook without
// losing the log. Tests that assign their own handlers to the edit bypass these logs.
class Keys : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        edit_ = new TEdit(form_.get());
        edit_->SetParent(form_.get());
        // The key is logged before the hook can change it, so downs_ and presses_ hold what
        // arrived: a 'b' that the hook sets to 0 is still logged as 'b'.
        edit_->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
            downs_.push_back(key);
            // Calling an empty std::function throws, so a test without a hook needs this check.
            if (onDown_) onDown_(key);
        };
        edit_->OnKeyPress = [this](TObject*, char16_t& key) {
            presses_.push_back(key);
            if (onPress_) onPress_(key);
        };
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // inactive form. Focus is set only once the window is active.
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
        edit_->SetFocus();
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }

    std::unique_ptr<TForm> form_;
    TEdit* edit_ = nullptr;
    std::vector<Word> downs_;
    std::u16string presses_;
    std::function<void(Word&)> onDown_;
    std::function<void(char16_t&)> onPress_;
};

// One key press and what the handlers must receive. An empty typed means that KeyPress must not
// run at all.
struct TKeyCase {
    const char* name;
    Word key;
    TShiftState shift;
    Word down;            // what KeyDown sees
    std::u16string typed; // what KeyPress sees
};

void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter interface is added separately because Keys is already a test fixture through
// UiTest.
class KeyCharacters : public Keys, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(KeyCharacters, KeyDownSeesTheVirtualKeyAndKeyPressTheCharacters) {
    const TKeyCase& c = GetParam();
    edit_->SetText("ab");
    uitest::PressKey(*edit_, c.key, c.shift);
    // Comparing the whole vector also catches a key that is delivered twice.
    EXPECT_EQ(downs_, std::vector<Word>{c.down});
    EXPECT_EQ(presses_, c.typed);
}

// A letter's virtual key is its capital whatever Shift says; only the character differs. Ctrl with
// a letter types the letter's position in the alphabet: C is 3, V is 22 (0x16), X is 24 (0x18).
// Keys such as Delete, the arrows and F5 (VK_F1 + 4) type nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCharacters,
    ::testing::Values(
        TKeyCase{"Letter", 'A', {}, 'A', u"a"}, TKeyCase{"ShiftedLetter", 'A', {ssShift}, 'A', u"A"},
        TKeyCase{"Digit", '7', {}, '7', u"7"}, TKeyCase{"Enter", VK_RETURN, {}, VK_RETURN, u"\r"},
        TKeyCase{"Backspace", VK_BACK, {}, VK_BACK, u"\b"},
        TKeyCase{"Escape", VK_ESCAPE, {}, VK_ESCAPE, u"\x1b"}, TKeyCase{"CtrlC", 'C', {ssCtrl}, 'C', u"\x03"},
        TKeyCase{"CtrlV", 'V', {ssCtrl}, 'V', u"\x16"}, TKeyCase{"CtrlX", 'X', {ssCtrl}, 'X', u"\x18"},
        TKeyCase{"Delete", VK_DELETE, {}, VK_DELETE, u""}, TKeyCase{"Left", VK_LEFT, {}, VK_LEFT, u""},
        TKeyCase{"F5", VK_F1 + 4, {}, VK_F1 + 4, u""}, TKeyCase{"Home", VK_HOME, {}, VK_HOME, u""},
        TKeyCase{"PageDown", VK_NEXT, {}, VK_NEXT, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keys, ClearedKeyPressDoesNotReachTheWidget) {
    // Setting the character to 0 drops it, while the characters before and after still go in.
    onPress_ = [](char16_t& k) {
        if (k == u'b') k = 0;
    };
    uitest::TypeText(*edit_, u"abc");
    EXPECT_EQ(edit_->Text(), "ac");
    EXPECT_EQ(presses_, u"abc");
}

TEST_F(Keys, ChangedKeyPressReachesTheWidgetChanged) {
    onPress_ = [](char16_t& k) {
        if (k == u'a') k = u'z';
        if (k == u'c') k = u'中';
    };
    uitest::TypeText(*edit_, u"abc");
    // This fixture sets no code page, so text outside ASCII is compared as WideText.
    EXPECT_EQ(edit_->WideText(), u"zb中");
}

TEST_F(Keys, ClearedBackspaceDoesNotReachTheWidget) {
    edit_->SetText("xy");
    // With the caret at the end Backspace has a character to erase, so unchanged text means the
    // key was stopped.
    edit_->SetSelStart(2);
    onPress_ = [](char16_t& k) {
        if (k == 8) k = 0;
    };
    uitest::PressKey(*edit_, VK_BACK);
    EXPECT_EQ(edit_->Text(), "xy");
    // Without the hook the same key erases, which shows that the hook alone held it back.
    onPress_ = nullptr;
    uitest::PressKey(*edit_, VK_BACK);
    EXPECT_EQ(edit_->Text(), "x");
}

TEST_F(Keys, ClearedKeyDownStopsTheWidgetAndKeyPress) {
    edit_->SetText("xy");
    // At the start of the text Delete would remove the 'x' if it got through.
    edit_->SetSelStart(0);
    onDown_ = [](Word& k) {
        if (k == VK_DELETE || k == 'Q') k = 0;
    };
    uitest::PressKey(*edit_, VK_DELETE);
    EXPECT_EQ(edit_->Text(), "xy");
    uitest::PressKey(*edit_, 'Q');
    EXPECT_EQ(edit_->Text(), "xy");
    // A key cleared in KeyDown raises no KeyPress, not even for 'Q', which would otherwise type a
    // letter.
    EXPECT_EQ(presses_, u"");
}

TEST_F(Keys, ChangedKeyDownActsAsTheNewKey) {
    edit_->SetText("xy");
    // At the end of the text Delete has nothing to erase, so a shorter text proves that Backspace
    // acted in its place.
    edit_->SetSelStart(2);
    onDown_ = [](Word& k) {
        if (k == VK_DELETE)
            k = VK_BACK; // Delete erases backwards here
        else if (k == 'A')
            k = 'B';
    };
    uitest::PressKey(*edit_, VK_DELETE);
    EXPECT_EQ(edit_->Text(), "x");
    uitest::PressKey(*edit_, 'A');
    EXPECT_EQ(edit_->Text(), "xb");
    // KeyPress follows the replaced keys: Delete has no character of its own, but as VK_BACK it
    // gives \b, and 'A' turned into 'B' gives an unshifted b.
    EXPECT_EQ(presses_, u"\bb");
}

TEST_F(Keys, CjkCharactersReachKeyPressOneCallEach) {
    uitest::TypeText(*edit_, u"中文");
    // Here a single key event carries two characters, and KeyPress must still get them one at a
    // time.
    uitest::TypeTextInOneKey(*edit_, u"測試");
    EXPECT_EQ(presses_, u"中文測試");
    EXPECT_EQ(edit_->WideText(), u"中文測試");
}

TEST_F(Keys, InputMethodCommitReachesKeyPressAndCanBeChanged) {
    uitest::CommitInputMethod(*edit_, u"資料");
    EXPECT_EQ(presses_, u"資料");
    EXPECT_EQ(edit_->WideText(), u"資料");

    // The second commit is filtered character by character: the first is dropped, the second is
    // replaced, and the result is added to the text of the first commit.
    onPress_ = [](char16_t& k) {
        if (k == u'庫') k = 0;
        if (k == u'表') k = u'錶';
    };
    uitest::CommitInputMethod(*edit_, u"庫表");
    EXPECT_EQ(edit_->WideText(), u"資料錶");
}

// KeyPress does see these three keys as 0x03, 0x1b and \r, but none of them may end up in the
// text. The form has no default or cancel button here to take Enter or Escape.
TEST_F(Keys, ControlCharactersAreNotTypedIntoTheText) {
    uitest::PressKey(*edit_, 'C', {ssCtrl});
    uitest::PressKey(*edit_, VK_ESCAPE);
    uitest::PressKey(*edit_, VK_RETURN);
    EXPECT_EQ(edit_->Text(), "");
}

TEST_F(Keys, KeyPreviewLetsTheFormSeeKeysFirst) {
    form_->SetKeyPreview(true);
    std::vector<std::string> log;
    form_->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
        log.push_back("form down");
        // The form clears Z in its KeyDown, so that key leaves just one entry in the log, with no
        // KeyPress for either the form or the edit.
        if (key == 'Z') key = 0;
    };
    form_->OnKeyPress = [&](TObject*, char16_t&) { log.push_back("form press"); };
    // These replace the fixture's handlers so that a single log shows the order between form and
    // edit.
    edit_->OnKeyDown = [&](TObject*, Word&, TShiftState) { log.push_back("edit down"); };
    edit_->OnKeyPress = [&](TObject*, char16_t&) { log.push_back("edit press"); };
    uitest::PressKey(*edit_, 'A');
    uitest::PressKey(*edit_, 'Z');
    EXPECT_EQ(log,
              (std::vector<std::string>{"form down", "edit down", "form press", "edit press", "form down"}));
    EXPECT_EQ(edit_->Text(), "a");
}

TEST_F(Keys, EnterClicksTheDefaultButtonAndEscapeTheCancelButton) {
    auto* ok = new TButton(form_.get());
    ok->SetParent(form_.get());
    ok->SetDefault(true);
    auto* cancel = new TButton(form_.get());
    cancel->SetParent(form_.get());
    cancel->SetCancel(true);
    std::vector<std::string> clicks;
    ok->OnClick = [&](TObject*) { clicks.push_back("ok"); };
    cancel->OnClick = [&](TObject*) { clicks.push_back("cancel"); };
    // The keys are sent to the edit; the buttons react through their Default and Cancel settings
    // without having the focus.
    uitest::PressKey(*edit_, VK_RETURN);
    uitest::PressKey(*edit_, VK_ESCAPE);
    EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "cancel"}));
    // The dialog keys went to the buttons, not through the edit.
    EXPECT_EQ(presses_, u"");
}

// An edit whose subclass locks its text, and which logs the start of each input.
class TLockableEdit : public TEdit {
public:
    using TCustomEdit::SetTextLocked;
    using TEdit::TEdit;
    // Stays null until a test wants the log, and then points to a vector the test owns.
    std::vector<std::string>* log = nullptr;

protected:
    void BeforeUserInput() override {
        if (log) log->push_back("before");
    }
};

TEST_F(Keys, ReadOnlyAndALockEachRefuseTheUserButNotTheCode) {
    auto* edit = new TLockableEdit(form_.get());
    edit->SetParent(form_.get());
    edit->SetText("kept");
    edit->SetFocus();
    // Tries typing, an input-method commit and Backspace in turn. If all get through, Backspace
    // removes only the committed character and the x remains, so the text can't come back to
    // "kept" by accident.
    auto refused = [&] {
        uitest::TypeText(*edit, u"x");
        uitest::CommitInputMethod(*edit, u"資");
        uitest::PressKey(*edit, VK_BACK);
        return edit->Text() == "kept";
    };
    struct Case {
        bool readOnly;
        bool locked;
        bool refuses;
    };
    // The last row clears both settings after a row that had both on, so it shows that each can be
    // lifted and that refused() is able to return false.
    for (const Case& c : {Case{true, false, true}, Case{false, true, true}, Case{true, true, true},
                          Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.readOnly) + " " + std::to_string(c.locked));
        edit->SetReadOnly(c.readOnly);
        edit->SetTextLocked(c.locked);
        // The lock is no part of ReadOnly: neither changes what the other set.
        EXPECT_EQ(edit->ReadOnly(), c.readOnly);
        EXPECT_EQ(edit->UserCanEdit(), !c.refuses);
        EXPECT_EQ(refused(), c.refuses);
        // Code may write in each of the states. This also restores the text for the next row.
        edit->SetText("kept");
        EXPECT_EQ(edit->Text(), "kept");
    }
}

TEST_F(Keys, BeforeUserInputRunsAheadOfEachKeyAndMouseButton) {
    auto* edit = new TLockableEdit(form_.get());
    edit->SetParent(form_.get());
    std::vector<std::string> log;
    edit->log = &log;
    edit->OnKeyDown = [&](TObject*, Word&, TShiftState) { log.push_back("down"); };
    edit->OnKeyPress = [&](TObject*, char16_t&) { log.push_back("press"); };
    edit->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("mouse"); };
    edit->SetFocus();
    uitest::PressKey(*edit, 'A');
    uitest::CommitInputMethod(*edit, u"資");
    uitest::ClickMouse(*edit, 4, 4);
    // The hook runs once per input, not once per handler: the letter gives one "before" for both
    // down and press. A commit has a press but no key down, and the mouse button gets its own
    // "before".
    EXPECT_EQ(log,
              (std::vector<std::string>{"before", "down", "press", "before", "press", "before", "mouse"}));
}

// A control with one shortcut, Ctrl+K, which it claims for the focus when `served` has it.
class TShortCutProbe : public TPanel {
public:
    using TPanel::TPanel;
    // While this is null the probe makes a plain claim whatever control has the focus.
    const TWinControl* served = nullptr;
    // Must be set before the shortcut is used, since ShortCut calls it unchecked. True means the
    // key is used up, false lets it go on.
    std::function<bool()> run;

protected:
    TShortCutClaim ClaimShortCut(Word key, TShiftState shift, const TWinControl* focused) const override {
        // The shift state has to match exactly, so Ctrl+Shift+K is not claimed.
        if (key != 'K' || shift != TShiftState{ssCtrl}) return TShortCutClaim::None;
        return focused == served ? TShortCutClaim::ClaimedForFocus : TShortCutClaim::Claimed;
    }
    bool ShortCut(Word, TShiftState) override { return run(); }
};

TEST_F(Keys, AShortCutGoesToOneControlBeforeTheFocusedControlSeesTheKey) {
    form_->SetKeyPreview(true);
    std::vector<std::string> log;
    // Both probes are the same except for their names, so the log tells which one ran. The name is
    // captured by value because it is a parameter of this lambda.
    auto probe = [&](const char* name) {
        auto* p = new TShortCutProbe(form_.get());
        p->SetParent(form_.get());
        p->run = [&log, name] {
            log.push_back(name);
            return true;
        };
        return p;
    };
    TShortCutProbe* first = probe("first");
    TShortCutProbe* second = probe("second");
    auto* other = new TEdit(form_.get());
    other->SetParent(form_.get());
    second->served = other;
    form_->OnKeyDown = [&](TObject*, Word&, TShiftState) { log.push_back("form down"); };
    edit_->OnKeyDown = [&](TObject*, Word&, TShiftState) { log.push_back("edit down"); };

    // Neither probe serves edit_, so both make a plain claim and the first one created wins.
    uitest::PressKey(*edit_, 'K', {ssCtrl});
    other->SetFocus();
    // Now second claims for the focused control, which beats the plain claim of first although
    // first was created earlier.
    uitest::PressKey(*other, 'K', {ssCtrl});
    // No "form down" appears: a shortcut that runs keeps the key even from a form with KeyPreview.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

    // A shortcut that cannot run now leaves the key to the pipeline; one that raises ends it.
    log.clear();
    first->run = [&] {
        log.push_back("first declines");
        return false;
    };
    edit_->SetFocus();
    uitest::PressKey(*edit_, 'K', {ssCtrl});
    // Once first declines, the key goes on to the form and the edit. The other probe, which also
    // claims this key, isn't tried.
    EXPECT_EQ(log, (std::vector<std::string>{"first declines", "form down", "edit down"}));
    log.clear();
    // The return type has to be written out: a body that only throws would be deduced as void and
    // would not fit std::function<bool()>.
    first->run = []() -> bool { throw Exception("shortcut failed"); };
    // Has to exist before the key is pressed, because the exception is reported while the key is
    // handled.
    uitest::TDialogRecorder dialogs;
    uitest::PressKey(*edit_, 'K', {ssCtrl});
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Text, u"shortcut failed");
}

// Where a handler aborts, and on what: Enter in a memo (which takes Enter and would type a line break)
// or a letter in an edit, with a default button on the form all along.
struct TAbortCase {
    const char* name;
    bool inMemo;
    Word key;
    enum { FormKeyDown, KeyDown, KeyPress } where;
    std::vector<std::string> seen; // the control's handlers that ran for the aborted key
};

void PrintTo(const TAbortCase& c, std::ostream* os) {
    *os << c.name;
}

class AbortingKeyHandlers : public Keys, public ::testing::WithParamInterface<TAbortCase> {};

TEST_P(AbortingKeyHandlers, EndTheKeySilentlyAndLaterKeysWork) {
    const TAbortCase& c = GetParam();
    // Without KeyPreview the form's KeyDown would not run and the FormKeyDown case would abort
    // nothing.
    form_->SetKeyPreview(true);
    auto* ok = new TButton(form_.get());
    ok->SetParent(form_.get());
    // An aborted Enter that leaked past the handlers would click this button.
    ok->SetDefault(true);
    int clicks = 0;
    ok->OnClick = [&](TObject*) { ++clicks; };
    TWinControl* target = edit_;
    edit_->SetText("ab");
    edit_->SetSelStart(2);
    if (c.inMemo) {
        auto* memo = new TMemo(form_.get());
        memo->SetParent(form_.get());
        memo->SetText("ab");
        memo->SetSelStart(2);
        target = memo;
    }
    target->SetFocus();

    std::vector<std::string> seen;
    // Lets the same handlers stay attached for the second key without aborting again.
    bool armed = true;
    auto abortHere = [&](bool here) {
        if (here && armed) Abort();
    };
    form_->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
        abortHere(c.where == TAbortCase::FormKeyDown && key == c.key);
    };
    target->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
        seen.push_back("down");
        abortHere(c.where == TAbortCase::KeyDown && key == c.key);
    };
    target->OnKeyPress = [&](TObject*, char16_t&) {
        seen.push_back("press");
        // No key is compared because KeyPress gets a character and not a virtual key; while armed
        // there is only the one press.
        abortHere(c.where == TAbortCase::KeyPress);
    };
    uitest::TDialogRecorder dialogs;
    uitest::PressKey(*target, c.key);
    EXPECT_EQ(target->Text(), "ab");
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(dialogs.Requests().empty());

    armed = false;
    // An ordinary key afterwards shows that the abort left no state behind: the z goes in at the
    // unmoved caret and gives "abz".
    uitest::PressKey(*target, 'Z');
    EXPECT_EQ(target->Text(), "abz");
    EXPECT_TRUE(dialogs.Requests().empty());
}

// Handlers up to the aborting one have run and later ones have not: an abort in the form's KeyDown
// leaves seen empty, one in KeyPress leaves both entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbortingKeyHandlers,
    ::testing::Values(TAbortCase{"EnterInFormKeyDown", true, VK_RETURN, TAbortCase::FormKeyDown, {}},
                      TAbortCase{"EnterInKeyDown", true, VK_RETURN, TAbortCase::KeyDown, {"down"}},
                      TAbortCase{"EnterInKeyPress", true, VK_RETURN, TAbortCase::KeyPress, {"down", "press"}},
                      TAbortCase{"LetterInKeyDown", false, 'Q', TAbortCase::KeyDown, {"down"}},
                      TAbortCase{"LetterInKeyPress", false, 'Q', TAbortCase::KeyPress, {"down", "press"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keys, AnotherExceptionEndsTheKeyTooButIsReported) {
    onPress_ = [](char16_t& k) {
        if (k == u'q') throw Exception("no q here");
    };
    uitest::TDialogRecorder dialogs;
    // Only the q is lost. The b after it is still typed, and there is one report for the one
    // exception.
    uitest::TypeText(*edit_, u"aqb");
    EXPECT_EQ(edit_->Text(), "ab");
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Text, u"no q here");
}

TEST_F(Keys, CharCaseChangesTypedLetters) {
    edit_->SetCharCase(ecUpperCase);
    uitest::TypeText(*edit_, u"ab1");
    EXPECT_EQ(edit_->Text(), "AB1");
}

TEST_F(Keys, ChangeRaisesOnChangeForTypingAndSetText) {
    int changes = 0;
    edit_->OnChange = [&](TObject*) { ++changes; };
    uitest::TypeText(*edit_, u"ab");
    edit_->SetText("xyz");
    // Two typed letters raise OnChange once each and SetText raises it once more for the whole
    // text: 2 + 1 = 3.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(edit_->Text(), "xyz");
}

} // namespace
} // namespace velmo
