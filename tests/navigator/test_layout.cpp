// A new navigator's panel and buttons, their layout inside the bevels, AllBtnHeight, hiding buttons, and
// the two-image pictures.
#include "navfixture.h"

#include "platform/ui/graphics.h"

namespace velmo::navigatortest {
namespace {

using Layout = NavigatorTest;

TEST_F(Layout, ANewNavigatorIsABevelledPanelOfTenEnabledButtonsInOrder) {
    EXPECT_EQ(nav->Width(), 630);
    EXPECT_EQ(nav->Height(), 31);
    EXPECT_EQ(nav->Caption(), " ");
    EXPECT_EQ(nav->Color(), TColor(11859442));
    EXPECT_EQ(nav->BevelInner(), bvLowered);
    EXPECT_EQ(nav->BevelOuter(), bvRaised);
    EXPECT_TRUE(nav->ConfirmDelete());
    EXPECT_EQ(nav->DataSource(), nullptr);
    EXPECT_EQ(nav->AllBtnHeight(), 28);

    const std::vector<String> captions{"First", "Prior", "Next",  "Last", "Insert",
                                       "Edit",  "Delete", "Query", "Post", "Cancel"};
    for (TNavBtnKind kind : kAllButtons) {
        SCOPED_TRACE(captions[kind]);
        TNavBtn* button = nav->Button(kind);
        EXPECT_EQ(button->Caption(), captions[kind]);
        EXPECT_EQ(button->Owner(), nullptr);
        EXPECT_EQ(button->Parent(), nav);
        EXPECT_FALSE(button->TabStop());
        EXPECT_TRUE(button->Enabled());
        EXPECT_FALSE(nav->IsCustomBtn(kind));
        EXPECT_EQ(button->NumGlyphs(), 2);
        EXPECT_TRUE(button->Glyph()->Empty());
        // Side by side inside both one-pixel bevels, as high as the inner area.
        EXPECT_EQ(button->Left(), 2 + 60 * static_cast<int>(kind));
        EXPECT_EQ(button->Top(), 2);
        EXPECT_EQ(button->Width(), 60);
        EXPECT_EQ(button->Height(), 27);
    }
    // The navigator owns nothing: the buttons go with it as its children.
    EXPECT_EQ(nav->ComponentCount(), 0);
}

TEST_F(Layout, AHiddenButtonLeavesNoGapAndComesBackInItsPlace) {
    nav->SetBtnNextVisible(false);
    EXPECT_FALSE(nav->BtnNextVisible());
    EXPECT_EQ(nav->Button(nbLast)->Left(), 122); // where Next stood
    EXPECT_EQ(nav->Button(nbCancel)->Left(), 2 + 60 * 8);

    nav->SetBtnFirstVisible(false);
    EXPECT_EQ(nav->Button(nbPrior)->Left(), 2);
    EXPECT_EQ(nav->Button(nbLast)->Left(), 62);

    nav->SetBtnNextVisible(true);
    nav->SetBtnFirstVisible(true);
    for (TNavBtnKind kind : kAllButtons) EXPECT_EQ(nav->Button(kind)->Left(), 2 + 60 * static_cast<int>(kind));
}

TEST_F(Layout, ButtonsKeepTheirWidthAndFollowThePanelsHeightWithoutOnResize) {
    int resized = 0;
    nav->OnResize = [&](TObject*) { ++resized; };
    nav->SetBounds(0, 0, 300, 50);
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(nav->Button(nbFirst)->Width(), 60);
    EXPECT_EQ(nav->Button(nbFirst)->Height(), 46);
    EXPECT_EQ(nav->Button(nbCancel)->Left(), 2 + 60 * 9); // past the panel's edge, not squeezed
}

TEST_F(Layout, AllBtnHeightGrowsALowerPanelToTheValuePlusOneAndOnlyWhenItChanges) {
    nav->SetAllBtnHeight(40);
    EXPECT_EQ(nav->AllBtnHeight(), 40);
    EXPECT_EQ(nav->Height(), 41);
    for (TNavBtnKind kind : kAllButtons) EXPECT_EQ(nav->Button(kind)->Height(), 37);

    // The same value again changes nothing, even on a panel made lower meanwhile.
    nav->SetHeight(31);
    nav->SetAllBtnHeight(40);
    EXPECT_EQ(nav->Height(), 31);
    EXPECT_EQ(nav->Button(nbNext)->Height(), 27);

    // A value below the panel's height leaves the panel as it is; the buttons keep its inner height.
    nav->SetAllBtnHeight(20);
    EXPECT_EQ(nav->AllBtnHeight(), 20);
    EXPECT_EQ(nav->Height(), 31);
    EXPECT_EQ(nav->Button(nbNext)->Height(), 27);
}

// A picture of two images: red (normal) and blue (disabled), 16 pixels each, with a white bottom-left
// pixel that stands for transparent.
std::unique_ptr<TBitmap> RedBluePicture() {
    auto picture = std::make_unique<TBitmap>();
    picture->SetWidth(32);
    picture->SetHeight(16);
    TCanvas& canvas = *picture->Canvas();
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect(TRect{0, 0, 16, 16});
    canvas.Brush()->SetColor(clBlue);
    canvas.FillRect(TRect{16, 0, 32, 16});
    canvas.SetPixel(0, 15, clWhite);
    return picture;
}

int CountPixels(TBitmap& image, TColor colour) {
    int count = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (image.Pixel(x, y) == colour) ++count;
    return count;
}

TEST_F(Layout, AButtonShowsThePicturesNormalImageAndItsSecondWhileDisabled) {
    auto picture = RedBluePicture();
    nav->SetBtnNextPic(*picture);
    // The button keeps its own copy.
    EXPECT_NE(nav->BtnNextPic(), picture.get());
    picture->SetWidth(2);
    EXPECT_EQ(nav->BtnNextPic()->Width(), 32);

    ASSERT_TRUE(uitest::ShowAndActivate(*form));
    auto enabled = uitest::Grab(*nav->Button(nbNext));
    EXPECT_GT(CountPixels(*enabled, clRed), 100);
    EXPECT_EQ(CountPixels(*enabled, clBlue), 0);

    nav->SetBtnNextEnabled(false);
    auto disabled = uitest::Grab(*nav->Button(nbNext));
    EXPECT_GT(CountPixels(*disabled, clBlue), 100);
    EXPECT_EQ(CountPixels(*disabled, clRed), 0);

    // A button without a picture shows none of either.
    auto plain = uitest::Grab(*nav->Button(nbPrior));
    EXPECT_EQ(CountPixels(*plain, clRed) + CountPixels(*plain, clBlue), 0);
    uitest::SaveScreenshot(*nav, "navigator_pictures.png");
}

TEST_F(Layout, TheNavigatorFreesItsButtons) {
    std::vector<std::weak_ptr<const void>> buttons;
    for (TNavBtnKind kind : kAllButtons) buttons.push_back(nav->Button(kind)->AliveToken());
    delete nav;
    nav = nullptr;
    for (const auto& alive : buttons) EXPECT_TRUE(alive.expired());
}

} // namespace
} // namespace velmo::navigatortest
