/*
 * Keeps menu items as a tree of plain data and turns it into a Qt menu only when Popup runs, so
 * later changes to the items show at the next Popup. Insert and Delete keep the two directions of
 * the tree, items_ and parent_, in step, and the item destructor relies on this to unlink itself.
 * Popup raises OnPopup first and then either calls the installed handler or builds and shows a new
 * QMenu. A chosen entry leads back to its item's Click through a reference that notices when the
 * item has been freed.
 */
#include "platform/ui/menus.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <algorithm>

namespace velmo {

namespace {

// The handler of the innermost TPopupHandlerScope, if any.
TPopupHandlerScope::Handler g_popupHandler;

// Drops each "&" and keeps the character after it: "S&ave" becomes "Save" and "&&" becomes "&". A
// "&" at the very end stays.
String WithoutMnemonic(const String& caption) {
    String out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

bool HasVisibleItems(const TMenuItem& item) {
    for (int i = 0; i < item.Count(); ++i)
        if (item.Items(i)->Visible()) return true;
    return false;
}

QKeySequence KeySequenceOf(Integer shortCut) {
    // The low byte is the virtual key and the modifier bits lie above it: 0x4053 is scCtrl plus
    // 0x53, the S key. A key Qt does not know gives an empty sequence, whatever the modifiers.
    const int key = QtKeyFromVirtualKey(static_cast<Word>(shortCut & 0xFF));
    if (key == Qt::Key_unknown) return {};
    int modifiers = 0;
    if (shortCut & scShift) modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl) modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt) modifiers |= Qt::AltModifier;
    return QKeySequence(key | modifiers);
}

// A Qt menu showing the visible sub-items of `parent`; submenus are its children.
QMenu* BuildMenu(const TMenuItem& parent, QWidget* parentWidget) {
    // Deleting the top menu deletes the submenus with it; a top menu built without a parent widget
    // must be freed by the caller.
    auto* menu = new QMenu(parentWidget);
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible()) continue;
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        const QString text = ToQString(item->Caption());
        // An item with sub-items only opens its submenu: its check mark, shortcut and Click are
        // not connected to anything here.
        if (item->Count() > 0) {
            QMenu* sub = BuildMenu(*item, menu);
            sub->setTitle(text);
            sub->setEnabled(item->Enabled());
            menu->addMenu(sub);
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setEnabled(item->Enabled());
        // Qt ignores setChecked on an action that is not checkable, so this comes first and also
        // covers an item that is merely Checked.
        action->setCheckable(item->Checked() || item->AutoCheck() || item->RadioItem());
        action->setChecked(item->Checked());
        if (item->ShortCut() != 0) action->setShortcut(KeySequenceOf(item->ShortCut()));
        if (item->Default()) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        // The item may be gone by the time the user chooses it (freed by an OnPopup handler elsewhere).
        QObject::connect(action, &QAction::triggered, menu, [watched = TComponentPtr<TMenuItem>(item)] {
            if (TMenuItem* chosen = watched.get()) Guarded(chosen, [chosen] { chosen->Click(); });
        });
    }
    return menu;
}

} // namespace

// --- TMenuItem -----------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TMenuItem, TComponent) {
    // The defaults repeat the field initialisers in menus.h; change them together.
    c.Property("AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck).Default(false);
    c.Property("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption).Default("");
    c.Property("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked).Default(false);
    c.Property("Default", &TMenuItem::Default, &TMenuItem::SetDefault).Default(false);
    c.Property("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled).Default(true);
    c.Property("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex).Default(0);
    c.Property("Hint", &TMenuItem::Hint, &TMenuItem::SetHint).Default("");
    c.Property("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem).Default(false);
    c.Property("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut).Default(0);
    c.Property("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible).Default(true);
    c.Event("OnClick", &TMenuItem::OnClick);
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
    // Sub-items go first, while this item is whole; each takes itself out of items_.
    while (!items_.empty())
        delete items_.back();
    // Without this the parent would keep a dangling pointer, and the loops that delete
    // items_.back() would not advance.
    if (parent_) parent_->Remove(this);
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("Menu index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<std::size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item) return;
    // Walks from this item up to the root, so a cycle is refused before anything has changed.
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (p == item) throw EInvalidOperation("A menu item cannot hold itself or one of its parents");
    if (item->parent_) item->parent_->Remove(item);
    // Clamped after the removal, because the item may have come from this same list. With A, B, C,
    // adding A passes index 3; once A is out only two are left, so 3 becomes 2 and the order is B,
    // C, A.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
}

void TMenuItem::Delete(int index) {
    // Items checks the index and throws before the list is touched.
    TMenuItem* item = Items(index);
    items_.erase(items_.begin() + index);
    item->parent_ = nullptr;
}

void TMenuItem::Remove(TMenuItem* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
}

void TMenuItem::Clear() {
    // The item's destructor removes it from items_, which is what ends the loop.
    while (!items_.empty())
        delete items_.back();
}

// Searches the direct sub-items only and answers the first match.
TMenuItem* TMenuItem::Find(const String& caption) const {
    const String wanted = WithoutMnemonic(caption);
    for (TMenuItem* item : items_)
        if (AnsiSameText(WithoutMnemonic(item->caption_), wanted)) return item;
    return nullptr;
}

TPopupMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* root = this;
    // Only a menu's root item has menu_ set, so a tree that is not in a menu answers nullptr.
    while (root->parent_)
        root = root->parent_;
    return root->menu_;
}

void TMenuItem::SetChecked(bool value) {
    checked_ = value;
    // Unchecking touches no other item, so a radio group may end up with none checked.
    if (!value || !radioItem_ || !parent_) return;
    for (TMenuItem* other : parent_->items_)
        if (other != this && other->radioItem_ && other->groupIndex_ == groupIndex_) other->checked_ = false;
}

void TMenuItem::Click() {
    // A radio item is only ever switched on by a click, so clicking it twice leaves it checked.
    // The state changes before OnClick, so the handler sees the new value.
    if (autoCheck_) SetChecked(radioItem_ ? true : !checked_);
    OnClick(this);
}

TComponent* TMenuItem::GetParentComponent() const {
    // Top entries name the menu as their parent and not its internal root item; SetParentComponent
    // makes the same translation the other way.
    if (parent_ && parent_->menu_) return parent_->menu_;
    return parent_;
}

void TMenuItem::SetParentComponent(TComponent* parent) {
    if (auto* menu = dynamic_cast<TPopupMenu*>(parent))
        menu->Items()->Add(this);
    else if (auto* item = dynamic_cast<TMenuItem*>(parent))
        item->Add(this);
}

// --- TPopupMenu ----------------------------------------------------------------------------------------

// The Qt menu on the screen while the popup menu shows; it deletes itself once hidden.
class TPopupMenuState {
public:
    // Becomes null by itself when Qt deletes the menu, so Showing and CloseMenu do not follow a
    // stale pointer.
    QPointer<QMenu> shown;
};

VELMO_DEFINE_CLASS(TPopupMenu, TComponent) {
    c.Property("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup).Default(true);
    c.Event("OnPopup", &TPopupMenu::OnPopup);
}

TPopupMenu::TPopupMenu(TComponent* owner)
    : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)),
      state_(std::make_unique<TPopupMenuState>()) {
    // Marks the root, which has no owner and is freed through items_.
    items_->menu_ = this;
}

TPopupMenu::~TPopupMenu() {
    // Controls that show this menu stop at once; then the items go, each leaving its owner.
    BeginDestroy();
    CloseMenu();
    items_.reset();
}

void TPopupMenu::Popup(int x, int y) {
    // Stored before OnPopup, so the handler can already read PopupPoint.
    popupPoint_ = Point(x, y);
    const std::weak_ptr<const void> alive = AliveToken();
    OnPopup(this);
    if (alive.expired()) return;
    if (g_popupHandler) {
        g_popupHandler(*this, x, y);
        return;
    }
    // A menu still open from an earlier Popup is closed before it is replaced.
    CloseMenu();
    // A menu without a visible item shows nothing.
    if (!HasVisibleItems(*items_)) return;
    EnsureQtApplication();
    QMenu* menu = BuildMenu(*items_, nullptr);
    // Gone once closed, whether an item was chosen (its action runs first) or not.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    state_->shown = menu;
    // Returns without waiting for a choice, so the menu has to live on the heap.
    menu->popup(QPoint(x, y));
}

bool TPopupMenu::Showing() const {
    return state_->shown && state_->shown->isVisible();
}

void TPopupMenu::CloseMenu() {
    QMenu* menu = state_->shown.data();
    // Cleared before hide, which emits aboutToHide: a CloseMenu reached from there finds nothing
    // and returns.
    state_->shown = nullptr;
    if (!menu) return;
    menu->hide();
    // The menu may be delivering the event whose handler got here.
    if (InEventDelivery())
        menu->deleteLater();
    else
        delete menu;
}

// --- TPopupHandlerScope --------------------------------------------------------------------------------

TPopupHandlerScope::TPopupHandlerScope(Handler handler) : previous_(std::move(g_popupHandler)) {
    // An empty handler makes Popup show real menus again while this scope lives.
    g_popupHandler = std::move(handler);
}

TPopupHandlerScope::~TPopupHandlerScope() {
    g_popupHandler = std::move(previous_);
}

} // namespace velmo
