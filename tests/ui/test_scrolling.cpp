// A scrolling control: ScrollInView scrolls as little as needed, aligned children stay put, the ranges and
// the bars follow the contents, the bars' widgets scroll, descriptions keep the settings.
#include "platform/streaming/formstream.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/scrolling.h"
#include "tests/ui/uitest.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmo {
namespace {

using uitest::UiTest;

// Places panels of known size in a 100 x 60 scrolling box and checks how ranges, bars, positions
// and child coordinates depend on one another. The contents' edges set the ranges; a range beyond
// the client area shows a bar, which takes room from the client area; a position shifts what the
// children's Left and Top read. Expected values use the style's bar thickness instead of a fixed
// number. Only the test of the bars' widgets shows the form; the others work on a form that was
// never shown.
class Scrolling : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        box_ = new TScrollingWinControl(form_.get());
        box_->SetParent(form_.get());
        box_->SetBounds(0, 0, 100, 60);
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // The alignment is set before the bounds, so the parent's layout has the last word for an
    // aligned child: an alRight child given (0, 0, 16, 0) in the 100 x 60 box reads (84, 0, 16,
    // 60).
    TPanel* Child(TWinControl* parent, int left, int top, int width, int height, TAlign align = alNone) {
        auto* panel = new TPanel(form_.get());
        panel->SetParent(parent);
        panel->SetAlign(align);
        panel->SetBounds(left, top, width, height);
        return panel;
    }
    // The thickness of a shown bar.
    static int BarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

    std::unique_ptr<TForm> form_;
    TScrollingWinControl* box_ = nullptr;
};

TEST_F(Scrolling, ScrollInViewScrollsAsLittleAsNeededLeftAndTopEdgesFirst) {
    TPanel* origin = Child(box_, 0, 0, 30, 20);
    TPanel* right = Child(box_, 150, 10, 40, 20);
    TPanel* low = Child(box_, 150, 100, 30, 20);
    TPanel* wide = Child(box_, 40, 30, 200, 90);
    TPanel* inner = Child(wide, 120, 50, 20, 20);
    ASSERT_TRUE(box_->HorzScrollBar()->IsScrollBarVisible());
    ASSERT_TRUE(box_->VertScrollBar()->IsScrollBarVisible());
    const int clientWidth = box_->ClientWidth();
    const int clientHeight = box_->ClientHeight();
    ASSERT_EQ(clientWidth, 100 - BarExtent());

    struct TCase {
        const char* name;
        TControl* target;
        int horz;
        int vert;
    };
    // Each case starts from the position the one before it left, so the order matters. With a bar
    // 16 pixels thick the client area is 84 x 44: the right edge at 190 needs 106, and low, ending
    // at 180, is then already in view horizontally. The child's child ends at 180 and 100 in the
    // box's coordinates, which gives 96 and 56.
    const TCase cases[] = {
        {"right edge in", right, 190 - clientWidth, 0},
        {"already in: nothing moves", right, 190 - clientWidth, 0},
        {"bottom edge in, the horizontal position kept", low, 190 - clientWidth, 120 - clientHeight},
        {"back to the origin", origin, 0, 0},
        {"too wide and too high: left and top edges", wide, 40, 30},
        {"a child's child", inner, 40 + 120 + 20 - clientWidth, 30 + 50 + 20 - clientHeight},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        box_->ScrollInView(c.target);
        EXPECT_EQ(box_->HorzScrollBar()->Position(), c.horz);
        EXPECT_EQ(box_->VertScrollBar()->Position(), c.vert);
        // Children read where they are shown.
        EXPECT_EQ(right->Left(), 150 - c.horz);
        EXPECT_EQ(low->Top(), 100 - c.vert);
    }
    // The form is not inside the box, so the call must leave the position of the last case. The
    // index 5 has to follow if cases are added to the table.
    box_->ScrollInView(form_.get());
    EXPECT_EQ(box_->HorzScrollBar()->Position(), cases[5].horz);
}

TEST_F(Scrolling, AlignedChildrenStayPutWhileTheContentsScroll) {
    TPanel* bar = Child(box_, 0, 0, 16, 0, alRight);
    TPanel* cell = Child(box_, 10, 10, 40, 20);
    ASSERT_EQ(bar->BoundsRect(), Bounds(84, 0, 16, 60));
    // Shifts the children by the given amounts: (10, 10) becomes (3, 15). The aligned panel is
    // left out.
    box_->ScrollBy(-7, 5);
    EXPECT_EQ(cell->BoundsRect(), Bounds(3, 15, 40, 20));
    EXPECT_EQ(bar->BoundsRect(), Bounds(84, 0, 16, 60));
    // Scrolling by the bar's position moves the contents alike, and only them.
    Child(box_, 200, 0, 20, 20);
    // Position 30 is reachable only because of the child just added past the right edge. The
    // horizontal bar it brings up takes height from the client area, so the aligned panel now ends
    // at 60 - BarExtent().
    box_->HorzScrollBar()->SetPosition(30);
    EXPECT_EQ(cell->Left(), 3 - 30);
    EXPECT_EQ(bar->BoundsRect(), Bounds(84, 0, 16, 60 - BarExtent()));
}

TEST_F(Scrolling, RangesAndBarsFollowTheContents) {
    TControlScrollBar* horz = box_->HorzScrollBar();
    TControlScrollBar* vert = box_->VertScrollBar();
    EXPECT_TRUE(box_->AutoScroll());
    TPanel* cell = Child(box_, 10, 5, 40, 20);
    // A range is the furthest edge of the contents: 10 + 40 = 50 across and 5 + 20 = 25 down. Both
    // fit in 100 x 60, so no bar shows.
    EXPECT_EQ(horz->Range(), 50);
    EXPECT_EQ(vert->Range(), 25);
    EXPECT_FALSE(horz->IsScrollBarVisible());
    EXPECT_EQ(box_->ClientWidth(), 100);
    EXPECT_EQ(box_->ClientHeight(), 60);

    cell->SetLeft(120);
    EXPECT_EQ(horz->Range(), 160);
    EXPECT_TRUE(horz->IsScrollBarVisible());
    EXPECT_FALSE(vert->IsScrollBarVisible());
    EXPECT_EQ(box_->ClientHeight(), 60 - BarExtent());
    horz->SetPosition(1000);
    // The position is limited to range minus client width, 160 - 100 = 60, and the cell at 120
    // then reads 60.
    EXPECT_EQ(horz->Position(), 60);
    EXPECT_EQ(cell->Left(), 60);

    // A range that shrinks takes the position back with it.
    cell->SetWidth(20);
    // The range counts from the cell's unscrolled place: 60 as shown plus position 60 is 120, and
    // the new width of 20 makes 140. The position drops to 140 - 100 = 40, so the cell reads 80.
    EXPECT_EQ(horz->Range(), 140);
    EXPECT_EQ(horz->Position(), 40);
    EXPECT_EQ(cell->Left(), 80);
    cell->Hide();
    // A hidden child does not count towards the range. With nothing left to scroll the position
    // returns to 0 and the cell reads its unscrolled 120 again.
    EXPECT_EQ(horz->Range(), 0);
    EXPECT_EQ(horz->Position(), 0);
    EXPECT_FALSE(horz->IsScrollBarVisible());
    EXPECT_EQ(cell->Left(), 120);
    cell->Show();

    // Room the aligned children take is no room for the contents.
    TPanel* side = Child(box_, 0, 0, 16, 0, alRight);
    // The cell ends at 90. The aligned panel leaves 100 - 16 = 84, so the bar is needed; once the
    // panel is hidden, 90 fits in 100.
    cell->SetBounds(50, 0, 40, 20);
    EXPECT_TRUE(horz->IsScrollBarVisible());
    side->Hide();
    EXPECT_FALSE(horz->IsScrollBarVisible());

    // Without AutoScroll the range is what it is set to; a bar that may not show does not.
    box_->SetAutoScroll(false);
    horz->SetRange(300);
    // Moving the cell would have changed the range under AutoScroll; here the 300 must survive it.
    cell->SetLeft(0);
    EXPECT_EQ(horz->Range(), 300);
    EXPECT_TRUE(horz->IsScrollBarVisible());
    horz->SetVisible(false);
    EXPECT_FALSE(horz->IsScrollBarVisible());
    EXPECT_EQ(box_->ClientHeight(), 60);
}

TEST_F(Scrolling, TheBarsWidgetsScrollTheContents) {
    TPanel* cell = Child(box_, 10, 10, 40, 100);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    QScrollBar* vertical = nullptr;
    // The box may have a bar widget for each direction, so the vertical one is picked by its
    // orientation.
    for (QScrollBar* q : WidgetOf(*box_)->findChildren<QScrollBar*>())
        if (q->orientation() == Qt::Vertical) vertical = q;
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->isVisible());
    // The cell ends at 110 and 60 pixels are visible, which leaves 50 to scroll. One single step
    // of 8 then takes the cell's Top from 10 to 2.
    EXPECT_EQ(vertical->maximum(), 50);
    EXPECT_EQ(vertical->singleStep(), 8);
    vertical->triggerAction(QScrollBar::SliderSingleStepAdd);
    EXPECT_EQ(box_->VertScrollBar()->Position(), 8);
    EXPECT_EQ(cell->Top(), 2);
    // The other direction: a position set in code has to reach the widget.
    box_->VertScrollBar()->SetPosition(50);
    EXPECT_EQ(vertical->value(), 50);
}

TEST_F(Scrolling, DescriptionsKeepTheSettings) {
    // The copy is searched by this name, so the box needs one before it is written.
    box_->SetName("Box");
    box_->SetAutoScroll(false);
    box_->HorzScrollBar()->SetRange(400);
    box_->VertScrollBar()->SetVisible(false);
    box_->VertScrollBar()->SetIncrement(5);
    const std::string description = WriteForm(*form_);
    TForm copy(nullptr);
    ReadForm(copy, description);
    auto* box = dynamic_cast<TScrollingWinControl*>(copy.FindComponent("Box"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->AutoScroll());
    EXPECT_EQ(box->HorzScrollBar()->Range(), 400);
    // With AutoScroll off, the bar shows in the copy because the restored range of 400 exceeds the
    // box's width.
    EXPECT_TRUE(box->HorzScrollBar()->IsScrollBarVisible());
    EXPECT_FALSE(box->VertScrollBar()->Visible());
    EXPECT_EQ(box->VertScrollBar()->Increment(), 5);
}

} // namespace
} // namespace velmo
