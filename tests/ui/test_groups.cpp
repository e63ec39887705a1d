// Group boxes and radio groups: a group box aligns its children inside its frame; a radio group lays its
// items out in columns and raises OnClick when the user chooses, not when code does.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/groups.h"
#include "platform/ui/peer_qt.h"
#include "tests/ui/uitest.h"

#include <QRadioButton>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Each test starts with a fresh 400 by 300 form. Controls are created with that form as owner and
// are not deleted by the tests, so they go when TearDown resets form_.
class Groups : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 400, 300);
    }
    void TearDown() override {
        // The form has to go before the base TearDown, which expects that no window is left.
        form_.reset();
        UiTest::TearDown();
    }

    // Captions and items below are narrow UTF-8 strings. As a member the scope is in force before
    // SetUp and outlasts the form, so each conversion in a test uses the same code page.
    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TForm> form_;
};

TEST_F(Groups, AGroupBoxAlignsItsChildrenInsideItsFrameBelowItsCaption) {
    auto* group = new TGroupBox(form_.get());
    group->SetParent(form_.get());
    group->SetBounds(10, 10, 200, 120);
    group->SetCaption("學生");
    auto* top = new TPanel(form_.get());
    // The alTop panel takes its 20 pixel strip first and the alClient panel gets what is left.
    top->SetParent(group);
    top->SetHeight(20);
    top->SetAlign(alTop);
    auto* rest = new TPanel(form_.get());
    rest->SetParent(group);
    rest->SetAlign(alClient);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));

    // The limit is measured with the group's own font rather than fixed in pixels, so the check
    // holds whatever font the machine supplies.
    TCanvas canvas;
    canvas.Font()->Assign(group->Font());
    const TRect t = top->BoundsRect();
    EXPECT_GE(t.Top, canvas.TextHeight(WideString(u"學")) / 2) << "below the caption's line";
    EXPECT_GT(t.Left, 0);
    EXPECT_LT(t.Right, 200);
    EXPECT_EQ(t.Height(), 20);
    const TRect r = rest->BoundsRect();
    // Bottom is exclusive, so equal values mean the panels touch: a top panel from 15 to 35 puts
    // the other at 35.
    EXPECT_EQ(r.Top, t.Bottom);
    EXPECT_EQ(r.Left, t.Left);
    EXPECT_EQ(r.Right, t.Right);
    EXPECT_LT(r.Bottom, 120);
    EXPECT_GT(r.Height(), 50);
}

// One layout with the place expected for each item. Both vectors need one entry per item, columnOf
// values must stay below columns and rowOf values below items, because the test uses them as
// indexes.
struct TColumnsCase {
    const char* name;
    int items;
    int columns;
    std::vector<int> columnOf; // by item
    std::vector<int> rowOf;
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures
// instead of raw bytes.
void PrintTo(const TColumnsCase& c, std::ostream* os) {
    *os << c.name;
}

class RadioColumns : public Groups, public ::testing::WithParamInterface<TColumnsCase> {};

TEST_P(RadioColumns, ItemsFillEachColumnTopToBottomAndAClickChoosesTheItem) {
    const TColumnsCase& c = GetParam();
    auto* group = new TRadioGroup(form_.get());
    group->SetParent(form_.get());
    group->SetBounds(10, 10, 360, 200);
    group->SetCaption("科系");
    group->SetColumns(c.columns);
    for (int i = 0; i < c.items; ++i)
        group->Items()->Add("選項" + std::to_string(i));
    std::vector<int> clicks;
    // The handler reads ItemIndex during the event, so the list also proves that the choice is
    // already updated when OnClick runs.
    group->OnClick = [&](TObject*) { clicks.push_back(group->ItemIndex()); };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));

    // buttons[i] is taken to be item i; the text check in the loop confirms that order.
    const QList<QRadioButton*> buttons = WidgetOf(*group)->findChildren<QRadioButton*>();
    ASSERT_EQ(static_cast<int>(buttons.size()), c.items);
    // -1 marks a column or row not met yet. The first button there sets the edge and later ones
    // must match it. There can't be more rows than items, so that size is enough.
    std::vector<int> xOfColumn(static_cast<std::size_t>(c.columns), -1);
    std::vector<int> yOfRow(static_cast<std::size_t>(c.items), -1);
    for (int i = 0; i < c.items; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const QRect g = buttons[i]->geometry();
        EXPECT_EQ(buttons[i]->text().toStdString(), "選項" + std::to_string(i));
        int& x = xOfColumn[static_cast<std::size_t>(c.columnOf[i])];
        int& y = yOfRow[static_cast<std::size_t>(c.rowOf[i])];
        if (x < 0) x = g.x();
        if (y < 0) y = g.y();
        EXPECT_EQ(g.x(), x) << "one left edge per column";
        EXPECT_EQ(g.y(), y) << "one top edge per row";
        EXPECT_LE(g.right(), 360);
        EXPECT_LE(g.bottom(), 200);
    }
    // Neighbouring columns must start more than a column's width less 10 pixels apart: 360 / 2 -
    // 10 = 170 for two columns, 110 for three. With one column the loop doesn't run.
    for (std::size_t i = 1; i < xOfColumn.size(); ++i)
        EXPECT_GT(xOfColumn[i], xOfColumn[i - 1] + 360 / c.columns - 10) << "columns of equal width";
    for (int i = 0; i < c.items; ++i) {
        const QRect g = buttons[i]->geometry();
        uitest::ClickMouse(*group, g.x() + 8, g.center().y());
        EXPECT_EQ(group->ItemIndex(), i);
    }
    // Each item is clicked once in order, so three items must give 0, 1, 2. An extra event from
    // the button that loses its check would show up here.
    std::vector<int> all;
    for (int i = 0; i < c.items; ++i)
        all.push_back(i);
    EXPECT_EQ(clicks, all);
}

// Five items in two columns need three rows, 5 / 2 rounded up. Items 0 to 2 fill the first column,
// and item 4 lands in column 4 / 3 = 1, row 4 % 3 = 1.
INSTANTIATE_TEST_SUITE_P(Cases, RadioColumns,
                         ::testing::Values(TColumnsCase{"OneColumn", 3, 1, {0, 0, 0}, {0, 1, 2}},
                                           TColumnsCase{"TwoColumns", 5, 2, {0, 0, 0, 1, 1}, {0, 1, 2, 0, 1}},
                                           TColumnsCase{"ThreeColumnsOfSix", 6, 3, {0, 0, 1, 1, 2, 2},
                                                        {0, 1, 0, 1, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Groups, ARadioGroupOneLineHighKeepsItsButtonsWholeInsideIt) {
    auto* group = new TRadioGroup(form_.get());
    group->SetParent(form_.get());
    group->SetBounds(10, 10, 173, 30);
    group->SetCaption("File Type");
    group->SetColumns(2);
    TStringList items{"Data File", "Schema File"};
    group->SetItems(items);
    group->SetItemIndex(0);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    for (QRadioButton* button : WidgetOf(*group)->findChildren<QRadioButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->height(), button->sizeHint().height()) << "not squeezed";
        EXPECT_GE(button->y(), 0);
        // QRect::bottom() is y + height - 1, so 29 is the last pixel row of a group 30 high.
        EXPECT_LE(button->geometry().bottom(), 29) << "inside the group";
    }
}

TEST_F(Groups, ARadioGroupRaisesOnClickForTheUserNotForCode) {
    auto* group = new TRadioGroup(form_.get());
    group->SetParent(form_.get());
    group->SetBounds(10, 10, 200, 120);
    TStringList items{"資訊", "電機", "機械"};
    group->SetItems(items);
    int clicks = 0;
    group->OnClick = [&](TObject*) { ++clicks; };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));

    // The handler is already attached, so a click raised by code would be counted.
    group->SetItemIndex(1);
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_EQ(clicks, 0);
    const QList<QRadioButton*> buttons = WidgetOf(*group)->findChildren<QRadioButton*>();
    EXPECT_TRUE(buttons[1]->isChecked());

    // Focusing the group focuses its chosen button; the arrow keys move the choice.
    group->SetFocus();
    EXPECT_TRUE(group->Focused());
    EXPECT_TRUE(buttons[1]->hasFocus());
    std::vector<Word> downs;
    group->OnKeyDown = [&](TObject*, Word& key, TShiftState) { downs.push_back(key); };
    // No target is named: the key goes to the focused radio button, yet the group's OnKeyDown must
    // see it.
    uitest::PressKeyInFocus(VK_DOWN);
    EXPECT_EQ(group->ItemIndex(), 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(downs, std::vector<Word>{VK_DOWN}) << "keys go through the group's pipeline";

    // -1 means no choice, a state the user can't reach by clicking exclusive radio buttons.
    group->SetItemIndex(-1);
    for (QRadioButton* b : buttons)
        EXPECT_FALSE(b->isChecked());
    // The pointers in buttons can't be relied on after an item is deleted, so the buttons are
    // looked up again.
    group->Items()->Delete(2);
    EXPECT_EQ(WidgetOf(*group)->findChildren<QRadioButton*>().size(), 2);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Groups, ADescriptionCreatesARadioGroupWithItsChoice) {
    // ItemIndex stands before Items, so when read in this order the index 2 comes before there is
    // an item 2. The choice must survive until the items arrive.
    const char* description = R"({ "class": "TForm", "name": "Options", "components": [
        { "class": "TGroupBox", "name": "Box", "properties": { "Left": 8, "Top": 8, "Width": 300, "Height": 180,
                                                                "Caption": "選擇" },
          "components": [
            { "class": "TRadioGroup", "name": "Dept",
              "properties": { "Align": "alClient", "ItemIndex": 2, "Columns": 2,
                              "Items": ["資訊", "電機", "機械"] } } ] } ] })";
    TForm form(nullptr);
    ReadForm(form, description);
    // The cast gives null both for a missing component and for one of another class, and the
    // assertion stops the test before either is used.
    auto* box = dynamic_cast<TGroupBox*>(form.FindComponent("Box"));
    auto* dept = dynamic_cast<TRadioGroup*>(form.FindComponent("Dept"));
    ASSERT_TRUE(box && dept);
    EXPECT_EQ(dept->Parent(), box);
    EXPECT_EQ(box->Caption(), "選擇");
    EXPECT_EQ(dept->ItemIndex(), 2);
    EXPECT_EQ(dept->Columns(), 2);
    EXPECT_TRUE(WidgetOf(*dept)->findChildren<QRadioButton*>()[2]->isChecked());
}

} // namespace
} // namespace velmo
