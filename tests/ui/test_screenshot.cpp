// A small form drawn headless and written to a PNG in the build directory, to be looked at: a panel with
// bevels, painted cells with CJK text, a label and an edit.
#include "platform/core/ansi.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Cells as the record grid paints them: a header row and two records.
class TCellsProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override {
        TCanvas& c = *Canvas();
        const std::vector<std::vector<WideString>> rows{
            {u"學號", u"姓名", u"科系"}, {u"A001", u"王小明", u"資訊工程"}, {u"A002", u"陳美玲", u"電機"}};
        const int widths[] = {50, 70, 90};
        int y = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            int x = 0;
            for (std::size_t col = 0; col < rows[r].size(); ++col) {
                c.Pen()->SetColor(clGray);
                c.Brush()->SetColor(r == 0 ? clBtnFace : (r == 1 ? clWindow : clCream));
                c.Rectangle(x, y, x + widths[col] + 1, y + 23);
                c.Brush()->SetStyle(bsClear);
                c.Font()->SetColor(r == 0 ? clNavy : clWindowText);
                c.TextOut(x + 4, y + 4, rows[r][col]);
                c.Brush()->SetStyle(bsSolid);
                x += widths[col];
            }
            y += 22;
        }
    }
};

using Screenshot = UiTest;

TEST_F(Screenshot, SmallFormWithBevelsCellsAndCjkTextIsWrittenToAPng) {
    TAnsiCodePageScope codePage("UTF-8");
    TForm form(nullptr);
    form.SetCaption("學生資料");
    form.SetClientWidth(260);
    form.SetClientHeight(170);

    auto* title = new TPanel(&form);
    title->SetParent(&form);
    title->SetAlign(alTop);
    title->SetHeight(32);
    title->SetBevelOuter(bvRaised);
    title->SetBevelInner(bvLowered);
    title->SetBevelWidth(2);
    title->SetCaption("學生資料表");
    title->Font()->SetStyle({fsBold});

    auto* cells = new TCellsProbe(&form);
    cells->SetParent(&form);
    cells->SetBounds(14, 44, 212, 68);

    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetBounds(14, 126, 0, 0);
    label->SetCaption("姓名：");

    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(70, 122, 150, 26);
    edit->SetWideText(u"王小明");

    ASSERT_TRUE(uitest::ShowAndActivate(form));
    const std::string file = std::string(VELMO_UI_TEST_OUTPUT_DIR) + "/ui_screenshot.png";
    std::filesystem::remove(file);
    uitest::SaveScreenshot(form, file);
    ASSERT_TRUE(std::filesystem::exists(file));

    TBitmap shot;
    shot.LoadFromFile(file);
    EXPECT_EQ(shot.Width(), 260);
    EXPECT_EQ(shot.Height(), 170);
    // The title panel's outer bevel, and the cells' grid lines.
    EXPECT_EQ(shot.Pixel(0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(shot.Pixel(259, 31), ColorToRGB(clBtnShadow));
    EXPECT_EQ(shot.Pixel(14, 44), clGray);
    EXPECT_EQ(shot.Pixel(14 + 50, 60), clGray);
}

} // namespace
} // namespace velmo
