// Splitters and bevels: dragging a splitter resizes the control aligned before it, within MinSize and the
// room of the rest; a bevel paints its lines and frames in the 3-D colours.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "tests/ui/uitest.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Two parameterized tests, one that drags and one that looks at pixels. The splitter test lines up
// a target panel, a splitter on the same side and a client panel on a 300 x 200 form, drags the
// splitter with mouse events and compares the target's size before and after the release. The
// bevel test shows one bevel on a form, grabs the whole form and compares chosen pixels with the
// 3-D colours. Each case table carries its own expected results, so a new case needs no new test
// code.
struct TSplitCase {
    const char* name;
    TAlign align;
    TResizeStyle style;
    bool autoSnap;
    int drag;     // pixels, right or down
    int expected; // the target's size afterwards
};

// Gives GoogleTest a readable case in its output in place of the struct's raw bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << c.name;
}

class Splitter : public UiTest, public ::testing::WithParamInterface<TSplitCase> {
protected:
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // Points come in global coordinates and are mapped to the splitter anew for each event. Under
    // rsUpdate the splitter moves during the drag, so a fixed local point would mean a different
    // place on the screen each time.
    void Send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* widget = WidgetOf(*splitter_);
        QMouseEvent e(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    }

    std::unique_ptr<TForm> form_;
    TSplitter* splitter_ = nullptr;
};

TEST_P(Splitter, DraggingResizesTheControlAlignedBeforeIt) {
    const TSplitCase& c = GetParam();
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 300, 200);
    // True when the splitter stands upright and the drag changes a width; otherwise it changes a
    // height.
    const bool vertical = c.align == alLeft || c.align == alRight;
    auto* target = new TPanel(form_.get());
    target->SetParent(form_.get());
    target->SetAlign(c.align);
    if (vertical)
        target->SetWidth(100);
    else
        target->SetHeight(60);
    // Comes after the target, with the same alignment and bounds further from the edge, so the
    // layout puts it on the target's inner side. The final assertions depend on that order.
    splitter_ = new TSplitter(form_.get());
    splitter_->SetParent(form_.get());
    splitter_->SetAlign(c.align);
    // After the target on its side: further from the edge.
    splitter_->SetBounds(c.align == alLeft ? 150 : c.align == alRight ? 50 : 0, c.align == alTop ? 100 : 10, 4, 4);
    splitter_->SetResizeStyle(c.style);
    splitter_->SetAutoSnap(c.autoSnap);
    auto* rest = new TPanel(form_.get());
    rest->SetParent(form_.get());
    rest->SetAlign(alClient);
    // Counts OnMoved calls, so that one call per finished drag can be told from one call per mouse
    // move.
    int moved = 0;
    splitter_->OnMoved = [&](TObject*) { ++moved; };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // The splitter was given 4 x 4; the layout may stretch it along its side but must keep its
    // thickness, which the expected positions below add as 4.
    ASSERT_EQ(vertical ? splitter_->Width() : splitter_->Height(), 4);

    // Counted before the press and compared at the end, so any widget made to show the drag line
    // has to be gone by then.
    const auto widgets = WidgetOf(*form_)->findChildren<QWidget*>().size();
    const QPoint start = WidgetOf(*splitter_)->mapToGlobal(QPoint(1, 1));
    const QPoint delta = vertical ? QPoint(c.drag, 0) : QPoint(0, c.drag);
    Send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, start + delta / 2, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseMove, start + delta, Qt::NoButton, Qt::LeftButton);
    // Taken after the last move but before the release, the only moment at which the resize styles
    // differ: PatternResizesOnRelease still reads 100 here and 140 afterwards.
    const int during = vertical ? target->Width() : target->Height();
    Send(QEvent::MouseButtonRelease, start + delta, Qt::LeftButton, Qt::NoButton);

    const int size = vertical ? target->Width() : target->Height();
    EXPECT_EQ(size, c.expected);
    EXPECT_EQ(during, c.style == rsUpdate ? c.expected : (vertical ? 100 : 60))
        << "rsUpdate resizes while dragging, the other styles on release";
    // A drag that changes the size raises OnMoved once, however many moves it took; one that
    // leaves the size as it was raises none.
    EXPECT_EQ(moved, size != (vertical ? 100 : 60) ? 1 : 0);
    // The splitter follows the target's edge and the rest fills what is left.
    switch (c.align) {
    case alLeft:
        EXPECT_EQ(splitter_->Left(), size);
        EXPECT_EQ(rest->Left(), size + 4);
        break;
    case alRight:
        // Measured from the left of the 300 wide form: a target of 140 on the right puts the
        // splitter at 300 - 140 - 4 = 156, which is also the width left for the rest.
        EXPECT_EQ(splitter_->Left(), 300 - size - 4);
        EXPECT_EQ(rest->Width(), 300 - size - 4);
        break;
    case alTop:
        EXPECT_EQ(splitter_->Top(), size);
        EXPECT_EQ(rest->Top(), size + 4);
        break;
    default:
        break;
    }
    // Lets work posted to the event loop finish before the widgets are counted.
    uitest::ProcessEvents();
    EXPECT_EQ(WidgetOf(*form_)->findChildren<QWidget*>().size(), widgets) << "no drag line left behind";
}

// Widths start at 100 and the height at 60. A drag of -90 asks for 10, which is under the minimum
// of 30: without AutoSnap the target stops at 30, with it the target closes to 0. A drag of 500
// stops at 300 - 4 - 30 = 266, leaving 30 to the rest. On the right edge a drag to the left widens
// the target, so -40 gives 140.
INSTANTIATE_TEST_SUITE_P(
    Cases, Splitter,
    ::testing::Values(TSplitCase{"Wider", alLeft, rsUpdate, true, 40, 140},
                      TSplitCase{"Narrower", alLeft, rsUpdate, true, -30, 70},
                      TSplitCase{"StopsAtMinSize", alLeft, rsUpdate, false, -90, 30},
                      TSplitCase{"SnapsShutBelowMinSize", alLeft, rsUpdate, true, -90, 0},
                      TSplitCase{"LeavesMinSizeToTheRest", alLeft, rsUpdate, true, 500, 300 - 4 - 30},
                      TSplitCase{"PatternResizesOnRelease", alLeft, rsPattern, true, 40, 140},
                      TSplitCase{"RightEdge", alRight, rsUpdate, true, -40, 140},
                      TSplitCase{"TopEdge", alTop, rsLine, true, 20, 80}),
    [](const auto& info) { return std::string(info.param.name); });

struct TBevelCase {
    const char* name;
    TBevelShape shape;
    TBevelStyle style;
    // Pixels of the 40 x 30 bevel: 'S' shadow, 'H' highlight, 'F' the form's face showing through.
    std::vector<std::tuple<int, int, char>> pixels;
};

void PrintTo(const TBevelCase& c, std::ostream* os) {
    *os << c.name;
}

class Bevel : public UiTest, public ::testing::WithParamInterface<TBevelCase> {};

TEST_P(Bevel, PaintsItsShapeInTheThreeDColours) {
    const TBevelCase& c = GetParam();
    TForm form(nullptr);
    form.SetBounds(0, 0, 100, 80);
    auto* bevel = new TBevel(&form);
    bevel->SetParent(&form);
    bevel->SetBounds(10, 20, 40, 30);
    bevel->SetShape(c.shape);
    bevel->SetStyle(c.style);
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    // Grabs the form and not the bevel, so that pixels the bevel leaves unpainted show the form's
    // face.
    const std::unique_ptr<TBitmap> look = uitest::Grab(form);
    for (const auto& [x, y, kind] : c.pixels) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " " + kind);
        const TColor expected = ColorToRGB(kind == 'S' ? clBtnShadow : kind == 'H' ? clBtnHighlight : clBtnFace);
        // Case pixels count from the bevel's corner, which lies at (10, 20) on the form: (39, 29),
        // its last pixel, is read at (49, 49).
        EXPECT_EQ(look->Pixel(10 + x, 20 + y), expected);
    }
}

// Lines are two pixels thick: lowered puts the shadow first and the highlight after it, raised
// swaps them. On the 40 x 30 bevel a bottom line therefore takes rows 28 and 29, and a right line
// columns 38 and 39. A box has single lines, with one colour at the top and left and the other at
// the bottom and right. A frame repeats the two-pixel pair in the same order on all four sides,
// and a spacer paints nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bevel,
    ::testing::Values(
        TBevelCase{"TopLineLowered", bsTopLine, bsLowered, {{20, 0, 'S'}, {20, 1, 'H'}, {20, 2, 'F'}, {20, 29, 'F'}}},
        TBevelCase{"TopLineRaised", bsTopLine, bsRaised, {{20, 0, 'H'}, {20, 1, 'S'}}},
        TBevelCase{"BottomLine", bsBottomLine, bsLowered, {{20, 27, 'F'}, {20, 28, 'S'}, {20, 29, 'H'}, {20, 0, 'F'}}},
        TBevelCase{"LeftLine", bsLeftLine, bsLowered, {{0, 15, 'S'}, {1, 15, 'H'}, {2, 15, 'F'}}},
        TBevelCase{"RightLine", bsRightLine, bsRaised, {{37, 15, 'F'}, {38, 15, 'H'}, {39, 15, 'S'}}},
        TBevelCase{"BoxLowered", bsBox, bsLowered,
                   {{20, 0, 'S'}, {0, 15, 'S'}, {20, 29, 'H'}, {39, 15, 'H'}, {20, 15, 'F'}}},
        TBevelCase{"BoxRaised", bsBox, bsRaised, {{20, 0, 'H'}, {0, 15, 'H'}, {20, 29, 'S'}, {39, 15, 'S'}}},
        TBevelCase{"FrameLowered", bsFrame, bsLowered,
                   {{20, 0, 'S'}, {20, 1, 'H'}, {0, 15, 'S'}, {1, 15, 'H'}, {38, 15, 'S'}, {39, 15, 'H'},
                    {20, 28, 'S'}, {20, 29, 'H'}, {20, 15, 'F'}}},
        TBevelCase{"Spacer", bsSpacer, bsLowered, {{20, 0, 'F'}, {0, 15, 'F'}, {39, 29, 'F'}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmo
