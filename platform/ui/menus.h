// Menus: the TPopupMenu component that controls reference through their PopupMenu property.
//
// Only the component and its contract are here; the menu items and the Qt menu that shows them are
// still to come. A control shows its PopupMenu on a context-menu request (right click, the Menu key)
// by calling Popup with the screen position.
#pragma once

#include "platform/core/component.h"
#include "platform/ui/controls.h"

namespace velmo {

class TPopupMenu : public TComponent {
    VELMO_CLASS(TPopupMenu, TComponent)

public:
    explicit TPopupMenu(TComponent* owner) : TComponent(owner) {}

    // The control whose context-menu request is being answered, during Popup; otherwise the last one.
    TControl* PopupComponent() const { return popupComponent_.get(); }
    void SetPopupComponent(TControl* control) { popupComponent_ = control; }

    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool value) { autoPopup_ = value; }

    // Shows the menu at screen position (x, y); the base raises OnPopup and shows nothing yet.
    virtual void Popup(int x, int y);

    TNotifyEvent OnPopup;

private:
    TComponentPtr<TControl> popupComponent_;
    bool autoPopup_ = true;
};

} // namespace velmo
