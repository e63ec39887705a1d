// Menus: TMenuItem and TPopupMenu, the menu that controls show through their PopupMenu property.
//
// Items. A popup menu holds a root item (Items), whose sub-items are the menu's entries; any item may
// hold sub-items of its own (a submenu). An item's Owner (the component model) decides who frees it,
// its parent item where it shows; freeing an item frees its sub-items, each leaving its owner with the
// usual notice, and freeing a menu frees all its items. A form description nests items under their
// menu or parent item ("components"), as it nests controls. An item whose Caption is "-" is a separator.
//
// Showing. A control shows its PopupMenu (when AutoPopup is on) on a context-menu request: a right
// click or the Menu key. It sets PopupComponent to itself and calls Popup with the screen position of
// the mouse (or of the control, for the key). Popup raises OnPopup, which may still change the items,
// then shows the visible items and returns at once; when the user chooses an item its Click runs, which
// raises its OnClick with the item as Sender (an AutoCheck item toggles Checked first). Disabled items
// show greyed and cannot be chosen.
//
// Tests. TPopupHandlerScope answers Popup in place of the window system: while one lives, Popup raises
// OnPopup and calls the scope's handler with the menu and the position, and shows nothing. The test
// chooses an item by calling its Click.
#pragma once

#include "platform/core/component.h"
#include "platform/ui/controls.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmo {

class TPopupMenu;
class TPopupMenuState;

// Modifier bits of a ShortCut.
constexpr Integer scShift = 0x2000;
constexpr Integer scCtrl = 0x4000;
constexpr Integer scAlt = 0x8000;

class TMenuItem : public TComponent {
    VELMO_CLASS(TMenuItem, TComponent)

public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const String& Caption() const { return caption_; }
    void SetCaption(const String& value) { caption_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    // Clicking the item toggles Checked.
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool value) { autoCheck_ = value; }
    // Checked radio items of one parent with the same GroupIndex exclude each other.
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool value) { radioItem_ = value; }
    Integer GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(Integer value) { groupIndex_ = value; }
    // Shown in bold: the item a double click would choose.
    bool Default() const { return default_; }
    void SetDefault(bool value) { default_ = value; }
    const String& Hint() const { return hint_; }
    void SetHint(const String& value) { hint_ = value; }
    // A virtual key (VK_*) plus scShift, scCtrl and scAlt; shown beside the caption and working while the
    // menu is open. 0 is none.
    Integer ShortCut() const { return shortCut_; }
    void SetShortCut(Integer value) { shortCut_ = value; }
    bool IsLine() const { return caption_ == "-"; }

    // Sub-items, in menu order. They are not owned through this list (see the header comment), but a
    // parent item frees its sub-items when it goes.
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* operator[](int index) const { return Items(index); }
    int IndexOf(const TMenuItem* item) const;
    // Takes `item` from its current parent and adds it here (last, or at `index`). An item cannot hold
    // itself or one of its parents (EInvalidOperation).
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Takes the item out of this one without freeing it.
    void Delete(int index);
    void Remove(TMenuItem* item);
    // Frees every sub-item.
    void Clear();
    // The sub-item of that caption (letter case and "&" ignored), or nullptr.
    TMenuItem* Find(const String& caption) const;
    TMenuItem* Parent() const { return parent_; }
    // The popup menu the item shows in (through its parents), or nullptr.
    TPopupMenu* GetParentMenu() const;

    // What choosing the item does: toggles Checked for AutoCheck, then raises OnClick.
    virtual void Click();

    TNotifyEvent OnClick;

    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }
    void SetParentComponent(TComponent* parent) override;

private:
    friend class TPopupMenu;

    TMenuItem* parent_ = nullptr;
    TPopupMenu* menu_ = nullptr; // set on a menu's root item only
    std::vector<TMenuItem*> items_;
    String caption_;
    String hint_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    bool autoCheck_ = false;
    bool radioItem_ = false;
    bool default_ = false;
    Integer groupIndex_ = 0;
    Integer shortCut_ = 0;
};

class TPopupMenu : public TComponent {
    VELMO_CLASS(TPopupMenu, TComponent)

public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;

    // The root item, owned by the menu; its sub-items are the menu's entries.
    TMenuItem* Items() const { return items_.get(); }

    // The control whose context-menu request is being answered, during Popup; otherwise the last one.
    TControl* PopupComponent() const { return popupComponent_.get(); }
    void SetPopupComponent(TControl* control) { popupComponent_ = control; }

    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool value) { autoPopup_ = value; }

    // Shows the menu at screen position (x, y): raises OnPopup, then shows the visible items (or hands
    // them to the test handler) and returns at once.
    virtual void Popup(int x, int y);
    // The position of the last Popup.
    TPoint PopupPoint() const { return popupPoint_; }
    // Whether the menu is showing on the screen now.
    bool Showing() const;
    // Closes the menu if it is showing.
    void CloseMenu();

    TNotifyEvent OnPopup;

private:
    std::unique_ptr<TMenuItem> items_;
    TComponentPtr<TControl> popupComponent_;
    bool autoPopup_ = true;
    TPoint popupPoint_;
    std::unique_ptr<TPopupMenuState> state_;
};

// While it lives, TPopupMenu::Popup calls `handler` instead of showing a window (for tests). Scopes
// nest: the latest one answers.
class TPopupHandlerScope {
public:
    using Handler = std::function<void(TPopupMenu& menu, int x, int y)>;
    explicit TPopupHandlerScope(Handler handler);
    ~TPopupHandlerScope();
    TPopupHandlerScope(const TPopupHandlerScope&) = delete;
    TPopupHandlerScope& operator=(const TPopupHandlerScope&) = delete;

private:
    Handler previous_;
};

} // namespace velmo
