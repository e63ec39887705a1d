// Handlers may free their control: each list, group, memo, button, up-down, scroll bar and menu is freed
// from inside the handler a user action raised, and the action ends without touching it again.
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/groups.h"
#include "platform/ui/listbox.h"
#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRadioButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmo {
namespace {

using uitest::UiTest;

// Deletes a control from inside its own event handler, once per case, and checks that the handler
// ran exactly once and the control is gone. A case has two halves: make builds the control and
// hooks the freeing callback to one event, and act performs the input that raises it. The test
// body supplies the callback and follows the control through a TComponentPtr, which is null once
// the control is destroyed. The event must not fire during make, because the pointer is filled in
// only afterwards.
struct TFreeCase {
    const char* name;
    // Makes the control on `form` and sets `freeIt` as the handler under test.
    std::function<TControl*(TForm& form, const std::function<void()>& freeIt)> make;
    // What the user does.
    std::function<void(TControl& control)> act;
};

// The struct holds function objects, so its name is the only readable thing to print when a case
// fails.
void PrintTo(const TFreeCase& c, std::ostream* os) {
    *os << c.name;
}

class FreedInItsHandler : public UiTest, public ::testing::WithParamInterface<TFreeCase> {};

TEST_P(FreedInItsHandler, TheActionEndsWithoutTouchingTheControl) {
    const TFreeCase& c = GetParam();
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 240);
    // Declared after the form and so destroyed before it. Unlike the plain pointer below, it can
    // be asked after the action whether the control still exists.
    TComponentPtr<TControl> watched;
    int freed = 0;
    // During make, watched is still null: an event fired too early would delete nothing yet raise
    // the count, and the check for exactly one would fail.
    TControl* control = c.make(form, [&] {
        ++freed;
        delete watched.get();
    });
    watched = control;
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    // The scroll bar's key case needs this, since it sends its key to whatever has the focus.
    // Controls that are no TWinControl, cannot take the focus or are no tab stop are left alone.
    if (auto* win = dynamic_cast<TWinControl*>(control); win && win->CanFocus() && win->TabStop()) win->SetFocus();
    // From here on control may point to freed memory, so the lines below ask only watched.
    c.act(*control);
    // Runs events still waiting in the queue, so that a late one aimed at the freed control shows
    // up within this test.
    uitest::ProcessEvents();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(watched.get(), nullptr);
}

// The form becomes both owner and parent. The clicks in the cases are given relative to the
// control, so they depend on the sizes passed here and not on the position 10, 10.
template <class T> T* Place(TForm& form, int w = 120, int h = 100) {
    auto* c = new T(&form);
    c->SetParent(&form);
    c->SetBounds(10, 10, w, h);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Controls, FreedInItsHandler,
    ::testing::Values(
        TFreeCase{"ComboBoxOnChangeWhileCompleting",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TComboBox>(f, 120, 26);
                      // Gives the typed "a" something to complete to, so OnChange comes in the
                      // middle of completing. The "p" that follows must not raise it a second
                      // time.
                      c->Items()->Add("Apple");
                      // freeIt is captured by value because the parameter refers to a temporary
                      // that is gone once make has returned, long before the handler runs. The
                      // other cases do the same.
                      c->OnChange = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::TypeText(c, u"ap"); }},
        TFreeCase{"ComboBoxOnSelect",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TComboBox>(f, 120, 26);
                      c->Items()->Add("Apple");
                      c->Items()->Add("Banana");
                      // Nothing is chosen at first, so pressing Down makes a choice and raises
                      // OnSelect.
                      c->OnSelect = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::PressKey(c, VK_DOWN); }},
        TFreeCase{"ComboBoxOnDropDown",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TComboBox>(f, 120, 26);
                      c->Items()->Add("Apple");
                      // The key sent is VK_F1 + 3, which is F4, since function key codes are
                      // consecutive. It opens the list, so the box is freed while it is dropping
                      // down.
                      c->OnDropDown = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::PressKey(c, VK_F1 + 3); }},
        TFreeCase{"ListBoxOnClick",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TListBox>(f);
                      c->Items()->Add("one");
                      c->Items()->Add("two");
                      c->OnClick = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) {
                      // The row's place is asked from the list, so the click hits "two" whatever
                      // the font height.
                      const TRect r = static_cast<TListBox&>(c).ItemRect(1);
                      uitest::ClickMouse(c, r.Left + 5, r.Top + 3);
                  }},
        TFreeCase{"RadioGroupOnClick",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TRadioGroup>(f);
                      c->Items()->Add("one");
                      c->Items()->Add("two");
                      c->OnClick = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) {
                      // The choices are Qt radio buttons inside the group's widget, and [1] is
                      // "two". The click falls 8 pixels in from that button's left edge, halfway
                      // down its height.
                      QRadioButton* b = WidgetOf(c)->findChildren<QRadioButton*>()[1];
                      uitest::ClickMouse(c, b->geometry().x() + 8, b->geometry().center().y());
                  }},
        TFreeCase{"RadioGroupItemsChangedInOnClick",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TRadioGroup>(f);
                      c->Items()->Add("one");
                      c->Items()->Add("two");
                      // The clicked button goes with the items, then the group.
                      c->OnClick = [c, freeIt](TObject*) {
                          // The order matters: c must still exist for this call, and freeIt then
                          // destroys it.
                          c->Items()->Clear();
                          freeIt();
                      };
                      return c;
                  },
                  [](TControl& c) {
                      QRadioButton* b = WidgetOf(c)->findChildren<QRadioButton*>()[1];
                      uitest::ClickMouse(c, b->geometry().x() + 8, b->geometry().center().y());
                  }},
        TFreeCase{"MemoOnChange",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TMemo>(f);
                      // Two letters are typed, but the first already frees the memo; the second
                      // must find no handler to call.
                      c->OnChange = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::TypeText(c, u"ab"); }},
        TFreeCase{"ScrollBarOnScroll",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TScrollBar>(f, 120, 17);
                      // Set before OnScroll is attached. It leaves room to scroll on when the
                      // click comes at x = 115 on a bar 120 wide, close to its right end.
                      c->SetPosition(50);
                      c->OnScroll = [freeIt](TObject*, TScrollCode, int&) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::ClickMouse(c, 115, 8); }},
        TFreeCase{"ScrollBarOnChange",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TScrollBar>(f, 120, 17);
                      // The position is left at its starting value, and the Right key changes it.
                      // The key reaches the bar only because the test body focused it.
                      c->OnChange = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl&) { uitest::PressKeyInFocus(VK_RIGHT); }},
        TFreeCase{"UpDownOnClick",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TUpDown>(f, 16, 24);
                      // The control is 24 high and the click is at y = 3, so it lands on the upper
                      // button.
                      c->OnClick = [freeIt](TObject*, TUDBtnType) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::ClickMouse(c, 8, 3); }},
        TFreeCase{"UpDownOnClickFromTheAssociatesKeys",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* edit = Place<TEdit>(f, 100, 24);
                      auto* c = new TUpDown(&f);
                      // The key goes to the edit, which passes it on to the up-down. The up-down
                      // is thus freed while another control, which lives on, is still handling the
                      // key.
                      c->SetAssociate(edit);
                      c->OnClick = [freeIt](TObject*, TUDBtnType) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::PressKey(*static_cast<TUpDown&>(c).Associate(), VK_UP); }},
        TFreeCase{"BitBtnOnClick",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TBitBtn>(f, 80, 28);
                      c->OnClick = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::ClickMouse(c, 20, 10); }},
        TFreeCase{"SpeedButtonOnClick",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TSpeedButton>(f, 23, 22);
                      c->SetGroupIndex(1);
                      c->OnClick = [freeIt](TObject*) { freeIt(); };
                      return c;
                  },
                  [](TControl& c) { uitest::ClickMouse(c, 10, 10); }},
        TFreeCase{"PanelWhosePopupMenuItemFreesIt",
                  [](TForm& f, const std::function<void()>& freeIt) -> TControl* {
                      auto* c = Place<TPanel>(f);
                      // The menu and its item belong to the form and not to the panel, so they are
                      // still there when the panel has been deleted.
                      auto* menu = new TPopupMenu(&f);
                      auto* item = new TMenuItem(&f);
                      item->SetCaption("Free");
                      menu->Items()->Add(item);
                      // The menu goes too, while its window is delivering the choice.
                      item->OnClick = [menu, freeIt](TObject*) {
                          // Deleting the panel first leaves menu valid, as the handler holds its
                          // own copy of the pointer and does not have to ask the panel for it.
                          freeIt();
                          delete menu;
                      };
                      c->SetPopupMenu(menu);
                      return c;
                  },
                  [](TControl& c) {
                      // Popup has to return with the menu still open, because the next line looks
                      // it up as the active popup.
                      c.PopupMenu()->Popup(50, 50);
                      auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                      // This leaves only the act function. The test body goes on and then also
                      // fails its count, since nothing was freed.
                      ASSERT_NE(shown, nullptr);
                      // trigger() calls OnClick before it returns, so panel and menu are deleted
                      // during this call and shown must not be used after it.
                      shown->actions()[0]->trigger();
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmo
