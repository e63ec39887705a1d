// Scroll bars: each user action raises its own scroll code (line, page, thumb track and position, top and
// bottom) followed by scEndScroll; OnScroll may change where the action leads; OnChange follows Position.
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/scrollbar.h"
#include "tests/ui/uitest.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Drives a vertical TScrollBar through synthetic mouse and key events and compares three records:
// the ordered log of OnScroll calls, the positions seen in OnChange, and the final Position. The
// fixture shows a form holding one bar that starts at 50. Its mouse helpers ask the Qt style where
// a part of the bar lies, then send events straight to the bar's widget, while keys go to whatever
// has the focus. A parameterized test covers single actions; the others cover dragging, handlers
// that alter the position, range limits, repainting and orientation.
struct TScrollEntry {
    TScrollCode code;
    int pos;
    friend bool operator==(const TScrollEntry&, const TScrollEntry&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TScrollEntry& e) {
        return os << TEnumTraits<TScrollCode>::Info().Name(e.code) << "@" << e.pos;
    }
};

class ScrollBar : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 200, 260);
        bar_ = new TScrollBar(form_.get());
        bar_->SetParent(form_.get());
        bar_->SetKind(sbVertical);
        bar_->SetBounds(10, 10, 17, 220);
        // Position 50 in the range 0..109. With the page size of 10 set next, the furthest
        // reachable position is 109 - 10 + 1 = 100, which the EndKey case and the range test rely
        // on.
        bar_->SetParams(50, 0, 109);
        bar_->SetPageSize(10);
        bar_->SetSmallChange(1);
        bar_->SetLargeChange(10);
        // The entry is logged before onScroll_ runs, so log_ holds the position the bar proposed,
        // not the one a test's handler chose. pos is a reference, so whatever onScroll_ writes
        // goes back to the bar.
        bar_->OnScroll = [this](TObject*, TScrollCode code, int& pos) {
            log_.push_back({code, pos});
            if (onScroll_) onScroll_(code, pos);
        };
        // Reads Position inside the event, so the recorded values are right only if the bar has
        // stored its new position before it raises OnChange.
        bar_->OnChange = [this](TObject*) { changes_.push_back(bar_->Position()); };
        // The bar is the form's first control, so it has the focus for the keys.
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    }
    void TearDown() override {
        // The form goes while the base fixture is still set up, the reverse of the order in SetUp.
        // bar_ must not be used after this.
        form_.reset();
        UiTest::TearDown();
    }

    // The cast is unchecked: it holds only while the widget behind TScrollBar is itself a
    // QScrollBar and not a wrapper around one.
    QScrollBar* Bar() const { return static_cast<QScrollBar*>(WidgetOf(*bar_)); }
    // Where the style draws a part of the bar, in the bar's coordinates.
    QRect PartRect(QStyle::SubControl part) const {
        QScrollBar* bar = Bar();
        // QScrollBar::initStyleOption is protected, so the option is filled by hand from public
        // getters. The style places the thumb from the range, page step and slider position, so a
        // rectangle fits only the bar's state at the time of the call.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        // initFrom takes the general widget state and knows nothing of a scroll bar's orientation,
        // so this flag has to be added for the horizontal bar.
        if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    }
    // button is the one that caused the event and buttons are those held after it: a press passes
    // left and left, a move none and left, a release left and none. sendEvent delivers
    // synchronously, so the bar has handled the event when this returns.
    void Send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QScrollBar* bar = Bar();
        QMouseEvent e(type, QPointF(local), QPointF(bar->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    }
public:
    // Presses and releases the left button on a part of the bar.
    void ClickPart(QStyle::SubControl part) {
        // Worked out once, before the press, because the press may move the thumb and change the
        // part's rectangle; the release must land on the same point.
        const QPoint p = PartRect(part).center();
        Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    // Drags the thumb `dy` pixels down in two moves.
    void DragThumb(int dy) {
        const QPoint from = PartRect(QStyle::SC_ScrollBarSlider).center();
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Offsets count from the starting point, not from the previous move: dy = 40 gives +20,
        // then +40. Multiplying before dividing makes the second move land exactly on dy even when
        // it is odd.
        for (int step = 1; step <= 2; ++step)
            Send(QEvent::MouseMove, from + QPoint(0, dy * step / 2), Qt::NoButton, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::LeftButton, Qt::NoButton);
    }

protected:
    std::unique_ptr<TForm> form_;
    TScrollBar* bar_ = nullptr;
    std::vector<TScrollEntry> log_;
    std::vector<int> changes_;
    // Empty unless a test sets it. It receives each code after logging, with a position it may
    // overwrite.
    std::function<void(TScrollCode, int&)> onScroll_;
};

// One action on a bar standing at 50. pos is the expected position in both log entries, in the
// final Position and in the single OnChange, so an action that leaves the bar at 50 does not fit
// this table.
struct TActionCase {
    const char* name;
    std::function<void(ScrollBar&)> act;
    TScrollCode code;
    int pos;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TActionCase.
void PrintTo(const TActionCase& c, std::ostream* os) {
    *os << c.name;
}

class ScrollActions : public ScrollBar, public ::testing::WithParamInterface<TActionCase> {};

TEST_P(ScrollActions, EachActionRaisesItsOwnCodeThenEndScroll) {
    const TActionCase& c = GetParam();
    c.act(*this);
    EXPECT_EQ(log_, (std::vector<TScrollEntry>{{c.code, c.pos}, {scEndScroll, c.pos}}));
    EXPECT_EQ(bar_->Position(), c.pos);
    EXPECT_EQ(changes_, std::vector<int>{c.pos});
}

// From 50, the small change of 1 leads to 49 or 51 and the large change of 10 to 40 or 60. Home
// reaches 0, and End reaches 100 rather than 109 because of the page size. The names become part
// of the test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollActions,
    ::testing::Values(
        TActionCase{"ArrowUp", [](ScrollBar& t) { t.ClickPart(QStyle::SC_ScrollBarSubLine); },
                    scLineUp, 49},
        TActionCase{"ArrowDown",
                    [](ScrollBar& t) { t.ClickPart(QStyle::SC_ScrollBarAddLine); },
                    scLineDown, 51},
        TActionCase{"TroughAboveTheThumb",
                    [](ScrollBar& t) { t.ClickPart(QStyle::SC_ScrollBarSubPage); },
                    scPageUp, 40},
        TActionCase{"TroughBelowTheThumb",
                    [](ScrollBar& t) { t.ClickPart(QStyle::SC_ScrollBarAddPage); },
                    scPageDown, 60},
        TActionCase{"UpKey", [](ScrollBar&) { uitest::PressKeyInFocus(VK_UP); }, scLineUp, 49},
        TActionCase{"DownKey", [](ScrollBar&) { uitest::PressKeyInFocus(VK_DOWN); }, scLineDown, 51},
        TActionCase{"PageUpKey", [](ScrollBar&) { uitest::PressKeyInFocus(VK_PRIOR); }, scPageUp, 40},
        TActionCase{"PageDownKey", [](ScrollBar&) { uitest::PressKeyInFocus(VK_NEXT); }, scPageDown, 60},
        TActionCase{"HomeKey", [](ScrollBar&) { uitest::PressKeyInFocus(VK_HOME); }, scTop, 0},
        TActionCase{"EndKey", [](ScrollBar&) { uitest::PressKeyInFocus(VK_END); }, scBottom, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollBar, DraggingTheThumbTracksThenSetsThePosition) {
    DragThumb(40);
    ASSERT_GE(log_.size(), 3u);
    // Leaves out the last two entries, scPosition and scEndScroll. How many scTrack entries come
    // before them is left open, and so is the exact end, since the pixels per position depend on
    // the style.
    for (std::size_t i = 0; i + 2 < log_.size(); ++i)
        EXPECT_EQ(log_[i].code, scTrack) << i;
    const int end = log_.back().pos;
    EXPECT_GT(end, 50);
    EXPECT_EQ(log_[log_.size() - 2], (TScrollEntry{scPosition, end}));
    EXPECT_EQ(log_.back(), (TScrollEntry{scEndScroll, end}));
    EXPECT_EQ(log_[log_.size() - 3].pos, end) << "the last track is where the thumb was let go";
    EXPECT_EQ(bar_->Position(), end);
}

TEST_F(ScrollBar, OnScrollMayChangeWhereTheActionLeads) {
    // As a grid does: only line steps move, by one record whatever the bar says.
    onScroll_ = [](TScrollCode code, int& pos) {
        // scEndScroll is left alone, or the handler would write 50 again at the end of a line step
        // that had just chosen 60.
        if (code != scLineDown && code != scLineUp && code != scEndScroll) pos = 50;
        if (code == scLineDown) pos = 60;
    };
    ClickPart(QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(bar_->Position(), 50);
    ClickPart(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(bar_->Position(), 60);
    EXPECT_EQ(Bar()->value(), 60) << "the thumb shows the handler's position";
    // The page click proposes 60 and is put back to 50, so nothing changes and no OnChange is
    // raised. The line click proposes 51 and is sent to 60, which is the only change.
    EXPECT_EQ(changes_, std::vector<int>{60});
}

TEST_F(ScrollBar, PositionStaysInTheRangeAndOnChangeFollowsCode) {
    bar_->SetPosition(200);
    EXPECT_EQ(bar_->Position(), 100) << "Max - PageSize + 1";
    bar_->SetPosition(-3);
    EXPECT_EQ(bar_->Position(), 0);
    EXPECT_EQ(changes_, (std::vector<int>{100, 0}));
    EXPECT_TRUE(log_.empty()) << "code raises no OnScroll";
    bar_->SetTabStop(false);
    EXPECT_FALSE(bar_->TabStop());
}

// The bar repaints only what a position change alters; whatever the change, it shows what a full repaint
// of it shows: the thumb where the position puts it, the ends' arrows as the position makes them.
TEST_F(ScrollBar, EveryPositionShowsWhatAFullRepaintShows) {
    auto shown = [&] {
        uitest::ProcessEvents();
        return uitest::GrabShown(*bar_);
    };
    // Reads b at a's coordinates, so both images must have the same size; here both are grabs of
    // the same bar.
    auto same = [](const TBitmap& a, const TBitmap& b) {
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        return true;
    };
    // A million positions on a bar 220 pixels high: a step of one moves the thumb by far less than
    // a pixel.
    bar_->SetParams(1, 1, 1000000);
    bar_->SetPageSize(0);
    shown();
    // Steps too small to move the thumb by a pixel, steps that move it, and both ends.
    for (const int position : {2, 3, 500000, 500001, 500002, 999999, 1000000, 999999, 1, 2}) {
        bar_->SetPosition(position);
        // Grabbed before Invalidate, so it shows what the position change alone repainted; the
        // second grab shows the bar after a full repaint.
        const auto image = shown();
        bar_->Invalidate();
        EXPECT_TRUE(same(*image, *shown())) << "at " << position;
    }
}

TEST_F(ScrollBar, TurningTheBarSwapsItsSides) {
    bar_->SetKind(sbHorizontal);
    // Left and Top stay, while 17 x 220 becomes 220 x 17. The steps below then run 50, 51, 52, 51,
    // 50, with the same line codes as on a vertical bar.
    EXPECT_EQ(bar_->BoundsRect(), Bounds(10, 10, 220, 17));
    ClickPart(QStyle::SC_ScrollBarAddLine);
    uitest::PressKeyInFocus(VK_RIGHT);
    uitest::PressKeyInFocus(VK_LEFT);
    uitest::PressKeyInFocus(VK_LEFT);
    EXPECT_EQ(log_, (std::vector<TScrollEntry>{{scLineDown, 51}, {scEndScroll, 51}, {scLineDown, 52},
                                               {scEndScroll, 52}, {scLineUp, 51}, {scEndScroll, 51},
                                               {scLineUp, 50}, {scEndScroll, 50}}))
        << "the right arrow steps towards Max, the left one towards Min";
}

} // namespace
} // namespace velmo
