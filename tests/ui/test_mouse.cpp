// Mouse input: handlers see control coordinates and the button, a press and release over a control click it,
// a right click shows the control's popup menu, and ScrollBy moves the children.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

class TPopupProbe : public TPopupMenu {
public:
    using TPopupMenu::TPopupMenu;
    int popups = 0;
    void Popup(int x, int y) override {
        ++popups;
        TPopupMenu::Popup(x, y);
    }
};

class Mouse : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        panel_ = new TPanel(form_.get());
        panel_->SetParent(form_.get());
        panel_->SetBounds(20, 30, 80, 40);
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }

    std::unique_ptr<TForm> form_;
    TPanel* panel_ = nullptr;
};

TEST_F(Mouse, HandlersSeeControlCoordinatesAndAReleaseClicks) {
    std::vector<std::string> log;
    panel_->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        log.push_back("down " + std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y) +
                      (shift.Contains(ssLeft) ? " left" : ""));
    };
    panel_->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    };
    panel_->OnClick = [&](TObject*) { log.push_back("click"); };
    uitest::ClickMouse(*panel_, 7, 9);
    uitest::ClickMouse(*panel_, 3, 4, mbRight);
    EXPECT_EQ(log, (std::vector<std::string>{"down 0 7,9 left", "up 7,9", "click", "down 1 3,4", "up 3,4"}));
}

TEST_F(Mouse, RightClickShowsThePopupMenu) {
    auto* menu = new TPopupProbe(form_.get());
    panel_->SetPopupMenu(menu);
    uitest::ClickMouse(*panel_, 5, 5, mbRight);
    // Offscreen Qt sends the context-menu request on the press or the release, depending on the platform.
    EXPECT_TRUE(uitest::WaitUntil([&] { return menu->popups == 1; }, 1000));
    EXPECT_EQ(menu->PopupComponent(), panel_);
}

TEST_F(Mouse, ScrollByMovesTheChildren) {
    auto* child = new TPanel(form_.get());
    child->SetParent(panel_);
    child->SetBounds(10, 10, 20, 20);
    panel_->ScrollBy(-4, 6);
    EXPECT_EQ(child->BoundsRect(), Bounds(6, 16, 20, 20));
}

} // namespace
} // namespace velmo
