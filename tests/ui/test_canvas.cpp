// Canvas geometry on real pixels: rectangles cover exactly their pixels, lines leave out their end point,
// text is placed by its top-left, and CJK text has the width of its characters.
#include "platform/core/ansi.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "tests/ui/uitest.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmo {
namespace {

using uitest::UiTest;

// A control that paints whatever the test asks.
class TPaintProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Called on each paint with the control's own canvas. While it is empty, nothing is painted.
    std::function<void(TCanvas&)> painter;

protected:
    void Paint() override {
        if (painter) painter(*Canvas());
    }
};

// The smallest rectangle holding every pixel of `bitmap` that differs from `background`.
TRect Ink(const TBitmap& bitmap, TColor background) {
    // Starts inside out, so the first differing pixel sets all sides. A picture with no ink keeps
    // these values, and callers must test for that before they trust the sides.
    TRect ink{bitmap.Width(), bitmap.Height(), 0, 0};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.Pixel(x, y) != background) {
                ink.Left = std::min(ink.Left, x);
                ink.Top = std::min(ink.Top, y);
                // One past the pixel, so the result compares directly with the rectangles given to
                // the drawing calls: a last inked column of 11 gives a right side of 12.
                ink.Right = std::max(ink.Right, x + 1);
                ink.Bottom = std::max(ink.Bottom, y + 1);
            }
    return ink;
}

// The two places a canvas can draw to. The tests of the Canvas fixture run on both and must find
// the same pixels.
enum class TSurface { Bitmap, Control };

void PrintTo(TSurface surface, std::ostream* os) {
    *os << (surface == TSurface::Bitmap ? "Bitmap" : "Control");
}

class Canvas : public UiTest, public ::testing::WithParamInterface<TSurface> {
protected:
    void TearDown() override {
        // For the bitmap surface there is no form, and resetting the empty pointer does nothing.
        form_.reset();
        UiTest::TearDown();
    }

    // Draws with `draw` on a 40 x 30 white surface of the kind under test and answers its pixels.
    std::unique_ptr<TBitmap> Draw(const std::function<void(TCanvas&)>& draw) {
        if (GetParam() == TSurface::Bitmap) {
            auto bitmap = std::make_unique<TBitmap>(40, 30);
            draw(*bitmap->Canvas());
            return bitmap;
        }
        // Assigning a new form frees that of an earlier call. It is kept in the fixture and
        // released in TearDown.
        form_ = std::make_unique<TForm>(nullptr);
        auto* probe = new TPaintProbe(form_.get());
        probe->SetParent(form_.get());
        probe->SetBounds(0, 0, 40, 30);
        // Holds a copy of draw, but whatever draw captured by reference still belongs to the test.
        // A draw that appends to a list, as in the font measuring test, also needs to run exactly
        // once per call.
        probe->painter = [draw](TCanvas& canvas) {
            // Paints the ground white and sets black text, so the tests can assume the same start
            // as on a fresh bitmap, whatever colours the control would have of its own.
            canvas.Brush()->SetColor(clWhite);
            canvas.FillRect(Rect(0, 0, 40, 30));
            canvas.Brush()->SetColor(clWhite);
            canvas.Font()->SetColor(clBlack);
            draw(canvas);
        };
        return uitest::Grab(*probe);
    }

    std::unique_ptr<TForm> form_;
};

// Right and bottom are exclusive: the outline runs over columns 2 to 11 and rows 3 to 8, and the
// fill over columns 3 to 10 and rows 4 to 7.
TEST_P(Canvas, RectangleOutlinesAndFillsExactlyTheGivenPixels) {
    auto pixels = Draw([](TCanvas& c) {
        c.Pen()->SetColor(clBlack);
        c.Brush()->SetColor(clRed);
        c.Rectangle(2, 3, 12, 9);
    });
    EXPECT_EQ(Ink(*pixels, clWhite), Rect(2, 3, 12, 9));
    EXPECT_EQ(pixels->Pixel(2, 3), clBlack);
    EXPECT_EQ(pixels->Pixel(11, 8), clBlack);
    EXPECT_EQ(pixels->Pixel(11, 3), clBlack);
    EXPECT_EQ(pixels->Pixel(3, 4), clRed);
    EXPECT_EQ(pixels->Pixel(10, 7), clRed);
}

// The fill covers columns 5 to 8 and rows 5 to 6. The frame is one pixel wide, drawn in the
// brush's colour rather than the pen's, and leaves its inside, from (21, 11), untouched.
TEST_P(Canvas, FillRectAndFrameRectCoverTheirRectangle) {
    auto pixels = Draw([](TCanvas& c) {
        c.Brush()->SetColor(clBlue);
        c.FillRect(Rect(5, 5, 9, 7));
        c.Brush()->SetColor(clLime);
        c.FrameRect(Rect(20, 10, 30, 20));
    });
    EXPECT_EQ(pixels->Pixel(5, 5), clBlue);
    EXPECT_EQ(pixels->Pixel(8, 6), clBlue);
    EXPECT_EQ(pixels->Pixel(9, 6), clWhite);
    EXPECT_EQ(pixels->Pixel(8, 7), clWhite);
    EXPECT_EQ(pixels->Pixel(29, 19), clLime);
    EXPECT_EQ(pixels->Pixel(20, 10), clLime);
    EXPECT_EQ(pixels->Pixel(21, 11), clWhite);
    EXPECT_EQ(pixels->Pixel(30, 19), clWhite);
}

// The first line inks columns 3 to 9 and leaves the pen at (10, 4). The second starts there and
// inks rows 4 to 11, so the corner is filled while (10, 12) stays white.
TEST_P(Canvas, LineToLeavesOutItsEndPoint) {
    auto pixels = Draw([](TCanvas& c) {
        c.Pen()->SetColor(clBlack);
        c.MoveTo(3, 4);
        c.LineTo(10, 4);
        c.LineTo(10, 12);
    });
    EXPECT_EQ(Ink(*pixels, clWhite), Rect(3, 4, 11, 12));
    EXPECT_EQ(pixels->Pixel(3, 4), clBlack);
    EXPECT_EQ(pixels->Pixel(9, 4), clBlack);
    EXPECT_EQ(pixels->Pixel(10, 4), clBlack); // drawn by the second line
    EXPECT_EQ(pixels->Pixel(11, 4), clWhite);
    EXPECT_EQ(pixels->Pixel(10, 11), clBlack);
    EXPECT_EQ(pixels->Pixel(10, 12), clWhite);
}

TEST_P(Canvas, TextOutPlacesTheTopLeftOfTheText) {
    int height = 0;
    int width = 0;
    auto pixels = Draw([&](TCanvas& c) {
        c.Font()->SetName(kFixedCjkFontName);
        c.Font()->SetHeight(-16);
        // Without a background the ink is that of the glyphs alone.
        c.Brush()->SetStyle(bsClear);
        // Measured on the canvas that draws, after its font is set, so the limits below belong to
        // the text actually drawn.
        height = c.TextHeight(String("Hg"));
        width = c.TextWidth(String("Hg"));
        c.TextOut(6, 4, String("Hg"));
    });
    const TRect ink = Ink(*pixels, clWhite);
    // An empty result would have a left of 40 and a right of 0 and so would pass the next four
    // checks.
    ASSERT_FALSE(ink.IsEmpty());
    // Inside the text cell whose top-left is (6, 4), reaching into its upper half.
    EXPECT_GE(ink.Left, 6);
    EXPECT_GE(ink.Top, 4);
    EXPECT_LE(ink.Right, 6 + width);
    EXPECT_LE(ink.Bottom, 4 + height);
    EXPECT_LT(ink.Top, 4 + height / 3);
}

// The brush must paint the whole text cell, including the parts no glyph touches. Two Latin
// letters of half an em at a 12 pixel em are 12 wide, so the cell runs from 2 to 14; its height
// comes from the font.
TEST_P(Canvas, OpaqueTextFillsItsCellWithTheBrush) {
    int height = 0;
    auto pixels = Draw([&](TCanvas& c) {
        c.Font()->SetName(kFixedCjkFontName);
        c.Font()->SetHeight(-12);
        c.Brush()->SetColor(clYellow);
        height = c.TextHeight(String("ab"));
        c.TextOut(2, 2, String("ab"));
    });
    EXPECT_EQ(Ink(*pixels, clWhite), Rect(2, 2, 14, 2 + height));
}

// A negative height gives the em size in pixels: four characters of 10 make 40, the full width of
// the surface, and Latin letters take half an em each, so two make 10.
TEST_P(Canvas, CjkTextIsOneEmPerCharacterInTheFixedFont) {
    int cjkWidth = 0;
    int latinWidth = 0;
    auto pixels = Draw([&](TCanvas& c) {
        c.Font()->SetName(kFixedCjkFontName);
        c.Font()->SetHeight(-10);
        c.Brush()->SetStyle(bsClear);
        cjkWidth = c.TextWidth(WideString(u"學生資料"));
        latinWidth = c.TextWidth(WideString(u"ab"));
        c.TextOut(0, 0, WideString(u"學生資料"));
    });
    EXPECT_EQ(cjkWidth, 40);
    EXPECT_EQ(latinWidth, 10);
    const TRect ink = Ink(*pixels, clWhite);
    // Glyphs drawn, not boxes of a missing font: ink across most of the four cells.
    EXPECT_LE(ink.Right, 40);
    EXPECT_GE(ink.Width(), 30);
}

// Measures twice with one font, then after a new height and after Assign, so a measurement
// remembered from an earlier font would show up. The widths equal the em size, as "ab" is two
// halves of it: 10, 10, 20 and 16.
TEST_P(Canvas, MeasuresFollowEveryChangeOfTheFont) {
    std::vector<int> widths;
    std::vector<int> heights;
    TFont other;
    other.SetName(kFixedCjkFontName);
    other.SetHeight(-16);
    Draw([&](TCanvas& c) {
        auto measure = [&] {
            widths.push_back(c.TextWidth(WideString(u"ab")));
            heights.push_back(c.TextHeight(WideString(u"ab")));
        };
        c.Font()->SetName(kFixedCjkFontName);
        c.Font()->SetHeight(-10);
        measure();
        measure();
        c.Font()->SetHeight(-20);
        measure();
        // Replaces the whole font at once instead of setting one property; the change must reach
        // the measurements in the same way.
        c.Font()->Assign(&other);
        measure();
        c.TextOut(0, 0, WideString(u"ab"));
        // Writing text moves the pen to the end of it: 0 + 16.
        EXPECT_EQ(c.PenPos().X, 16);
    });
    EXPECT_EQ(widths, (std::vector<int>{10, 10, 20, 16}));
    // Line heights depend on the installed font, so only their order is checked: em 10 below em 16
    // below em 20.
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[3]);
    EXPECT_LT(heights[3], heights[2]);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, Canvas, ::testing::Values(TSurface::Bitmap, TSurface::Control),
                         [](const auto& info) {
                             // GoogleTest appends this name to the test's name, so it must be
                             // unique and made of letters, digits or underscores.
                             return info.param == TSurface::Bitmap ? "Bitmap" : "Control";
                         });

struct TFontSizeCase {
    Integer size;
    Integer height;
};

void PrintTo(const TFontSizeCase& c, std::ostream* os) {
    *os << c.size << " points, height " << c.height;
}

class FontSize : public ::testing::TestWithParam<TFontSizeCase> {};

// The size is read back after it was turned into a whole number of pixels, so the way back must
// round to the same point size: 13 pixels are 9.75 points and must read as 10.
TEST_P(FontSize, SizeInPointsAndHeightInPixelsFollowEachOther) {
    TFont font;
    font.SetSize(GetParam().size);
    EXPECT_EQ(font.Height(), GetParam().height);
    EXPECT_EQ(font.Size(), GetParam().size);
}

// A negative height names the em size, a positive one the full cell from ascent to descent, so the
// em has to come out smaller than the number given.
TEST(FontHeight, APositiveHeightIsTheCellHeight) {
    TFont font;
    font.SetName(kFixedCjkFontName);
    font.SetHeight(20);
    // The em size whose ascent plus descent is 20 pixels: smaller than 20.
    EXPECT_GT(font.PixelSize(), 10);
    EXPECT_LT(font.PixelSize(), 20);
    // This canvas has no bitmap or control behind it; measuring text must work without one.
    TCanvas canvas;
    canvas.Font()->Assign(&font);
    // Allows one pixel, since ascent plus descent need not hit 20 exactly.
    EXPECT_NEAR(canvas.TextHeight(WideString(u"ab")), 20, 1);
}

// The pairs fit 96 pixels to the inch and 72 points to the inch: 10 points are 13.33 pixels,
// rounded to 13, and 8 points are 10.67, rounded to 11.
INSTANTIATE_TEST_SUITE_P(Cases, FontSize,
                         ::testing::Values(TFontSizeCase{8, -11}, TFontSizeCase{9, -12},
                                           TFontSizeCase{10, -13}, TFontSizeCase{12, -16}),
                         [](const auto& info) { return "Points" + std::to_string(info.param.size); });

using Bitmap = UiTest;

// Saves and reloads the picture in two file formats, then through its data bytes. The fill covers
// pixels 1 and 2 both ways, so (2, 2) is its last pixel and (0, 0) lies outside it.
TEST_F(Bitmap, FilesAndDataKeepThePixels) {
    TBitmap bitmap(6, 4);
    bitmap.Canvas()->Brush()->SetColor(RGBColor(10, 200, 30));
    bitmap.Canvas()->FillRect(Rect(1, 1, 3, 3));
    const auto dir = std::filesystem::path(VELMO_UI_TEST_OUTPUT_DIR);
    for (const char* name : {"bitmap.png", "bitmap.bmp"}) {
        SCOPED_TRACE(name);
        const String file = (dir / name).string();
        bitmap.SaveToFile(file);
        TBitmap loaded;
        loaded.LoadFromFile(file);
        EXPECT_EQ(loaded.Width(), 6);
        EXPECT_EQ(loaded.Height(), 4);
        EXPECT_EQ(loaded.Pixel(2, 2), RGBColor(10, 200, 30));
        EXPECT_EQ(loaded.Pixel(0, 0), clWhite);
    }
    TBitmap copy;
    copy.SetData(bitmap.Data());
    EXPECT_EQ(copy.Pixel(1, 1), RGBColor(10, 200, 30));
    // Bytes that are no image and a file that does not exist are both reported by an exception.
    EXPECT_THROW(copy.SetData(TBytes{1, 2, 3}), EInvalidGraphic);
    EXPECT_THROW(copy.LoadFromFile((dir / "missing.png").string()), EInvalidGraphic);
}

// A width alone is remembered although the bitmap still counts as empty; the picture comes into
// being, white, once the height is given too.
TEST_F(Bitmap, WidthThenHeightOfAnEmptyBitmapGivesAWhitePictureOfBoth) {
    TBitmap bitmap;
    bitmap.SetWidth(5);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.Pixel(4, 2), clWhite);
    TBitmap copy;
    copy.Assign(&bitmap);
    EXPECT_EQ(copy.Pixel(4, 2), clWhite);
    // No data at all is valid input and clears the picture to 0 x 0, unlike the malformed bytes in
    // the test above, which throw.
    bitmap.SetData({});
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

} // namespace
} // namespace velmo
