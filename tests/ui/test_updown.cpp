// Up-downs: clicks step Position within Min and Max (or wrap) and show it in the associated edit; the
// up-down sits at the edit's right edge; typed numbers are stepped from; the arrow keys step it.
#include "platform/core/ansi.h"
#include "platform/ui/comctrls.h"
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

// The edit has its parent and bounds from the start, but the up-down gets neither here:
// SetAssociate gives it the edit's parent and a place beside it. buttons_ collects what OnClick
// reports, in order.
class UpDown : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        edit_ = new TEdit(form_.get());
        edit_->SetParent(form_.get());
        edit_->SetBounds(10, 10, 100, 24);
        upDown_ = new TUpDown(form_.get());
        upDown_->OnClick = [this](TObject*, TUDBtnType button) { buttons_.push_back(button); };
    }
    void TearDown() override {
        // This also frees edit_ and upDown_, which the form owns. The OnClick handler writes to
        // buttons_, a member of the fixture, so the form has to go while the fixture still exists.
        form_.reset();
        UiTest::TearDown();
    }
    // The two helpers aim 3 pixels inside the top and bottom edges. At the edit's height of 24
    // that is y = 3 for up and y = 21 for down, well inside each half. The size comes from the
    // association, so associate and show the form first.
    void ClickUp() { uitest::ClickMouse(*upDown_, upDown_->Width() / 2, 3); }
    void ClickDown() { uitest::ClickMouse(*upDown_, upDown_->Width() / 2, upDown_->Height() - 3); }

    std::unique_ptr<TForm> form_;
    TEdit* edit_ = nullptr;
    TUpDown* upDown_ = nullptr;
    std::vector<TUDBtnType> buttons_;
};

// The edit's 100 pixels are shared out: 16 go to the up-down and 84 remain, so the up-down starts
// at 10 + 84 = 94. The position set before the association is shown as soon as the edit is
// attached.
TEST_F(UpDown, AssociatingPlacesItAtTheEditsRightEdgeAndShowsPosition) {
    upDown_->SetPosition(7);
    upDown_->SetAssociate(edit_);
    EXPECT_EQ(upDown_->Parent(), form_.get());
    EXPECT_EQ(edit_->BoundsRect(), Bounds(10, 10, 84, 24)) << "the edit makes room";
    EXPECT_EQ(upDown_->BoundsRect(), Bounds(94, 10, 16, 24));
    EXPECT_EQ(edit_->Text(), "7");
    upDown_->SetPosition(1234567);
    EXPECT_EQ(upDown_->Position(), 100) << "within Max";
    // The larger value was cut to 100, so Max is raised first and the position then set again.
    upDown_->SetMax(5000000);
    upDown_->SetPosition(1234567);
    EXPECT_EQ(edit_->Text(), "1,234,567");
    // Changing the separator setting rewrites the edit at once, without a new position.
    upDown_->SetThousands(false);
    EXPECT_EQ(edit_->Text(), "1234567");
}

// The right edge stays at 110: the edit starts 16 further right, at 26, and is 16 narrower.
TEST_F(UpDown, OnTheLeftItNarrowsTheEditFromTheLeft) {
    upDown_->SetAlignButton(udLeft);
    upDown_->SetAssociate(edit_);
    EXPECT_EQ(upDown_->BoundsRect(), Bounds(10, 10, 16, 24));
    EXPECT_EQ(edit_->BoundsRect(), Bounds(26, 10, 84, 24));
}

// shown needs one entry for each character of clicks. Its last entry is also compared with
// Position through std::to_string, so it must exist and carry no thousands separator.
struct TStepCase {
    const char* name;
    int min;
    int max;
    int increment;
    bool wrap;
    int start;
    std::string clicks;              // 'u' up, 'd' down
    std::vector<std::string> shown;  // the edit's text after each click
};

void PrintTo(const TStepCase& c, std::ostream* os) {
    *os << c.name;
}

class UpDownSteps : public UpDown, public ::testing::WithParamInterface<TStepCase> {};

TEST_P(UpDownSteps, ClicksStepTheEditWithinMinAndMax) {
    const TStepCase& c = GetParam();
    // The limits come before the position because SetPosition keeps the value within them. Set the
    // other way round, a start could be cut to the limits in force before.
    upDown_->SetMin(c.min);
    upDown_->SetMax(c.max);
    upDown_->SetIncrement(c.increment);
    upDown_->SetWrap(c.wrap);
    upDown_->SetPosition(c.start);
    upDown_->SetAssociate(edit_);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    std::vector<std::string> shown;
    std::vector<TUDBtnType> expectedButtons;
    for (char click : c.clicks) {
        if (click == 'u')
            ClickUp();
        else
            ClickDown();
        shown.push_back(edit_->Text());
        expectedButtons.push_back(click == 'u' ? btNext : btPrev);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(buttons_, expectedButtons) << "OnClick tells the button, also at the ends";
    EXPECT_EQ(std::to_string(upDown_->Position()), c.shown.back());
}

// A step that would pass a limit stops on it: 8 + 3 gives 10, and 2 - 4 gives 0. With wrap, a step
// up from 10 goes to Min and a step down from 0 goes to Max. With Min 10 and Max 0, up still means
// towards Max, so 5 becomes 4 and then 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpDownSteps,
    ::testing::Values(TStepCase{"UpAndDown", 0, 10, 1, false, 5, "uud", {"6", "7", "6"}},
                      TStepCase{"StopsAtMax", 0, 10, 3, false, 8, "uu", {"10", "10"}},
                      TStepCase{"StopsAtMin", 0, 10, 4, false, 2, "dd", {"0", "0"}},
                      TStepCase{"WrapsPastMax", 0, 10, 1, true, 9, "uuu", {"10", "0", "1"}},
                      TStepCase{"WrapsPastMin", 0, 10, 1, true, 1, "ddd", {"0", "10", "9"}},
                      TStepCase{"NegativeRange", -5, 5, 2, false, -4, "dd", {"-5", "-5"}},
                      TStepCase{"MinAboveMaxStepsDownwards", 10, 0, 1, false, 5, "uu", {"4", "3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The click must start from the typed 42, not from the position held before, giving 43. Up, Up and
// Down then lead over 44 and 45 back to 44.
TEST_F(UpDown, ATypedNumberIsSteppedFromAndTheArrowKeysStep) {
    upDown_->SetAssociate(edit_);
    std::vector<Word> editKeys;
    edit_->OnKeyDown = [&](TObject*, Word& key, TShiftState) { editKeys.push_back(key); };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    edit_->SetFocus();
    // With everything selected, the typed digits replace the number the association put into the
    // edit instead of joining it.
    edit_->SelectAll();
    uitest::TypeText(*edit_, u"42");
    ClickUp();
    EXPECT_EQ(edit_->Text(), "43");
    uitest::PressKey(*edit_, VK_UP);
    uitest::PressKey(*edit_, VK_UP);
    uitest::PressKey(*edit_, VK_DOWN);
    EXPECT_EQ(upDown_->Position(), 44);
    EXPECT_EQ(edit_->Text(), "44");
    // The virtual key codes of the digit keys equal their character codes, so '4' and '2' can be
    // compared directly.
    EXPECT_EQ(editKeys, (std::vector<Word>{'4', '2'})) << "the arrows stop at the up-down";
    upDown_->SetArrowKeys(false);
    uitest::PressKey(*edit_, VK_UP);
    EXPECT_EQ(upDown_->Position(), 44);
}

// A refused step leaves Position alone and calls no OnClick. That differs from a step stopped by
// Min or Max, which still reports its button.
TEST_F(UpDown, OnChangingMayRefuseAStep) {
    upDown_->SetAssociate(edit_);
    upDown_->SetPosition(3);
    upDown_->OnChanging = [](TObject*, bool& allow) { allow = false; };
    upDown_->Step(btNext);
    EXPECT_EQ(upDown_->Position(), 3);
    EXPECT_TRUE(buttons_.empty());
}

// The associate may be freed before the up-down. The up-down then drops its pointer and goes on
// stepping by itself, from 0 to 1. edit_ must not be used after the delete.
TEST_F(UpDown, FreeingTheAssociateLeavesNone) {
    upDown_->SetAssociate(edit_);
    delete edit_;
    EXPECT_EQ(upDown_->Associate(), nullptr);
    upDown_->Step(btNext);
    EXPECT_EQ(upDown_->Position(), 1);
}

} // namespace
} // namespace velmo
