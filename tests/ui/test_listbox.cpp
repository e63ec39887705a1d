// List boxes: a click or an arrow key selects a row and raises OnClick, code does not; sorted lists add in
// order; rows are ItemHeight high unless the font needs more.
#include "platform/core/ansi.h"
#include "platform/ui/forms.h"
#include "platform/ui/listbox.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Each test gets a list of five rows, 0 to 4, and clicks_ collects the selected row at each
// OnClick. Tests that need real clicks or keys show the form first.
class ListBox : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        list_ = new TListBox(form_.get());
        list_->SetParent(form_.get());
        list_->SetBounds(10, 10, 150, 150);
        TStringList items{"學號", "姓名", "科系", "年級", "電話"};
        list_->SetItems(items);
        list_->OnClick = [this](TObject*) { clicks_.push_back(list_->ItemIndex()); };
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // Clicks the middle of a row as ItemRect reports it, so the tests don't depend on the row
    // height.
    void ClickRow(int index) {
        const TRect r = list_->ItemRect(index);
        uitest::ClickMouse(*list_, r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    }

    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TForm> form_;
    TListBox* list_ = nullptr;
    std::vector<int> clicks_;
};

TEST_F(ListBox, AClickOrAnArrowKeySelectsARowAndRaisesOnClick) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // Filling the list selects nothing.
    EXPECT_EQ(list_->ItemIndex(), -1);
    ClickRow(2);
    EXPECT_EQ(list_->ItemIndex(), 2);
    EXPECT_EQ(list_->Items()->Get(list_->ItemIndex()), "科系");
    EXPECT_TRUE(list_->Focused());
    ClickRow(4);
    uitest::PressKey(*list_, VK_UP);
    uitest::PressKey(*list_, VK_HOME);
    uitest::PressKey(*list_, VK_HOME);
    // Up moves from 4 to 3 and the first Home from 3 to 0. The second Home finds row 0 already
    // selected and adds no entry.
    EXPECT_EQ(clicks_, (std::vector<int>{2, 4, 3, 0})) << "a key that leaves the selection raises nothing";
}

TEST_F(ListBox, ClickingTheSelectedRowAgainRaisesOnClickOnce) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    ClickRow(2);
    ClickRow(2);
    list_->SetItemIndex(4);
    ClickRow(4);
    EXPECT_EQ(list_->ItemIndex(), 4);
    // A click raises OnClick even when its row is already selected, unlike a key that changes
    // nothing. SetItemIndex(4) adds no entry, so the single 4 comes from the click after it.
    EXPECT_EQ(clicks_, (std::vector<int>{2, 2, 4}));
}

TEST_F(ListBox, ExchangeSwapsTwoRowsAndTheirObjects) {
    TStringList first;
    TStringList second;
    // The list keeps only the address, so any two objects will do as markers to tell the rows
    // apart.
    list_->Items()->PutObject(1, &first);
    list_->Items()->PutObject(3, &second);
    list_->SetItemIndex(1);
    list_->Items()->Exchange(1, 3);
    EXPECT_EQ(list_->Items()->Text(), "學號\n年級\n科系\n姓名\n電話\n");
    EXPECT_EQ(list_->Items()->GetObject(1), &second);
    EXPECT_EQ(list_->Items()->GetObject(3), &first);
    // The selection is tied to the position and not to the item: index 1 now shows what was in row
    // 3.
    EXPECT_EQ(list_->ItemIndex(), 1) << "the selection stays on its row";
    list_->SetItemIndex(3);
    EXPECT_EQ(list_->Items()->Get(list_->ItemIndex()), "姓名");
    EXPECT_TRUE(clicks_.empty());
}

TEST_F(ListBox, CodeSelectsWithoutOnClick) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    list_->SetItemIndex(1);
    EXPECT_EQ(list_->ItemIndex(), 1);
    // Unlike Exchange, an insert above the selection shifts it: the item selected at 1 is now at
    // 2.
    list_->Items()->Insert(0, "序號");
    EXPECT_EQ(list_->ItemIndex(), 2) << "the selected row moved down";
    list_->Items()->Delete(2);
    EXPECT_EQ(list_->ItemIndex(), -1) << "deleting the selected row leaves none selected";
    // The list has five rows again after one insert and one delete, so 9 is out of range and
    // leaves nothing selected.
    list_->SetItemIndex(9);
    EXPECT_EQ(list_->ItemIndex(), -1);
    EXPECT_TRUE(clicks_.empty());
}

TEST_F(ListBox, ASortedListAddsInOrder) {
    TStringList items{"pear", "Apple", "fig"};
    list_->SetItems(items);
    // Turning sorting on also reorders the rows that are already there.
    list_->SetSorted(true);
    EXPECT_EQ(list_->Items()->Text(), "Apple\nfig\npear\n");
    list_->Items()->Add("banana");
    list_->Items()->Add("Zucchini");
    // The order ignores case: by character code "Zucchini" would come before "banana". IndexOf
    // ignores case as well and finds "FIG" at 2.
    EXPECT_EQ(list_->Items()->Text(), "Apple\nbanana\nfig\npear\nZucchini\n");
    EXPECT_EQ(list_->Items()->IndexOf("FIG"), 2);
}

TEST_F(ListBox, ItemsCarryTheirObjects) {
    TStringList owner;
    list_->Items()->AddObject("with object", &owner);
    // The five rows of the fixture take 0 to 4, so the new one is 5. Rows added without an object
    // give null.
    EXPECT_EQ(list_->Items()->GetObject(5), &owner);
    EXPECT_EQ(list_->Items()->GetObject(0), nullptr);
}

// fontDecides is stated by the case and not worked out, so a case must choose an ItemHeight
// clearly below or above the height of the font's text.
struct TRowHeightCase {
    const char* name;
    Integer itemHeight;
    bool fontDecides; // the font's text is taller than ItemHeight
};

void PrintTo(const TRowHeightCase& c, std::ostream* os) {
    *os << c.name;
}

class ListBoxRows : public ListBox, public ::testing::WithParamInterface<TRowHeightCase> {};

TEST_P(ListBoxRows, RowsAreItemHeightHighUnlessTheFontNeedsMore) {
    const TRowHeightCase& c = GetParam();
    list_->SetItemHeight(c.itemHeight);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    TCanvas canvas;
    canvas.Font()->Assign(list_->Font());
    // Measured with the list's own font, so the expected height follows the font in use.
    const int textHeight = canvas.TextHeight(WideString(u"學"));
    const int expected = c.fontDecides ? textHeight : c.itemHeight;
    EXPECT_EQ(list_->ItemRect(0).Height(), expected);
    // Three rows down is exactly three heights, so there are no gaps: 3 * 26 = 78 in the taller
    // case.
    EXPECT_EQ(list_->ItemRect(3).Top - list_->ItemRect(0).Top, 3 * expected);
    // A click in the middle of a row picks that row.
    const TRect r = list_->ItemRect(3);
    EXPECT_EQ(list_->ItemAtPos(Point(r.Left + 5, r.Top + r.Height() / 2), true), 3);
    // The rows must end above y = 149 for this to be empty space; five rows of 26 end after 130
    // pixels. A point below the last row gives -1.
    EXPECT_EQ(list_->ItemAtPos(Point(5, 149), true), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListBoxRows,
                         ::testing::Values(TRowHeightCase{"ClassicDefault", 13, true},
                                           TRowHeightCase{"Taller", 26, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmo
