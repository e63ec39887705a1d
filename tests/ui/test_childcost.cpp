// What many small painted children (a grid's cells) must not cost: a native window each, a font object
// each, or a realignment of their parent when one moves. And the font sharing keeps every widget showing
// its own control's font.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmo {

// Counts the realignments it runs (each asks for the client rectangle first).
class TAlignCounter : public TPanel {
public:
    using TPanel::TPanel;
    mutable int realigns = 0;

protected:
    void AdjustClientRect(TRect& rect) const override {
        ++realigns;
        TPanel::AdjustClientRect(rect);
    }
};

namespace {

using uitest::UiTest;

// A cell that notes which font object each of its paints drew with.
class TFontProbe : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
    std::vector<const TFontHandle*> handles;

protected:
    void Paint() override {
        TCustomPanel::Paint();
        Canvas()->TextOut(2, 2, WideString(u"學生 A1"));
        handles.push_back(&Canvas()->Font()->Handle());
    }
};

class ChildCost : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 860, 300);
        host_ = new TAlignCounter(form_.get());
        host_->SetParent(form_.get());
        host_->SetBounds(0, 0, 860, 300);
        host_->Font()->SetName(kFixedCjkFontName);
        host_->Font()->SetHeight(-13);
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // Eighty cells of 100 x 26 in rows of eight, showing their parent's font.
    void MakeCells() {
        for (int i = 0; i < 80; ++i) {
            auto* cell = new TFontProbe(form_.get());
            cell->SetParent(host_);
            cell->SetBounds(3 + (i % 8) * 100, 1 + (i / 8) * 26, 100, 26);
            cells_.push_back(cell);
        }
    }

    std::unique_ptr<TForm> form_;
    TAlignCounter* host_ = nullptr;
    std::vector<TFontProbe*> cells_;
};

TEST_F(ChildCost, CellsHaveNoNativeWindowAndPaintWithTheirParentsFontObject) {
    MakeCells();
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    ASSERT_TRUE(uitest::WaitUntil([&] { return !cells_.back()->handles.empty(); }));
    cells_[0]->Repaint();
    std::set<const TFontHandle*> used;
    for (TFontProbe* cell : cells_) {
        EXPECT_EQ(WidgetOf(*cell)->internalWinId(), 0u);
        EXPECT_FALSE(WidgetOf(*cell)->testAttribute(Qt::WA_NativeWindow));
        used.insert(cell->handles.begin(), cell->handles.end());
    }
    // One font object for all cells and all paints: the parent's.
    EXPECT_EQ(used, std::set<const TFontHandle*>{&host_->Font()->Handle()});
    EXPECT_GE(cells_[0]->handles.size(), 2u);
}

TEST_F(ChildCost, MovingOrSizingACellDoesNotRealignItsParent) {
    auto* bar = new TPanel(form_.get());
    bar->SetParent(host_);
    bar->SetAlign(alRight);
    bar->SetWidth(16);
    MakeCells();
    host_->realigns = 0;
    for (TFontProbe* cell : cells_)
        cell->SetBounds(cell->Left() + 5, cell->Top(), cell->Width() + 5, cell->Height());
    EXPECT_EQ(host_->realigns, 0);
    EXPECT_EQ(bar->BoundsRect(), Bounds(860 - 1 - 16, 1, 16, 298));
}

TEST_F(ChildCost, EveryWidgetShowsItsOwnControlsFont) {
    auto make = [&] {
        auto* edit = new TEdit(form_.get());
        edit->SetParent(host_);
        return edit;
    };
    TEdit* following = make();
    TEdit* detached = make();
    detached->SetParentFont(false);
    TEdit* own = make();
    own->Font()->SetHeight(-20);
    auto shown = [](TControl* c) { return WidgetOf(*c)->font().pixelSize(); };
    EXPECT_EQ(shown(following), 13);
    EXPECT_EQ(shown(detached), 13);
    EXPECT_EQ(shown(own), 20);
    host_->Font()->SetHeight(-16);
    EXPECT_EQ(shown(following), 16);
    EXPECT_EQ(following->Font()->Height(), -16);
    EXPECT_EQ(shown(detached), 13);
    EXPECT_EQ(detached->Font()->Height(), -13);
    EXPECT_EQ(shown(own), 20);
    // Back to the parent's font, and along with it again.
    own->SetParentFont(true);
    EXPECT_EQ(shown(own), 16);
    host_->Font()->SetHeight(-14);
    EXPECT_EQ(shown(own), 14);
}

} // namespace
} // namespace velmo
