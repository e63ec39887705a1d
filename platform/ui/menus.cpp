#include "platform/ui/menus.h"

namespace velmo {

VELMO_DEFINE_CLASS(TPopupMenu, TComponent) {
    c.Property("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup).Default(true);
    c.Event("OnPopup", &TPopupMenu::OnPopup);
}

void TPopupMenu::Popup(int, int) {
    OnPopup(this);
}

} // namespace velmo
