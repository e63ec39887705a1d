// Popup menus: choosing an item raises its OnClick with the item; a right click pops the control's menu up at
// the mouse; the menu shown lists the visible items and runs the chosen one; items nest, free their
// sub-items, and are read from descriptions under their menu.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/combo.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/groups.h"
#include "platform/ui/listbox.h"
#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/peer_qt.h"
#include "tests/ui/uitest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

class PopupMenu : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        panel_ = new TPanel(form_.get());
        panel_->SetParent(form_.get());
        panel_->SetBounds(20, 30, 120, 80);
        // The menu gets five top-level items: copy, a separator, a disabled paste, a hidden item
        // and More, which holds Deep. Tests that count items rely on this, so a change here
        // changes their numbers.
        menu_ = new TPopupMenu(form_.get());
        copy_ = AddItem(menu_->Items(), "複製(&C)");
        // A caption of "-" makes a separator. No pointer is kept, because the tests reach it only
        // by its place in the menu.
        AddItem(menu_->Items(), "-");
        paste_ = AddItem(menu_->Items(), "貼上(&P)");
        paste_->SetEnabled(false);
        hidden_ = AddItem(menu_->Items(), "Hidden");
        hidden_->SetVisible(false);
        more_ = AddItem(menu_->Items(), "More");
        deep_ = AddItem(more_, "Deep");
        panel_->SetPopupMenu(menu_);
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // The form owns every item, whatever its place in the menu, while Add sets the parent it is
    // listed under. The handler is attached only to menu items, which is what makes the cast of
    // the sender valid.
    TMenuItem* AddItem(TMenuItem* parent, const String& caption) {
        auto* item = new TMenuItem(form_.get());
        item->SetCaption(caption);
        item->OnClick = [this](TObject* sender) { clicked_.push_back(static_cast<TMenuItem*>(sender)); };
        parent->Add(item);
        return item;
    }

    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TForm> form_;
    TPanel* panel_ = nullptr;
    TPopupMenu* menu_ = nullptr;
    TMenuItem* copy_ = nullptr;
    TMenuItem* paste_ = nullptr;
    TMenuItem* hidden_ = nullptr;
    TMenuItem* more_ = nullptr;
    TMenuItem* deep_ = nullptr;
    std::vector<TMenuItem*> clicked_;
};

TEST_F(PopupMenu, ClickingAnItemRaisesItsOnClickWithTheItem) {
    copy_->Click();
    deep_->Click();
    EXPECT_EQ(clicked_, (std::vector<TMenuItem*>{copy_, deep_}));
    EXPECT_EQ(deep_->Parent(), more_);
    // Deep sits two levels down, so the search for the menu has to climb through More.
    EXPECT_EQ(deep_->GetParentMenu(), menu_);
    EXPECT_EQ(menu_->Items()->Find("複製(C)"), copy_) << "the mnemonic mark does not count";
    EXPECT_EQ(menu_->Items()->Find("複製(&C)"), copy_);
    // Find wants the whole caption: "貼" only begins "貼上(P)" and finds nothing. Case does not
    // matter, so "more" finds "More".
    EXPECT_EQ(menu_->Items()->Find("貼"), nullptr);
    EXPECT_EQ(menu_->Items()->Find("more"), more_);
}

TEST_F(PopupMenu, ARightClickPopsTheMenuUpAtTheMouse) {
    struct TAsked {
        TPopupMenu* menu;
        int x;
        int y;
        TControl* component;
    };
    std::vector<TAsked> asked;
    int popups = 0;
    menu_->OnPopup = [&](TObject*) { ++popups; };
    // The handler receives the popup request and makes the choice itself by clicking copy_, so the
    // test needs no user. It captures asked by reference, and scope is declared after asked so
    // that it ends first.
    TPopupHandlerScope scope([&](TPopupMenu& menu, int x, int y) {
        asked.push_back({&menu, x, y, menu.PopupComponent()});
        // The user's choice.
        copy_->Click();
    });
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    uitest::ClickMouse(*panel_, 7, 9, mbRight);
    // The request may arrive after the click has returned, so the test waits up to a second for
    // it.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !asked.empty(); }, 1000));
    // The menu is asked for in screen coordinates, so the click point is converted, and only once
    // the form is on screen.
    const TPoint expected = panel_->ClientToScreen(Point(7, 9));
    EXPECT_EQ(asked.front().menu, menu_);
    EXPECT_EQ(asked.front().x, expected.X);
    EXPECT_EQ(asked.front().y, expected.Y);
    EXPECT_EQ(asked.front().component, panel_);
    EXPECT_EQ(menu_->PopupPoint(), expected);
    // Exactly one, so a request on both the press and the release would fail here.
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicked_, std::vector<TMenuItem*>{copy_});
}

struct TRightClickCase {
    const char* name;
    // Creates the control with the given form as owner, so the form frees it. The test then sets
    // the parent, bounds and menu itself.
    std::function<TControl*(TForm& form)> make;
    int height;
    bool inner; // the click lands on a widget inside the control's widget
};

void PrintTo(const TRightClickCase& c, std::ostream* os) {
    *os << c.name;
}

class RightClickOn : public PopupMenu, public ::testing::WithParamInterface<TRightClickCase> {};

TEST_P(RightClickOn, TheControlsMenuPopsUpAtTheMouse) {
    const TRightClickCase& c = GetParam();
    TControl* control = c.make(*form_);
    control->SetParent(form_.get());
    // Starts at 150, to the right of the fixture's panel, which ends at 20 + 120 = 140, so the two
    // do not overlap.
    control->SetBounds(150, 10, 140, c.height);
    control->SetPopupMenu(menu_);
    std::vector<TPoint> asked;
    TPopupHandlerScope scope([&](TPopupMenu& menu, int x, int y) {
        EXPECT_EQ(menu.PopupComponent(), control);
        asked.push_back(Point(x, y));
    });
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    const TPoint at = Point(20, c.height / 2);
    // Checks that the case tests what it claims: if the click missed the inner widget, a popup
    // would say nothing about clicks passed on from inside the control.
    EXPECT_EQ(WidgetOf(*control)->childAt(at.X, at.Y) != nullptr, c.inner);
    uitest::ClickMouse(*control, at.X, at.Y, mbRight);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !asked.empty(); }, 1000));
    // The expected point is reckoned from the control even when an inner widget took the click.
    // Comparing the whole list also fails on a second popup.
    EXPECT_EQ(asked, std::vector<TPoint>{control->ClientToScreen(at)});
}

INSTANTIATE_TEST_SUITE_P(
    Controls, RightClickOn,
    ::testing::Values(
        TRightClickCase{"ComboBoxEdit", [](TForm& f) -> TControl* { return new TComboBox(&f); }, 26, true},
        TRightClickCase{"ListBoxViewport", [](TForm& f) -> TControl* { return new TListBox(&f); }, 100, true},
        TRightClickCase{"MemoViewport", [](TForm& f) -> TControl* { return new TMemo(&f); }, 100, true},
        TRightClickCase{"RadioGroupButton",
                        [](TForm& f) -> TControl* {
                            auto* group = new TRadioGroup(&f);
                            // Without an item the group would have no button inside it to click.
                            group->Items()->Add("one");
                            return group;
                        },
                        60, true},
        TRightClickCase{"UpDownArrow", [](TForm& f) -> TControl* { return new TUpDown(&f); }, 24, true},
        TRightClickCase{"ScrollBar", [](TForm& f) -> TControl* { return new TScrollBar(&f); }, 17, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopupMenu, TheShownMenuListsTheVisibleItemsAndRunsTheChosenOne) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    menu_->Popup(100, 120);
    ASSERT_TRUE(menu_->Showing());
    // The menu on screen is found through Qt as the active popup, so the checks below look at the
    // real QMenu and not at the component.
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), 4) << "copy, separator, paste, more (the hidden item is left out)";
    EXPECT_EQ(actions[0]->text().toStdString(), "複製(&C)");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    ASSERT_NE(actions[3]->menu(), nullptr);
    // More becomes a submenu of its own, holding just Deep.
    EXPECT_EQ(actions[3]->menu()->actions().size(), 1);
    EXPECT_EQ(shown->pos(), QPoint(100, 120));

    actions[0]->trigger();
    // Triggering an action from code runs it but does not close the menu, so it is hidden by hand.
    // Events are then processed before the results are read, in case the closing is reported
    // through the queue.
    shown->hide();
    uitest::ProcessEvents();
    EXPECT_EQ(clicked_, std::vector<TMenuItem*>{copy_});
    EXPECT_FALSE(menu_->Showing());
}

TEST_F(PopupMenu, FreeingTheMenuWhileItShowsClosesIt) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    menu_->Popup(10, 10);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // The menu leaves its owner when deleted, so the form does not free it again in TearDown. From
    // here on menu_ is dangling and must not be used.
    delete menu_;
    EXPECT_EQ(panel_->PopupMenu(), nullptr);
    // The popup widget may go only when events run, so Qt is asked about it after that.
    uitest::ProcessEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(PopupMenu, FreeingAnItemFreesItsSubItems) {
    // This pointer turns null when its component is freed, whereas deep_ would be left dangling
    // and could not be checked.
    TComponentPtr<TMenuItem> deep(deep_);
    const int owned = form_->ComponentCount();
    delete more_;
    EXPECT_EQ(deep.get(), nullptr);
    // Two components fewer: More and the Deep inside it.
    EXPECT_EQ(form_->ComponentCount(), owned - 2);
    // Copy, separator, paste and the hidden item remain. Count includes invisible items, unlike
    // the menu shown on screen.
    EXPECT_EQ(menu_->Items()->Count(), 4);
    EXPECT_EQ(menu_->Items()->Find("More"), nullptr);
}

TEST_F(PopupMenu, AutoCheckAndRadioItems) {
    auto* a = AddItem(menu_->Items(), "A");
    auto* b = AddItem(menu_->Items(), "B");
    for (TMenuItem* item : {a, b}) {
        item->SetAutoCheck(true);
        item->SetRadioItem(true);
        // Both items share one group, and that is why checking B unchecks A.
        item->SetGroupIndex(1);
    }
    a->Click();
    EXPECT_TRUE(a->Checked());
    b->Click();
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    // Deep is already under More, so adding More to it would close a loop of parents.
    EXPECT_THROW(deep_->Add(more_), EInvalidOperation) << "an item cannot hold its parent";
}

TEST_F(PopupMenu, ADescriptionNestsItemsUnderTheirMenu) {
    // Components nested under a menu or an item become its sub-items. The short cut 16451 is 16384
    // + 67, and 67 is 'C', which leaves 16384 for scCtrl in the check below.
    const char* description = R"({ "class": "TForm", "name": "Editor", "components": [
        { "class": "TPopupMenu", "name": "EditMenu", "components": [
            { "class": "TMenuItem", "name": "CopyItem", "properties": { "Caption": "複製", "ShortCut": 16451 } },
            { "class": "TMenuItem", "name": "MoreItem", "properties": { "Caption": "More" }, "components": [
                { "class": "TMenuItem", "name": "DeepItem", "properties": { "Caption": "Deep", "Checked": true } }
            ] } ] },
        { "class": "TPanel", "name": "Body", "properties": { "PopupMenu": "EditMenu" } } ] })";
    TForm form(nullptr);
    ReadForm(form, description);
    // The form finds items by name at any depth, so nesting sets the parent but not the owner.
    auto* menu = dynamic_cast<TPopupMenu*>(form.FindComponent("EditMenu"));
    auto* more = dynamic_cast<TMenuItem*>(form.FindComponent("MoreItem"));
    auto* deep = dynamic_cast<TMenuItem*>(form.FindComponent("DeepItem"));
    // A missing component or one of another class gives a null pointer, and the test stops here
    // before using it.
    ASSERT_TRUE(menu && more && deep);
    EXPECT_EQ(menu->Items()->Count(), 2);
    EXPECT_EQ(menu->Items()->Items(1), more);
    EXPECT_EQ(deep->Parent(), more);
    EXPECT_TRUE(deep->Checked());
    EXPECT_EQ(dynamic_cast<TMenuItem*>(form.FindComponent("CopyItem"))->ShortCut(), scCtrl + 'C');
    EXPECT_EQ(dynamic_cast<TPanel*>(form.FindComponent("Body"))->PopupMenu(), menu);
    // Written back, the items nest the same way.
    TForm copy(nullptr);
    // Reads into a second form, so the parent check compares two objects made from the written
    // text and not the originals.
    ReadForm(copy, WriteForm(form));
    EXPECT_EQ(dynamic_cast<TMenuItem*>(copy.FindComponent("DeepItem"))->Parent(), copy.FindComponent("MoreItem"));
}

} // namespace
} // namespace velmo
