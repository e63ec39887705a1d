// Every control of the lists, groups, memos, buttons, up-downs, scroll bars, bevels, splitters and menus
// is registered for descriptions, and a small form holding them all is drawn headless and written to a
// PNG in the build directory, to be looked at.
#include "platform/core/ansi.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/groups.h"
#include "platform/ui/listbox.h"
#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmo {
namespace {

using uitest::UiTest;

class Gallery : public UiTest, public ::testing::WithParamInterface<const char*> {};

// The registration call is repeated for each class name, so it has to bear being made more than
// once in a process. The component is created without an owner, which leaves it to the unique_ptr
// to free. Comparing ClassName catches a name registered for the wrong class.
TEST_P(Gallery, TheClassIsRegisteredForDescriptions) {
    RegisterStandardClasses();
    const TClassInfo* cls = FindClass(GetParam());
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<TComponent> made(cls->CreateComponent(nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), GetParam());
}

// The class names double as test names, which works because they are plain identifiers without
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Classes, Gallery,
                         ::testing::Values("TComboBox", "TListBox", "TGroupBox", "TRadioGroup", "TMemo", "TBitBtn",
                                           "TSpeedButton", "TUpDown", "TScrollBar", "TBevel", "TSplitter",
                                           "TPopupMenu", "TMenuItem"),
                         [](const auto& info) { return std::string(info.param); });

// A glyph as the suite's buttons carry them: a check mark (normal) and a grey one (disabled) on a
// transparent fuchsia ground.
void PaintCheckGlyph(TBitmap& glyph, TColor mark) {
    // Two images of 16 by 16 lie side by side, so whoever uses the glyph has to set NumGlyphs to 2
    // or both marks would be drawn as one picture.
    glyph.SetSize(32, 16);
    TCanvas& c = *glyph.Canvas();
    c.Brush()->SetColor(clFuchsia);
    c.FillRect(Rect(0, 0, 32, 16));
    for (int image = 0; image < 2; ++image) {
        c.Pen()->SetColor(image == 0 ? mark : clGray);
        c.Pen()->SetWidth(2);
        // The second image starts at x 16, so its mark runs from (18, 8) through (22, 12) to (30,
        // 3) and stays inside the 32 pixel width.
        const int x = image * 16;
        c.MoveTo(x + 2, 8);
        c.LineTo(x + 6, 12);
        c.LineTo(x + 14, 3);
    }
}

using Screenshot = UiTest;

// The form lives on the stack and owns the controls created below, so none of them is deleted by
// hand. Most positions serve the picture only; the ones that the checks at the end rely on are the
// tool bar's height, the bevel line, the edit and the client size.
TEST_F(Screenshot, AFormWithEveryListGroupAndButtonControlIsWrittenToAPng) {
    TAnsiCodePageScope codePage("UTF-8");
    TForm form(nullptr);
    form.SetCaption("控制項");
    // The saved picture is expected to have exactly this client size, so a change here has to be
    // made in the checks below too.
    form.SetClientWidth(460);
    form.SetClientHeight(330);

    auto* bar = new TPanel(&form);
    bar->SetParent(&form);
    bar->SetAlign(alTop);
    bar->SetHeight(30);
    bar->SetBevelOuter(bvNone);
    for (int i = 0; i < 3; ++i) {
        auto* b = new TSpeedButton(&form);
        b->SetParent(bar);
        // The buttons start at x 4, 30 and 56; each is 24 wide, which leaves 2 pixels between
        // them.
        b->SetBounds(4 + 26 * i, 4, 24, 22);
        b->SetFlat(i != 0);
        // A shared group that is not 0 lets a button stay down, with one down at a time, and the
        // middle one is pressed below.
        b->SetGroupIndex(1);
        PaintCheckGlyph(*b->Glyph(), i == 1 ? clBlue : clGreen);
        b->SetNumGlyphs(2);
        if (i == 1) b->SetDown(true);
    }
    auto* line = new TBevel(&form);
    line->SetParent(&form);
    line->SetAlign(alTop);
    // Controls aligned to the same edge are ordered by position, so a top of 30 puts the line
    // under the bar, which is 30 high. It fills the pixel rows 30 and 31.
    line->SetTop(30);
    line->SetHeight(2);
    line->SetShape(bsTopLine);

    auto* left = new TGroupBox(&form);
    left->SetParent(&form);
    left->SetAlign(alLeft);
    left->SetWidth(170);
    left->SetCaption("基本資料");
    auto* combo = new TComboBox(&form);
    combo->SetParent(left);
    combo->SetBounds(8, 24, 154, 26);
    TStringList names{"王小明", "陳美玲", "李大同"};
    combo->SetItems(names);
    combo->SetItemIndex(0);
    auto* list = new TListBox(&form);
    list->SetParent(left);
    list->SetBounds(8, 58, 154, 110);
    TStringList fields{"學號", "姓名", "科系", "年級", "電話", "地址"};
    list->SetItems(fields);
    list->SetItemIndex(2);
    auto* edit = new TEdit(&form);
    edit->SetParent(left);
    edit->SetBounds(8, 176, 90, 24);
    // Given neither a parent nor bounds here: associating it with the edit places it against the
    // edit's right side and puts its position, 3, into the edit as text.
    auto* upDown = new TUpDown(&form);
    upDown->SetMax(12);
    upDown->SetPosition(3);
    upDown->SetAssociate(edit);
    auto* horizontal = new TScrollBar(&form);
    horizontal->SetParent(left);
    horizontal->SetBounds(8, 210, 154, 17);
    horizontal->SetPageSize(20);
    horizontal->SetPosition(30);

    auto* splitter = new TSplitter(&form);
    splitter->SetParent(&form);
    // One pixel past the group box, which is 170 wide, so the splitter is laid out to the right of
    // the box and not before it.
    splitter->SetLeft(171);
    splitter->SetBeveled(true);

    auto* right = new TPanel(&form);
    right->SetParent(&form);
    // Takes the space left over by the bar, the line, the group box and the splitter; the controls
    // inside are placed relative to this panel.
    right->SetAlign(alClient);
    right->SetBevelOuter(bvNone);
    auto* radio = new TRadioGroup(&form);
    radio->SetParent(right);
    radio->SetBounds(8, 4, 250, 76);
    radio->SetCaption("科系");
    radio->SetColumns(2);
    TStringList depts{"資訊工程", "電機", "機械", "化工"};
    radio->SetItems(depts);
    radio->SetItemIndex(1);
    auto* memo = new TMemo(&form);
    memo->SetParent(right);
    memo->SetBounds(8, 88, 230, 110);
    memo->SetScrollBars(ssVertical);
    memo->SetText("備註：\n王小明，資訊工程系三年級。\nNotes wrap at the memo's width when they are long.");
    auto* vertical = new TScrollBar(&form);
    vertical->SetParent(right);
    vertical->SetKind(sbVertical);
    vertical->SetBounds(246, 88, 17, 110);
    vertical->SetPageSize(30);
    auto* ok = new TBitBtn(&form);
    ok->SetParent(right);
    ok->SetBounds(8, 210, 100, 30);
    ok->SetCaption("確定");
    PaintCheckGlyph(*ok->Glyph(), clGreen);
    ok->SetNumGlyphs(2);
    auto* off = new TBitBtn(&form);
    off->SetParent(right);
    off->SetBounds(116, 210, 100, 30);
    off->SetCaption("停用");
    off->SetLayout(blGlyphRight);
    PaintCheckGlyph(*off->Glyph(), clGreen);
    off->SetNumGlyphs(2);
    // Disabled so that the picture also shows the second, grey image of a glyph.
    off->SetEnabled(false);
    auto* box = new TBevel(&form);
    box->SetParent(right);
    box->SetBounds(8, 250, 255, 40);
    box->SetShape(bsFrame);

    ASSERT_TRUE(uitest::ShowAndActivate(form));
    const std::string file = std::string(VELMO_UI_TEST_OUTPUT_DIR) + "/ui_controls.png";
    // A picture from an earlier run would satisfy the check for existence, so it is removed first.
    // When there is none, remove returns false without throwing.
    std::filesystem::remove(file);
    uitest::SaveScreenshot(form, file);
    ASSERT_TRUE(std::filesystem::exists(file));

    TBitmap shot;
    shot.LoadFromFile(file);
    EXPECT_EQ(shot.Width(), 460);
    EXPECT_EQ(shot.Height(), 330);
    // The bevel line under the tool bar, and the up-down beside its edit.
    EXPECT_EQ(shot.Pixel(300, 30), ColorToRGB(clBtnShadow));
    EXPECT_EQ(shot.Pixel(300, 31), ColorToRGB(clBtnHighlight));
    // The edit starts at 8 and is 90 wide, so the up-down begins at 98.
    EXPECT_EQ(upDown->Left(), edit->Left() + edit->Width());
    EXPECT_EQ(edit->Text(), "3");
}

} // namespace
} // namespace velmo
