// Panels: bevels and border where they belong, the caption by its alignment, and a subclass painting on
// top of the panel's normal painting.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmo {
namespace {

using uitest::UiTest;

struct TProbe {
    int x, y;
    TColor color; // a system colour is resolved before comparing
};

struct TBevelCase {
    const char* name;
    TPanelBevel outer;
    TPanelBevel inner;
    // Drawn inside the outer bevel, with the border between the two. The bevel width applies to
    // the outer and the inner bevel alike.
    int bevelWidth;
    int borderWidth;
    std::vector<TProbe> probes;
};

void PrintTo(const TBevelCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelBevels : public UiTest, public ::testing::WithParamInterface<TBevelCase> {
protected:
    void TearDown() override {
        // The form owns the panel and is freed before the base fixture is torn down.
        form_.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<TForm> form_;
};

TEST_P(PanelBevels, BevelsAndBorderLieWhereTheyBelong) {
    const TBevelCase& c = GetParam();
    form_ = std::make_unique<TForm>(nullptr);
    auto* panel = new TPanel(form_.get());
    panel->SetParent(form_.get());
    // At 40 by 30 the last pixel is 39,29, which is what the far-corner probes of the cases count
    // from.
    panel->SetBounds(0, 0, 40, 30);
    panel->SetColor(clSilver);
    panel->SetBevelOuter(c.outer);
    panel->SetBevelInner(c.inner);
    panel->SetBevelWidth(c.bevelWidth);
    panel->SetBorderWidth(c.borderWidth);
    // The panel is grabbed without the form ever being shown by the test.
    auto pixels = uitest::Grab(*panel);
    for (const TProbe& p : c.probes) {
        SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
        // The probes name system colours such as clBtnShadow, while a pixel holds a plain RGB
        // value, so the expected colour is resolved first.
        EXPECT_EQ(pixels->Pixel(p.x, p.y), ColorToRGB(p.color));
    }
}

// In "Raised" the corners 39,0 and 0,29 belong to the shadow, so the highlight ends at 38 along
// the top and at 28 down the left side. With a bevel 2 wide, pixels 0 and 1 are bevel and the face
// starts at 2. In the last case the outer bevel takes pixel 0, the border 1 and 2, the inner bevel
// 3, and the face starts at 4. Counted from the far corner, the inner bevel lies at 39 - 3 = 36
// and 29 - 3 = 26, with the border at 37,27 just outside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelBevels,
    ::testing::Values(TBevelCase{"Raised",
                                 bvRaised,
                                 bvNone,
                                 1,
                                 0,
                                 {{0, 0, clBtnHighlight},
                                  {38, 0, clBtnHighlight},
                                  {0, 28, clBtnHighlight},
                                  {39, 0, clBtnShadow},
                                  {0, 29, clBtnShadow},
                                  {39, 29, clBtnShadow},
                                  {1, 1, clSilver},
                                  {38, 28, clSilver}}},
                      TBevelCase{"Lowered",
                                 bvLowered,
                                 bvNone,
                                 1,
                                 0,
                                 {{0, 0, clBtnShadow}, {39, 29, clBtnHighlight}, {1, 1, clSilver}}},
                      TBevelCase{"None", bvNone, bvNone, 1, 0, {{0, 0, clSilver}, {39, 29, clSilver}}},
                      TBevelCase{"WideRaised",
                                 bvRaised,
                                 bvNone,
                                 2,
                                 0,
                                 {{1, 1, clBtnHighlight}, {38, 28, clBtnShadow}, {2, 2, clSilver}}},
                      TBevelCase{"InnerLoweredInsideBorder",
                                 bvRaised,
                                 bvLowered,
                                 1,
                                 2,
                                 {{0, 0, clBtnHighlight},
                                  {1, 1, clSilver},
                                  {2, 2, clSilver},
                                  {3, 3, clBtnShadow},
                                  {36, 26, clBtnHighlight},
                                  {4, 4, clSilver},
                                  {37, 27, clSilver}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel's normal painting, then a mark of its own.
class TMarkedPanel : public TPanel {
public:
    using TPanel::TPanel;

protected:
    void Paint() override {
        // The base goes first because it fills the panel's face; called last, it would paint over
        // the mark.
        TPanel::Paint();
        Canvas()->Brush()->SetColor(clRed);
        Canvas()->FillRect(Rect(10, 10, 12, 12));
    }
};

using Panel = UiTest;

TEST_F(Panel, SubclassPaintsOnTopOfTheNormalPainting) {
    // The form is local and owns the panel, so both are gone before the fixture's TearDown runs.
    TForm form(nullptr);
    auto* panel = new TMarkedPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 30, 30);
    panel->SetColor(clWhite);
    auto pixels = uitest::Grab(*panel);
    // No bevel is set in this test, so the two corner probes also rely on a new panel having a
    // raised outer bevel.
    EXPECT_EQ(pixels->Pixel(0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(pixels->Pixel(29, 29), ColorToRGB(clBtnShadow));
    EXPECT_EQ(pixels->Pixel(5, 5), clWhite);
    // The mark runs from 10 to 12 on both axes, so 11,11 lies in it, while 5,5 above shows the
    // panel's own face.
    EXPECT_EQ(pixels->Pixel(11, 11), clRed);
}

TEST_F(Panel, CaptionFollowsItsAlignment) {
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 120, 30);
    panel->SetColor(clWhite);
    // Without a bevel the caption can start at pixel 0, and whatever is not white must be part of
    // the caption.
    panel->SetBevelOuter(bvNone);
    panel->SetCaption("MM");
    panel->Font()->SetName(kFixedCjkFontName);
    panel->Font()->SetHeight(-12);
    struct TCase {
        TAlignment alignment;
        int left; // where the 12-pixel-wide caption starts
    };
    // The caption is 12 of the panel's 120 pixels wide, so it starts at 0, at (120 - 12) / 2 = 54,
    // or at 120 - 12 = 108.
    for (TCase c : {TCase{taLeftJustify, 0}, TCase{taCenter, 54}, TCase{taRightJustify, 108}}) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        panel->SetAlignment(c.alignment);
        auto pixels = uitest::Grab(*panel);
        // Both limits start at the opposite end, so the first ink pixel sets them. If nothing is
        // drawn inkLeft stays 120, and the last check fails even for right alignment, where it
        // allows at most 111.
        int inkLeft = 120;
        int inkRight = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (pixels->Pixel(x, y) != clWhite)
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
        EXPECT_GE(inkLeft, c.left);
        EXPECT_LT(inkRight, c.left + 12);
        // A letter need not touch the left edge of its cell, so the ink may begin up to 3 pixels
        // in.
        EXPECT_LE(inkLeft, c.left + 3);
    }
}

} // namespace
} // namespace velmo
