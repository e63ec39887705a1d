// Combo boxes: items, ItemIndex and Text stay in step; AutoComplete completes typed text to an item;
// OnChange follows the user and not code; keys cleared in the pipeline never reach the text; a combo box
// keeps working when moved to another parent; descriptions create combo boxes with their items.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/combo.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Drives a combo box with five items from code and from simulated typing, keys and clicks. The
// fixture appends what OnChange and OnSelect report to one shared log, so a test can check which
// events came and in what order. Tests that send input show the form and focus the box first;
// those about code-only changes expect the log to stay empty. Two parameterized suites reuse the
// fixture, one for two box styles and one for a table of typed texts.
class Combo : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 320, 200);
        combo_ = new TComboBox(form_.get());
        combo_->SetParent(form_.get());
        combo_->SetBounds(10, 10, 160, 26);
        // Two items begin with "Ap" and two with 王, so a test can tell the first match from a
        // later one. The tests rely on this order: Apple is 0 and 王大明 is 4.
        TStringList items{"Apple", "Apricot", "Banana", "王小明", "王大明"};
        combo_->SetItems(items);
        // The handlers are attached after the items are set, so nothing raised by filling the list
        // gets into the log.
        combo_->OnChange = [this](TObject*) { log_.push_back("change " + combo_->Text()); };
        combo_->OnSelect = [this](TObject*) { log_.push_back("select " + std::to_string(combo_->ItemIndex())); };
    }
    void TearDown() override {
        // The form must go here and not in the fixture's destructor: members are destroyed in
        // reverse order, so log_ would go before form_ while the box's handlers still refer to it.
        form_.reset();
        UiTest::TearDown();
    }
    void ShowFocused() {
        // A failed ASSERT_TRUE returns from this helper only: SetFocus is skipped and the failure
        // is recorded, but the calling test goes on.
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
        combo_->SetFocus();
    }
    WideString Selected() const {
        // Positions count UTF-16 units. After typing "a" the text is "Apple" with start 1 and
        // length 4, which gives "pple"; a length of 0 gives an empty string.
        return combo_->WideText().substr(static_cast<std::size_t>(combo_->SelStart()),
                                         static_cast<std::size_t>(combo_->SelLength()));
    }

    // Declared first, so it is set up before SetUp fills in the Chinese items from narrow strings
    // and outlives the form.
    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TForm> form_;
    TComboBox* combo_ = nullptr;
    std::vector<std::string> log_;
};

// SetUp does not look at the parameter; the test applies the style itself.
class ComboStyles : public Combo, public ::testing::WithParamInterface<TComboBoxStyle> {};

TEST_P(ComboStyles, ItemsItemIndexAndTextStayInStepWithoutOnChange) {
    // The style changes when the items are already in, and the next check shows that they survive
    // it.
    combo_->SetStyle(GetParam());
    EXPECT_EQ(combo_->Items()->Count(), 5);
    EXPECT_EQ(combo_->ItemIndex(), -1) << "adding items chooses none";
    EXPECT_EQ(combo_->Text(), "");

    combo_->SetItemIndex(2);
    EXPECT_EQ(combo_->Text(), "Banana");
    // Setting a text equal to an item also chooses that item, here the last one at index 4.
    combo_->SetText("王大明");
    EXPECT_EQ(combo_->ItemIndex(), 4);
    EXPECT_EQ(combo_->Text(), "王大明");

    combo_->Items()->Add("Cherry");
    EXPECT_EQ(combo_->ItemIndex(), 4) << "adding keeps the choice";
    // Removing Apple shifts 王大明 from index 4 to 3, and the choice has to follow the item and not
    // the number.
    combo_->Items()->Delete(0);
    EXPECT_EQ(combo_->ItemIndex(), 3) << "the chosen item moved up";
    EXPECT_EQ(combo_->Text(), "王大明");
    // This overwrites the chosen item itself. Only the stored item is checked afterwards, not what
    // becomes of the choice.
    combo_->Items()->Put(3, "王大同");
    EXPECT_EQ(combo_->Items()->Get(3), "王大同");

    TStringList replacement{"One", "Two"};
    combo_->SetItems(replacement);
    EXPECT_EQ(combo_->Items()->Count(), 2);
    EXPECT_EQ(combo_->Items()->Get(1), "Two");
    combo_->SetItemIndex(1);
    combo_->Items()->Delete(1);
    EXPECT_EQ(combo_->ItemIndex(), -1) << "deleting the chosen item leaves none chosen";
    // Only "One" is left, so 0 is the one valid index.
    combo_->SetItemIndex(7);
    EXPECT_EQ(combo_->ItemIndex(), -1) << "an index outside the items chooses none";
    // The log is not cleared anywhere above, so this covers every change made in this test.
    EXPECT_TRUE(log_.empty()) << "code raises no OnChange: " << ::testing::PrintToString(log_);
}

// Each name must be unique in the suite. A third style would also be called "List" here, so adding
// one means extending this function.
INSTANTIATE_TEST_SUITE_P(Styles, ComboStyles, ::testing::Values(csDropDown, csDropDownList),
                         [](const auto& info) { return std::string(info.param == csDropDown ? "DropDown" : "List"); });

// One row of the completion table: what is typed, and the state of the box after the last
// character.
struct TCompleteCase {
    const char* name;
    WideString typed;
    WideString text;     // what the edit shows afterwards
    WideString selected; // the completed rest, which the next character replaces
    // -1 when the final text equals no item.
    int itemIndex;
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const TCompleteCase& c, std::ostream* os) {
    *os << c.name;
}

class ComboComplete : public Combo, public ::testing::WithParamInterface<TCompleteCase> {};

// AutoComplete is not set here, so the cases depend on it being on by default.
TEST_P(ComboComplete, TypingCompletesToTheFirstItemBeginningWithTheTypedText) {
    const TCompleteCase& c = GetParam();
    ShowFocused();
    uitest::TypeText(*combo_, c.typed);
    EXPECT_EQ(combo_->WideText(), c.text);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(combo_->ItemIndex(), c.itemIndex);
    // Completion must not raise an extra event: "apr" gives three entries although the text is
    // completed after every letter.
    EXPECT_EQ(log_.size(), c.typed.size()) << "each typed character raises one OnChange";
}

// For "aprx", "a" shows "Apple" with "pple" selected, "p" replaces that and leaves "ple" selected,
// and "r" moves on to "Apricot" with "icot" selected. The "x" then replaces "icot" and matches
// nothing, so the text is "Aprx", keeping the capital A that came from the item. In the same way 王
// first completes to 王小明, and 大 then moves on to 王大明.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboComplete,
    ::testing::Values(TCompleteCase{"FirstMatch", u"a", u"Apple", u"pple", 0},
                      TCompleteCase{"LaterCharacterPicksALaterItem", u"apr", u"Apricot", u"icot", 1},
                      TCompleteCase{"LetterCaseIgnored", u"BAN", u"Banana", u"ana", 2},
                      TCompleteCase{"WholeItemTyped", u"banana", u"Banana", u"", 2},
                      TCompleteCase{"NoMatchTypesTheCharacter", u"aprx", u"Aprx", u"", -1},
                      TCompleteCase{"Cjk", u"王大", u"王大明", u"明", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Combo, WithoutAutoCompleteTypingOnlyTypes) {
    combo_->SetAutoComplete(false);
    ShowFocused();
    uitest::TypeText(*combo_, u"ap");
    EXPECT_EQ(combo_->Text(), "ap");
    // "ap" begins an item but equals none, so nothing is chosen.
    EXPECT_EQ(combo_->ItemIndex(), -1);
    // The handler reads Text while it runs, so these entries also show that the text is already
    // updated when OnChange comes.
    EXPECT_EQ(log_, (std::vector<std::string>{"change a", "change ap"}));
}

TEST_F(Combo, OnChangeFollowsTheUserButNotCode) {
    combo_->SetAutoComplete(false);
    ShowFocused();
    combo_->SetText("Banana");
    combo_->SetItemIndex(0);
    combo_->Items()->Add("Cherry");
    EXPECT_TRUE(log_.empty());

    // Down on the closed list chooses the next item: OnChange, then OnSelect.
    uitest::PressKey(*combo_, VK_DOWN);
    // SetItemIndex(0) above chose Apple, so Down moves to Apricot at 1.
    EXPECT_EQ(combo_->ItemIndex(), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"change Apricot", "select 1"}));

    log_.clear();
    uitest::PressKey(*combo_, VK_BACK);
    EXPECT_EQ(combo_->Text(), "Aprico");
    EXPECT_EQ(combo_->ItemIndex(), -1) << "the text no longer equals an item";
    // There is no "select" entry: editing the text raises OnChange alone, even though the choice
    // is lost.
    EXPECT_EQ(log_, std::vector<std::string>{"change Aprico"});
}

// A text set before the items came, naming one of them, is no choice of the user's: leaving the box
// raises nothing (the box took it for the item chosen as the focus left it).
TEST_F(Combo, ATextSetBeforeItsItemIsNoChoiceWhenTheFocusLeaves) {
    // A second control is needed so that a click can take the focus away from the box.
    auto* other = new TEdit(form_.get());
    other->SetParent(form_.get());
    other->SetTop(60);
    // With the list empty, "Banana" matches nothing when it is set; it gains its index only when
    // the new items arrive.
    combo_->Items()->Clear();
    combo_->SetText("Banana");
    combo_->SetItems(TStringList{"Apple", "Banana"});
    EXPECT_EQ(combo_->ItemIndex(), 1);
    ShowFocused();
    // The box must really have the focus before the click, or there would be no leaving to test.
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == combo_; }));
    uitest::ClickMouse(*other, 5, 5);
    // Waiting for the focus to arrive lets whatever leaving raises reach the log before it is
    // checked.
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == other; }));
    EXPECT_EQ(log_, std::vector<std::string>{});
    EXPECT_EQ(combo_->Text(), "Banana");
}

// A text set longer than MaxLength is cut to it; the box showed no item as current for the cut text,
// and leaving the box then took the item of that text as the user's choice (a grid's pick-list cell
// started an edit from inside a page refresh).
TEST_F(Combo, ATextCutToMaxLengthIsNoChoiceWhenTheFocusLeaves) {
    auto* other = new TEdit(form_.get());
    other->SetParent(form_.get());
    other->SetTop(60);
    combo_->SetItems(TStringList{"1", "2"});
    combo_->SetMaxLength(1);
    combo_->SetText("1");
    // "1x" is cut back to "1", which is item 0, so text and choice should end where they began.
    combo_->SetText(combo_->Text() + "x");
    EXPECT_EQ(combo_->Text(), "1");
    EXPECT_EQ(combo_->ItemIndex(), 0);
    ShowFocused();
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == combo_; }));
    uitest::ClickMouse(*other, 5, 5);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == other; }));
    EXPECT_EQ(log_, std::vector<std::string>{});
}

// Of the six letters typed, x is cleared in OnKeyPress and z in OnKeyDown, and q is turned into Q.
// That leaves "abQc" and four changes.
TEST_F(Combo, KeysClearedInTheKeyHandlersNeverReachTheText) {
    combo_->SetAutoComplete(false);
    combo_->OnKeyPress = [](TObject*, char16_t& key) {
        if (key == u'x') key = 0;
        if (key == u'q') key = u'Q';
    };
    combo_->OnKeyDown = [](TObject*, Word& key, TShiftState) {
        // OnKeyDown gets a key code and not a character, and letter keys have the code of the
        // capital, so 'Z' catches a typed "z".
        if (key == 'Z') key = 0;
    };
    ShowFocused();
    uitest::TypeText(*combo_, u"axbzqc");
    EXPECT_EQ(combo_->Text(), "abQc");
    EXPECT_EQ(log_.size(), 4u) << "cleared keys change nothing";
}

TEST_F(Combo, AClearedKeyIsNotCompletedEither) {
    combo_->OnKeyPress = [](TObject*, char16_t& key) {
        if (key == u'a') key = 0;
    };
    ShowFocused();
    uitest::TypeText(*combo_, u"ab");
    // Had the "a" been completed, Apple would have been in the text before the "b" arrived.
    EXPECT_EQ(combo_->Text(), "Banana") << "only the b was typed";
}

TEST_F(Combo, MovedToAnotherParentItKeepsWorking) {
    auto* first = new TPanel(form_.get());
    first->SetParent(form_.get());
    first->SetBounds(0, 50, 150, 40);
    auto* second = new TPanel(form_.get());
    second->SetParent(form_.get());
    second->SetBounds(160, 50, 150, 40);
    // The first parent is set before the form is shown; the later moves happen while it is on
    // screen.
    combo_->SetParent(first);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));

    // As a grid places its editor: into a cell, filling it.
    combo_->SetParent(second);
    combo_->SetAlign(alClient);
    EXPECT_EQ(combo_->Parent(), second);
    // The panel is 150 by 40, and one pixel is taken on each side: 150 - 2 = 148 and 40 - 2 = 38.
    EXPECT_EQ(combo_->BoundsRect(), Bounds(1, 1, 148, 38)) << "inside the panel's bevel";
    EXPECT_TRUE(combo_->Showing());
    combo_->SetFocus();
    EXPECT_TRUE(combo_->Focused());
    uitest::TypeText(*combo_, u"b");
    EXPECT_EQ(combo_->Text(), "Banana");
    uitest::PressKey(*combo_, VK_DOWN);
    EXPECT_EQ(combo_->Text(), "王小明");
    // Typing "b" completes to Banana and logs one change; Down then goes from index 2 to 3 and
    // logs a change and a select.
    EXPECT_EQ(log_, (std::vector<std::string>{"change Banana", "change 王小明", "select 3"}));

    // And back, and the panel it left can go.
    combo_->SetParent(first);
    // The box has to be moved out first, as it must not go down with the panel that held it.
    delete second;
    // The alignment is still alClient and both panels have the same size, so the box fills the
    // first one with the same bounds.
    EXPECT_EQ(combo_->BoundsRect(), Bounds(1, 1, 148, 38));
    combo_->SetFocus();
    uitest::PressKey(*combo_, VK_UP);
    EXPECT_EQ(combo_->ItemIndex(), 2);
    const std::unique_ptr<TBitmap> look = uitest::Grab(*combo_);
    EXPECT_EQ(look->Width(), 148);
}

TEST_F(Combo, AutoDropDownOpensTheListAndTypingGoesOnIntoTheText) {
    int dropped = 0;
    int closed = 0;
    combo_->OnDropDown = [&](TObject*) { ++dropped; };
    combo_->OnCloseUp = [&](TObject*) { ++closed; };
    combo_->SetAutoDropDown(true);
    combo_->SetAutoComplete(false);
    ShowFocused();
    uitest::TypeText(*combo_, u"b");
    EXPECT_TRUE(combo_->DroppedDown());
    EXPECT_EQ(dropped, 1);
    // The open list has the keyboard now; characters still go to the text through the pipeline.
    std::u16string pressed;
    // Attached after the "b", so only the two keys sent to the open list are recorded.
    combo_->OnKeyPress = [&](TObject*, char16_t& key) { pressed.push_back(key); };
    // The key goes to whatever has the focus, not straight to the box. No Shift is held, so it
    // arrives as a small "a".
    uitest::PressKeyInFocus('A');
    uitest::PressKeyInFocus('N');
    EXPECT_EQ(combo_->Text(), "ban");
    EXPECT_EQ(pressed, u"an");
    combo_->SetDroppedDown(false);
    EXPECT_FALSE(combo_->DroppedDown());
    // Closing from code also raises OnCloseUp, unlike OnChange, which code does not raise.
    EXPECT_EQ(closed, 1);
}

TEST_F(Combo, ADescriptionCreatesAComboBoxWithItsItemsAndChoice) {
    // ItemIndex before Items, as older descriptions store them.
    const char* description = R"({ "class": "TForm", "name": "Picker", "components": [
        { "class": "TComboBox", "name": "Fruit",
          "properties": { "Style": "csDropDownList", "ItemIndex": 1, "Items": ["Apple", "Banana", "Cherry"],
                          "DropDownCount": 5, "ImeName": "Chinese (Traditional) - New Phonetic" } } ] })";
    // This form is built from the description alone; the fixture's own box plays no part.
    TForm form(nullptr);
    ReadForm(form, description);
    auto* fruit = dynamic_cast<TComboBox*>(form.FindComponent("Fruit"));
    ASSERT_NE(fruit, nullptr);
    EXPECT_EQ(fruit->Parent(), &form);
    EXPECT_EQ(fruit->Style(), csDropDownList);
    EXPECT_EQ(fruit->Items()->Count(), 3);
    // Index 1 is read while the list is still empty, so it must be kept until the items arrive.
    EXPECT_EQ(fruit->ItemIndex(), 1);
    EXPECT_EQ(fruit->Text(), "Banana");
    EXPECT_EQ(fruit->DropDownCount(), 5);
    EXPECT_EQ(fruit->ImeName(), "Chinese (Traditional) - New Phonetic");
}

} // namespace
} // namespace velmo
