// Picture buttons: a bit button shows the image of its glyph that fits its state (the disabled one while
// disabled) where Layout puts it; speed buttons click without taking the focus and stay down in groups.
#include "platform/core/ansi.h"
#include "platform/ui/buttons.h"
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

// A glyph of two 16 x 16 images: a red square on the normal one, a blue square on the disabled one, on
// olive (the transparent colour: the bottom-left pixel's).
void PaintTwoImageGlyph(TBitmap& glyph) {
    // Each square is 10 x 10, or 100 pixels, because right and bottom are exclusive. The second is
    // the first moved by one image width: 19 = 16 + 3. The corner pixels stay olive, which the
    // transparent colour depends on.
    glyph.SetSize(32, 16);
    TCanvas& c = *glyph.Canvas();
    c.Brush()->SetColor(clOlive);
    c.FillRect(Rect(0, 0, 32, 16));
    c.Brush()->SetColor(clRed);
    c.FillRect(Rect(3, 3, 13, 13));
    c.Brush()->SetColor(clBlue);
    c.FillRect(Rect(19, 3, 29, 13));
}

// The pixels of one colour: how many there are, and the smallest rectangle that holds them, with
// right and bottom exclusive.
struct TInk {
    int count = 0;
    // Starts inside out, so the first pixel found sets all four sides. With a count of 0 the
    // bounds mean nothing; check the count first.
    TRect bounds{1 << 20, 1 << 20, -1, -1};
};

// Compares colours exactly, so a blended or shaded pixel is not counted. A glyph that was scaled
// or dimmed would therefore change the count.
TInk InkOf(const TBitmap& bitmap, TColor color) {
    TInk ink;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.Pixel(x, y) == color) {
                ++ink.count;
                ink.bounds.Left = std::min(ink.bounds.Left, x);
                ink.bounds.Top = std::min(ink.bounds.Top, y);
                ink.bounds.Right = std::max(ink.bounds.Right, x + 1);
                ink.bounds.Bottom = std::max(ink.bounds.Bottom, y + 1);
            }
    return ink;
}

class Buttons : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 300, 200);
    }
    void TearDown() override {
        // Frees the form and its controls while the UI environment of the base class still stands.
        form_.reset();
        UiTest::TearDown();
    }

    // A member, so it covers SetUp, the test body and TearDown. The captions in these tests are
    // narrow string literals with Chinese characters, which need a matching code page.
    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TForm> form_;
};

// One combination of enabled state and image count, with the colours that must then be visible on
// the button.
struct TGlyphStateCase {
    const char* name;
    bool enabled;
    int numGlyphs;
    bool red;  // the normal image shows
    bool blue; // the disabled image shows
};

void PrintTo(const TGlyphStateCase& c, std::ostream* os) {
    *os << c.name;
}

class BitBtnGlyph : public Buttons, public ::testing::WithParamInterface<TGlyphStateCase> {};

TEST_P(BitBtnGlyph, ShowsTheImageOfItsState) {
    const TGlyphStateCase& c = GetParam();
    auto* button = new TBitBtn(form_.get());
    button->SetParent(form_.get());
    button->SetBounds(10, 10, 100, 30);
    button->SetCaption("確定");
    PaintTwoImageGlyph(*button->Glyph());
    button->SetNumGlyphs(c.numGlyphs);
    button->SetEnabled(c.enabled);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // Kept in a variable because several scans read the same picture.
    const std::unique_ptr<TBitmap> look = uitest::Grab(*button);
    EXPECT_EQ(InkOf(*look, clRed).count > 0, c.red);
    EXPECT_EQ(InkOf(*look, clBlue).count > 0, c.blue);
    EXPECT_EQ(InkOf(*look, clOlive).count, 0) << "the transparent colour is not drawn";
    // The exact count catches a glyph that is clipped or stretched, which the checks for mere
    // presence above would let through.
    if (c.red) {
        EXPECT_EQ(InkOf(*look, clRed).count, 100) << "the whole 10 x 10 square";
    }
    if (c.blue) {
        EXPECT_EQ(InkOf(*look, clBlue).count, 100);
    }
}

// With a count of 1 the whole 32 x 16 bitmap is a single image, so both squares show when enabled.
// When such a button is disabled there is no second image to switch to, and neither pure colour
// may remain.
INSTANTIATE_TEST_SUITE_P(Cases, BitBtnGlyph,
                         ::testing::Values(TGlyphStateCase{"EnabledShowsTheFirstImage", true, 2, true, false},
                                           TGlyphStateCase{"DisabledShowsTheSecondImage", false, 2, false, true},
                                           TGlyphStateCase{"OneImageDisabledIsEmbossed", false, 1, false, false},
                                           TGlyphStateCase{"OneImageIsTheWholePicture", true, 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes the state after the window is shown, so the button must pick its image again on each
// change, and must return to the first one when enabled again.
TEST_F(Buttons, DisablingABitBtnSwitchesToTheDisabledImage) {
    auto* button = new TBitBtn(form_.get());
    button->SetParent(form_.get());
    button->SetBounds(10, 10, 100, 30);
    PaintTwoImageGlyph(*button->Glyph());
    button->SetNumGlyphs(2);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    EXPECT_GT(InkOf(*uitest::Grab(*button), clRed).count, 0);
    button->SetEnabled(false);
    const std::unique_ptr<TBitmap> disabled = uitest::Grab(*button);
    EXPECT_EQ(InkOf(*disabled, clRed).count, 0);
    EXPECT_EQ(InkOf(*disabled, clBlue).count, 100);
    button->SetEnabled(true);
    EXPECT_EQ(InkOf(*uitest::Grab(*button), clRed).count, 100);
}

// A layout and the side of the button's centre on which the glyph must then lie; 0 means centred
// on that axis.
struct TLayoutCase {
    const char* name;
    TButtonLayout layout;
    int dx; // sign of the glyph's offset from the button's centre
    int dy;
};

void PrintTo(const TLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class BitBtnLayout : public Buttons, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(BitBtnLayout, TheGlyphSitsOnTheSideLayoutNames) {
    const TLayoutCase& c = GetParam();
    auto* button = new TBitBtn(form_.get());
    button->SetParent(form_.get());
    button->SetBounds(10, 10, 120, 70);
    button->SetCaption("儲存");
    PaintTwoImageGlyph(*button->Glyph());
    button->SetNumGlyphs(2);
    button->SetLayout(c.layout);
    // Holds the glyph near its edge, well away from the centre. If the image starts 4 pixels from
    // the left, its square spans 7 to 17, so its centre is 12 and cx is 12 - 60 = -48.
    button->SetMargin(4);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    const TInk red = InkOf(*uitest::Grab(*button), clRed);
    // Stops here when the square is not whole, since the bounds used below would then be
    // misleading.
    ASSERT_EQ(red.count, 100);
    // Centre of the red square relative to the button's centre, which is (60, 35) for a 120 x 70
    // button.
    const int cx = (red.bounds.Left + red.bounds.Right) / 2 - 60;
    const int cy = (red.bounds.Top + red.bounds.Bottom) / 2 - 35;
    // Offsets of up to 8 pixels either way count as centred, which leaves room for rounding and
    // small shifts.
    auto sign = [](int v) { return v > 8 ? 1 : v < -8 ? -1 : 0; };
    EXPECT_EQ(sign(cx), c.dx);
    EXPECT_EQ(sign(cy), c.dy);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitBtnLayout,
                         ::testing::Values(TLayoutCase{"Left", blGlyphLeft, -1, 0},
                                           TLayoutCase{"Right", blGlyphRight, 1, 0},
                                           TLayoutCase{"Top", blGlyphTop, 0, -1},
                                           TLayoutCase{"Bottom", blGlyphBottom, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Buttons, ABitBtnClicksAndSetsTheModalResult) {
    auto* button = new TBitBtn(form_.get());
    button->SetParent(form_.get());
    button->SetBounds(10, 10, 100, 30);
    button->SetModalResult(mrOk);
    int clicks = 0;
    // Captures a local by reference, so the handler must not run once the test body has returned.
    button->OnClick = [&](TObject*) { ++clicks; };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    uitest::ClickMouse(*button, 50, 15);
    EXPECT_EQ(clicks, 1);
    // The test never runs the form modally; it reads the result that the click left on the form.
    EXPECT_EQ(form_->ModalResult(), mrOk);
}

TEST_F(Buttons, SpeedButtonsClickWithoutTakingTheFocusAndStayDownInGroups) {
    auto* edit = new TEdit(form_.get());
    edit->SetParent(form_.get());
    edit->SetBounds(10, 60, 100, 24);
    std::vector<TSpeedButton*> buttons;
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i) {
        auto* b = new TSpeedButton(form_.get());
        b->SetParent(form_.get());
        b->SetBounds(10 + 25 * i, 10, 23, 22);
        // The first two buttons share group 1; the third has index 0 and belongs to no group.
        b->SetGroupIndex(i < 2 ? 1 : 0);
        b->SetFlat(true);
        // The log is shared by reference, but i is copied, so each handler keeps its own number
        // after the loop moves on.
        b->OnClick = [&log, i](TObject*) { log.push_back("click " + std::to_string(i)); };
        buttons.push_back(b);
    }
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // The edit gets the focus before the clicks, so the check after them can tell whether a button
    // took it.
    edit->SetFocus();

    uitest::ClickMouse(*buttons[0], 10, 10);
    EXPECT_TRUE(buttons[0]->Down());
    uitest::ClickMouse(*buttons[1], 10, 10);
    EXPECT_TRUE(buttons[1]->Down());
    EXPECT_FALSE(buttons[0]->Down()) << "one button of a group is down";
    // Clicking the button that is already down leaves it down but still fires OnClick, which is
    // why "click 1" appears twice in the expected log.
    uitest::ClickMouse(*buttons[1], 10, 10);
    EXPECT_TRUE(buttons[1]->Down()) << "without AllowAllUp the down button stays down";
    uitest::ClickMouse(*buttons[2], 10, 10);
    EXPECT_FALSE(buttons[2]->Down()) << "GroupIndex 0 springs back";
    EXPECT_EQ(log, (std::vector<std::string>{"click 0", "click 1", "click 1", "click 2"}));
    EXPECT_TRUE(edit->Focused()) << "speed buttons take no focus";

    // From here on a click on the down button may release it, leaving the group with none down.
    buttons[1]->SetAllowAllUp(true);
    uitest::ClickMouse(*buttons[1], 10, 10);
    EXPECT_FALSE(buttons[1]->Down());
}

// The button is larger than a 16 x 16 image, so the full 100 pixels of the square must be visible
// in either state.
TEST_F(Buttons, ASpeedButtonShowsItsGlyphAndItsDisabledImage) {
    auto* b = new TSpeedButton(form_.get());
    b->SetParent(form_.get());
    b->SetBounds(10, 10, 40, 30);
    PaintTwoImageGlyph(*b->Glyph());
    b->SetNumGlyphs(2);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    EXPECT_EQ(InkOf(*uitest::Grab(*b), clRed).count, 100);
    b->SetEnabled(false);
    const std::unique_ptr<TBitmap> disabled = uitest::Grab(*b);
    EXPECT_EQ(InkOf(*disabled, clRed).count, 0);
    EXPECT_EQ(InkOf(*disabled, clBlue).count, 100);
}

} // namespace
} // namespace velmo
