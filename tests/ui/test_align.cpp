// Alignment: the classic order, the client control taking what remains, and hidden controls taking no room.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "tests/ui/uitest.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Builds a fresh form for each test with a 200 x 100 host on it. Controls made with Add are
// aligned inside the host, so the expected numbers in the tests are relative to its top-left
// corner.
class Align : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        host_ = new TWinControl(form_.get());
        host_->SetParent(form_.get());
        // The host's size is repeated as plain numbers in the expected bounds and in edgeDistance;
        // changing it here means changing it there.
        host_->SetBounds(0, 0, 200, 100);
    }
    void TearDown() override {
        // The form goes before the base class tears down the UI environment. It is the owner given
        // to the host and the controls, so host_ must not be used after this.
        form_.reset();
        UiTest::TearDown();
    }

    // Bounds are set first and the alignment last: the given position is thus the one the control
    // holds when alignment first looks at it, which decides its place among controls of its kind.
    TControl* Add(TAlign align, int left, int top, int width, int height) {
        auto* c = new TWinControl(form_.get());
        c->SetBounds(left, top, width, height);
        c->SetParent(host_);
        c->SetAlign(align);
        return c;
    }

    std::unique_ptr<TForm> form_;
    TWinControl* host_ = nullptr;
};

// Top and bottom take the full width of 200 first. Left and right then share the height left over,
// 100 - 20 - 10 = 70, and the client gets the width 200 - 30 - 40 = 130, starting at x = 30.
TEST_F(Align, EachKindTakesItsEdgeInClassicOrderAndClientFillsTheRest) {
    // Created in the reverse of the order they are placed in: the order comes from the kind.
    TControl* client = Add(alClient, 0, 0, 10, 10);
    TControl* right = Add(alRight, 0, 0, 40, 10);
    TControl* left = Add(alLeft, 0, 0, 30, 10);
    TControl* bottom = Add(alBottom, 0, 0, 10, 10);
    TControl* top = Add(alTop, 0, 0, 10, 20);

    EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 200, 20));
    EXPECT_EQ(bottom->BoundsRect(), Bounds(0, 90, 200, 10));
    EXPECT_EQ(left->BoundsRect(), Bounds(0, 20, 30, 70));
    EXPECT_EQ(right->BoundsRect(), Bounds(160, 20, 40, 70));
    EXPECT_EQ(client->BoundsRect(), Bounds(30, 20, 130, 70));
}

// With the second control hidden, the third moves up from 50 to 20 and the client starts at 20 +
// 10 = 30. The third then stands where the second was, yet showing the second must put it back
// between its neighbours.
TEST_F(Align, HiddenControlsLeaveNoGapAndTakeTheirPlaceBackWhenShown) {
    TControl* first = Add(alTop, 0, 0, 10, 20);
    TControl* second = Add(alTop, 0, 20, 10, 30);
    TControl* third = Add(alTop, 0, 50, 10, 10);
    TControl* client = Add(alClient, 0, 0, 10, 10);

    second->Hide();
    EXPECT_EQ(third->Top(), 20);
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 30, 200, 70));

    second->Show();
    EXPECT_EQ(first->Top(), 0);
    EXPECT_EQ(second->Top(), 20);
    EXPECT_EQ(third->Top(), 50);
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 60, 200, 40));
}

struct TOrderCase {
    const char* name;
    TAlign align;
    // Positions given to the controls before they are aligned, in creation order.
    std::vector<int> positions;
    // Expected creation indexes from the edge inwards.
    std::vector<int> order;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const TOrderCase& c, std::ostream* os) {
    *os << c.name;
}

// Align is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class AlignOrder : public Align, public ::testing::WithParamInterface<TOrderCase> {};

TEST_P(AlignOrder, ControlsOfOneKindKeepTheirOrderFromTheEdge) {
    const TOrderCase& c = GetParam();
    std::vector<TControl*> controls;
    // Placed where the case says first, then aligned all at once.
    host_->DisableAlign();
    // Only the coordinate along the stacking direction varies; the other one is 0.
    for (int p : c.positions) {
        const bool vertical = c.align == alTop || c.align == alBottom;
        controls.push_back(Add(c.align, vertical ? 0 : p, vertical ? p : 0, 10, 10));
    }
    // One pass over all the controls. Aligned one by one, the control of {50, 0, 20} placed at 50
    // would have moved to 0 before the others arrived.
    host_->EnableAlign();
    std::vector<TControl*> sorted = controls;
    // Distance from the host's edge to the nearest side of the control, so that 0 means touching
    // the edge for each of the four kinds. The default branch serves alRight.
    auto edgeDistance = [&](TControl* x) {
        switch (c.align) {
        case alTop:
            return x->Top();
        case alBottom:
            return 100 - (x->Top() + x->Height());
        case alLeft:
            return x->Left();
        default:
            return 200 - (x->Left() + x->Width());
        }
    };
    std::sort(sorted.begin(), sorted.end(),
              [&](TControl* a, TControl* b) { return edgeDistance(a) < edgeDistance(b); });
    std::vector<int> order;
    for (TControl* x : sorted)
        order.push_back(static_cast<int>(std::find(controls.begin(), controls.end(), x) - controls.begin()));
    EXPECT_EQ(order, c.order);
    // Packed against one another, without gaps.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(edgeDistance(sorted[i]), static_cast<int>(i) * 10);
}

// For bottom and right the far edge counts: tops 0, 80 and 40 give bottom edges 10, 90 and 50,
// distances 90, 10 and 50, and so the order 1, 2, 0. Equal positions fall back to creation order.
INSTANTIATE_TEST_SUITE_P(Cases, AlignOrder,
                         ::testing::Values(TOrderCase{"TopByTop", alTop, {50, 0, 20}, {1, 2, 0}},
                                           TOrderCase{"TopTiesByCreation", alTop, {0, 0, 0}, {0, 1, 2}},
                                           TOrderCase{"BottomByBottomEdge", alBottom, {0, 80, 40}, {1, 2, 0}},
                                           TOrderCase{"LeftByLeft", alLeft, {30, 0, 90}, {1, 0, 2}},
                                           TOrderCase{"RightByRightEdge", alRight, {0, 150, 60}, {1, 2, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Align, ParentResizeAndChildResizeAlignAgain) {
    TControl* top = Add(alTop, 0, 0, 10, 20);
    TControl* client = Add(alClient, 0, 0, 10, 10);

    host_->SetBounds(0, 0, 300, 150);
    EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 300, 20));
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 20, 300, 130));

    top->SetHeight(50);
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 50, 300, 100));

    // The control stays a child of the host but no longer reserves room, so the client spreads
    // over the whole host.
    top->SetAlign(alNone);
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 0, 300, 150));
}

TEST_F(Align, FreeingAnAlignedControlGivesItsRoomBack) {
    TControl* top = Add(alTop, 0, 0, 10, 20);
    TControl* client = Add(alClient, 0, 0, 10, 10);
    // Deleted ahead of its owner and while still on its parent: TearDown frees the form later,
    // which relies on the control having left both.
    delete top;
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 0, 200, 100));
}

TEST_F(Align, PanelAlignsInsideItsBevelsAndBorder) {
    auto* panel = new TPanel(form_.get());
    panel->SetParent(form_.get());
    panel->SetBounds(0, 0, 100, 60);
    panel->SetBevelOuter(bvRaised);
    panel->SetBevelInner(bvLowered);
    // The width applies to each of the two bevels, so 7 pixels go on each side: 100 - 14 = 86 and
    // 60 - 14 = 46.
    panel->SetBevelWidth(2);
    panel->SetBorderWidth(3);
    auto* child = new TWinControl(form_.get());
    child->SetParent(panel);
    child->SetAlign(alClient);
    // 2 (outer) + 3 (border) + 2 (inner) on every side.
    EXPECT_EQ(child->BoundsRect(), Bounds(7, 7, 86, 46));
}

TEST_F(Align, UserResizingTheFormAlignsItsControls) {
    auto* client = new TWinControl(form_.get());
    client->SetParent(form_.get());
    client->SetAlign(alClient);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // The window is resized behind the form's back, as when the user drags its frame.
    WidgetOf(*form_)->resize(333, 222);
    // The new size may reach the form through an event, so the test waits for the width before it
    // reads the height and the client's bounds.
    EXPECT_TRUE(uitest::WaitUntil([&] { return form_->ClientWidth() == 333; }));
    EXPECT_EQ(form_->ClientHeight(), 222);
    EXPECT_EQ(client->BoundsRect(), Bounds(0, 0, 333, 222));
}

} // namespace
} // namespace velmo
