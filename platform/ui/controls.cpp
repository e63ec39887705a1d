/*
 * Keeps a tree of controls in step with the Qt widgets that show them. A setter stores its value
 * in the control, passes it to the widget through peer_, and tells the parent where layout may be
 * affected. A parent lists its children in controls_, for stacking and alignment, and the windowed
 * ones also in tabList_, for tab order. Fonts and colours flow down the tree through
 * ApplyParentFontAndColor; changes of bounds and visibility flow up through RequestParentAlign and
 * ChildChanged. Realign answers by calling SetBounds on the children, so aligning_ and
 * holdChildChanges_ keep it from re-entering itself or reporting each step.
 */
#include "platform/ui/controls.h"

#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/peer_qt.h"

#include <QCoreApplication>
#include <QPalette>
#include <algorithm>

namespace velmo {

// --- TControl ------------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TControl, TComponent) {
    // The Default values repeat the field initialisers in controls.h (Align is alNone, Visible is
    // true and so on), so change the two together.
    c.Property("Left", &TControl::Left, &TControl::SetLeft).Default(0);
    c.Property("Top", &TControl::Top, &TControl::SetTop).Default(0);
    c.Property("Width", &TControl::Width, &TControl::SetWidth);
    c.Property("Height", &TControl::Height, &TControl::SetHeight);
    c.Property("Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
    c.Property("Color", &TControl::Color, &TControl::SetColor);
    c.Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
    // There is no setter: the TFont is edited in place and reports through its OnChange, which
    // leads to FontOnChange.
    c.Property("Font", &TControl::Font);
    c.Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(true);
    c.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(true);
    c.Property("Hint", &TControl::Hint, &TControl::SetHint).Default("");
    c.Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint).Default(false);
    c.Property("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
    c.Property("Visible", &TControl::Visible, &TControl::SetVisible).Default(true);
    c.Event("OnClick", &TControl::OnClick);
    c.Event("OnDblClick", &TControl::OnDblClick);
    c.Event("OnResize", &TControl::OnResize);
    c.Event("OnMouseDown", &TControl::OnMouseDown);
    c.Event("OnMouseUp", &TControl::OnMouseUp);
    c.Event("OnMouseMove", &TControl::OnMouseMove);
}

TControl::TControl(TComponent* owner) : TControl(owner, MakePeer<QWidget>()) {}

TControl::TControl(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TComponent(owner), peer_(std::move(peer)), font_(std::make_unique<TFont>()) {
    Init();
}

// Runs inside the TControl constructor, where a virtual call would not reach a derived class. It
// therefore calls ApplyFont and ApplyPalette directly instead of the FontChanged and ColorChanged
// hooks.
void TControl::Init() {
    peer_->Attach(this);
    font_->OnChange = [this](TObject*) { FontOnChange(); };
    // A widget without a parent would be a window of its own: it stays hidden until it has a parent.
    peer_->Widget()->hide();
    ApplyFont();
    ApplyPalette();
}

TControl::~TControl() {
    // Notices go out while the object is still a control.
    BeginDestroy();
    // Called directly rather than through SetParent(nullptr), which would also turn the widget
    // into a window of its own just before its release.
    if (parent_) parent_->RemoveControl(this);
    parent_ = nullptr;
    peer_->Release();
}

// The new bounds are stored before the widget is moved, so a WidgetGeometryChanged call with the
// same numbers finds nothing to do. Negative sizes become 0 before the comparison: SetWidth(-5) on
// a control of width 0 is no change and raises no OnResize.
void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    const bool sized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    QWidget* widget = peer_->Widget();
    if (widget->isWindow()) {
        // move places a window by the corner of its frame, whereas setGeometry would place the
        // area inside the frame.
        widget->move(left, top);
        widget->resize(width, height);
    } else {
        widget->setGeometry(left, top, width, height);
    }
    if (sized) SizeChanged();
    // The parent may override what was just set. Setting Width to 50 on an alTop child of a parent
    // 200 wide stores 50, then Realign calls SetBounds again with 200 and width_ ends at 200.
    // While the parent is itself aligning, the request is dropped.
    if (align_ != alNone) RequestParentAlign();
    if (parent_ && !parent_->holdChildChanges_) parent_->ChildChanged(this);
}

void TControl::SizeChanged() {
    // Aligned children are placed before OnResize is raised, so a handler sees the new layout
    // unless alignment is disabled.
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->Realign();
    Resize();
}

// Takes over bounds the widget already has. Unlike SetBounds it neither moves the widget nor asks
// the parent to align or reports a ChildChanged.
void TControl::WidgetGeometryChanged(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    const bool sized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (sized) SizeChanged();
}

void TControl::SetClientWidth(int value) {
    // Adds whatever the control has outside its client area. With Width 120 and ClientWidth 116, a
    // value of 100 gives SetWidth(104); where the two are equal, as in the base class, the value
    // goes through unchanged.
    SetWidth(value + (Width() - ClientWidth()));
}
void TControl::SetClientHeight(int value) {
    SetHeight(value + (Height() - ClientHeight()));
}

TPoint TControl::ClientToScreen(TPoint p) const {
    const QPoint g = peer_->Widget()->mapToGlobal(QPoint(p.X, p.Y));
    return Point(g.x(), g.y());
}

TPoint TControl::ScreenToClient(TPoint p) const {
    const QPoint l = peer_->Widget()->mapFromGlobal(QPoint(p.X, p.Y));
    return Point(l.x(), l.y());
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // Walks up from the new parent before anything is changed, so a refused call leaves the tree
    // as it was. A loop in the tree would keep walks to the top, such as GetParentForm, from
    // ending. A null parent skips the walk.
    for (const TControl* p = parent; p; p = p->parent_)
        if (p == this) throw EInvalidOperation("A control cannot have itself or a child as its parent");
    if (parent_) parent_->RemoveControl(this);
    QWidget* widget = peer_->Widget();
    if (parent) {
        parent->InsertControl(this);
        // setParent hides the widget; ApplyWidgetVisible shows it again when Visible says so.
        widget->setParent(parent->Peer().ChildArea());
        // Qt's setParent moves the widget to (0, 0) in its new parent, so the stored bounds have
        // to be set again.
        widget->setGeometry(left_, top_, width_, height_);
        ApplyParentFontAndColor();
        ApplyWidgetVisible();
        if (align_ != alNone) parent->Realign();
        parent->ChildChanged(this);
    } else {
        // visible_ is not touched here, so a control whose Visible is true appears again once it
        // gets a new parent.
        widget->setParent(nullptr);
    }
}

void TControl::ApplyWidgetVisible() {
    QWidget* widget = peer_->Widget();
    if (widget->isWindow() && !parent_) return; // windows (forms) show themselves
    widget->setVisible(visible_ && parent_ != nullptr);
}

void TControl::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    ApplyWidgetVisible();
    VisibleChanged();
    // Realign skips invisible controls, so hiding an alTop child of height 30 gives those 30
    // pixels back to its aligned siblings.
    if (align_ != alNone) RequestParentAlign();
    if (parent_) parent_->ChildChanged(this);
}

bool TControl::Showing() const {
    return peer_->Widget()->isVisible();
}

void TControl::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    peer_->Widget()->setEnabled(value);
    EnabledChanged();
}

void TControl::SetColor(TColor value) {
    // Cleared before the comparison, because choosing the colour the parent happens to have must
    // still stop the control from following it.
    parentColor_ = false;
    if (value == color_) return;
    color_ = value;
    ColorChanged();
}

void TControl::SetParentColor(bool value) {
    parentColor_ = value;
    if (value) ApplyParentFontAndColor();
}

void TControl::SetParentFont(bool value) {
    parentFont_ = value;
    if (value)
        ApplyParentFontAndColor();
    else
        ApplyFont(); // the widget keeps this font from now on, whatever its parent's does
}

// Copies from the parent what the control follows. Assigning the font can raise its OnChange;
// applyingParentFont_ tells FontOnChange that the change came from the parent, and without it the
// copy would set parentFont_ to false. ColorChanged in a TWinControl calls this on its children,
// so a colour travels down the tree and stops where it is already equal or ParentColor is false.
void TControl::ApplyParentFontAndColor() {
    if (!parent_) return;
    if (parentFont_) {
        applyingParentFont_ = true;
        font_->Assign(parent_->Font());
        applyingParentFont_ = false;
    }
    if (parentColor_ && color_ != parent_->color_) {
        color_ = parent_->color_;
        ColorChanged();
    }
}

void TControl::FontOnChange() {
    if (!applyingParentFont_) parentFont_ = false;
    FontChanged();
}

void TControl::FontChanged() {
    ApplyFont();
    // The text colour belongs to TFont, so a font change needs the palette set as well.
    ApplyPalette();
    Invalidate();
}

void TControl::ColorChanged() {
    ApplyPalette();
    Invalidate();
}

void TControl::ApplyFont() {
    QWidget* widget = peer_->Widget();
    const QFont& font = ToQFont(*font_);
    // A widget showing its parent's font has it already (Qt passes a font on to the children that set
    // none), and a new widget the application's: setting it again would only cost.
    if (parentFont_ && widget->font() == font) return;
    widget->setFont(font);
}

// Sets the font's colour and Color under several palette roles, since different widgets read
// different ones. Equal colours alone do not allow the early return: without WA_SetPalette the
// widget only inherits them and would follow a later change of its parent's palette.
void TControl::ApplyPalette() {
    QWidget* widget = peer_->Widget();
    QPalette palette = widget->palette();
    const QColor text = ToQColor(font_->Color());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    const QColor color = ToQColor(color_);
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Button, color);
    // Setting the same colours again would cost a palette change through the widget and its children.
    if (widget->testAttribute(Qt::WA_SetPalette) && palette == widget->palette()) return;
    widget->setPalette(palette);
}

void TControl::TextChanged() {
    Invalidate();
}
void TControl::VisibleChanged() {}
void TControl::EnabledChanged() {
    Invalidate();
}

void TControl::SetHint(const String& value) {
    hint_ = value;
    peer_->Widget()->setToolTip(showHint_ ? ToQString(hint_) : QString());
}

void TControl::SetShowHint(bool value) {
    showHint_ = value;
    // Passes the unchanged hint to refresh the tooltip. SetHint must therefore not return early
    // when the text is equal, or the tooltip would keep its old state.
    SetHint(hint_);
}

void TControl::SetAlign(TAlign value) {
    if (value == align_) return;
    align_ = value;
    // Changing to alNone leaves this control's bounds as they are, while siblings that are still
    // aligned take over its room.
    RequestParentAlign();
}

void TControl::RequestParentAlign() {
    if (parent_ && !parent_->aligning_) parent_->Realign();
}

void TControl::SetText(const String& value) {
    if (value == text_) return;
    text_ = value;
    TextChanged();
}

TPopupMenu* TControl::PopupMenu() const {
    return popupMenu_.get();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    popupMenu_ = menu;
    if (menu) menu->FreeNotification(this);
}

void TControl::Invalidate() {
    peer_->Widget()->update();
}
void TControl::Repaint() {
    if (PaintInProgress())
        peer_->Widget()->update();
    else
        peer_->Widget()->repaint();
}

void TControl::BringToFront() {
    if (parent_) {
        // The order of controls_ mirrors the stacking of the widgets, so both are changed. The tab
        // order is kept in tabList_ and stays the same. Realign breaks ties by the order of
        // controls_, so the next alignment may place equal siblings differently.
        auto& list = parent_->controls_;
        list.erase(std::find(list.begin(), list.end(), this));
        list.push_back(this);
    }
    peer_->Widget()->raise();
}

void TControl::SendToBack() {
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::find(list.begin(), list.end(), this));
        list.insert(list.begin(), this);
    }
    peer_->Widget()->lower();
}

void TControl::Click() {
    OnClick(this);
}
void TControl::DblClick() {
    OnDblClick(this);
}
void TControl::Resize() {
    OnResize(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    OnMouseMove(this, shift, x, y);
}

TComponent* TControl::GetParentComponent() const {
    return parent_;
}

void TControl::SetParentComponent(TComponent* parent) {
    // A null parent, or one that is not a TWinControl, leaves the current parent in place.
    if (auto* container = dynamic_cast<TWinControl*>(parent)) SetParent(container);
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TControl::Loaded() {
    TComponent::Loaded();
    // Each loaded child asks for the sort. The first call with orders pending settles them for all
    // siblings and clears the marks, so later calls return at once.
    if (parent_) parent_->SortTabOrderAfterLoading();
}

TCustomForm* GetParentForm(const TControl* control) {
    if (!control) return nullptr;
    while (control->Parent())
        control = control->Parent();
    // The topmost control need not be a form: for a button on a panel without a parent the cast
    // fails and the answer is nullptr.
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(control));
}

// --- TWinControl ---------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TWinControl, TControl) {
    c.Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Default(-1);
    c.Property("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop);
    c.Event("OnEnter", &TWinControl::OnEnter);
    c.Event("OnExit", &TWinControl::OnExit);
    c.Event("OnKeyDown", &TWinControl::OnKeyDown);
    c.Event("OnKeyUp", &TWinControl::OnKeyUp);
    c.Event("OnKeyPress", &TWinControl::OnKeyPress);
}

TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, MakePeer<QWidget>()) {
    // A plain container shows its colour.
    Peer().Widget()->setAutoFillBackground(true);
}

TWinControl::TWinControl(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TControl(owner, std::move(peer)) {
    // During construction FocusOnClick resolves to the version of this class, which answers false.
    // A derived class that overrides it has to call UpdateFocusPolicy again in its own constructor
    // for the override to count.
    UpdateFocusPolicy();
}

TWinControl::~TWinControl() {
    // Children go first, while this control and its widget are whole (each leaves controls_ itself and
    // its owner with the removal notice); then this control's own notices go out.
    ++alignDisabled_;
    // The raised alignDisabled_ keeps Realign from running for each child that leaves. The list is
    // read afresh each time round, because deleting a child may also free siblings that it owns.
    while (!controls_.empty())
        delete controls_.back();
    BeginDestroy();
}

TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount())
        throw EListError("Control index out of bounds (" + std::to_string(index) + ")");
    return controls_[static_cast<std::size_t>(index)];
}

bool TWinControl::ContainsControl(const TControl* control) const {
    // The walk starts at the control itself, so a control contains itself; nullptr gives false.
    for (; control; control = control->Parent())
        if (control == this) return true;
    return false;
}

// Only records the link, with the newcomer last in both lists. SetParent places the widget and
// reports the change afterwards.
void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    control->parent_ = this;
    if (auto* win = dynamic_cast<TWinControl*>(control)) tabList_.push_back(win);
}

void TWinControl::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    // The pointer is compared as a plain TControl. A dynamic_cast to TWinControl would fail when
    // the call comes from ~TControl, where that part of the object is already gone, and a dangling
    // entry would stay in tabList_.
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
    control->parent_ = nullptr;
    if (IsDestroying()) return;
    if (control->align_ != alNone) Realign();
    ChildChanged(control);
}

void TWinControl::ChildChanged(TControl*) {}

void TWinControl::SetTabStop(bool value) {
    tabStop_ = value;
    UpdateFocusPolicy();
}

void TWinControl::UpdateFocusPolicy() {
    // StrongFocus accepts both Tab and a click, so FocusOnClick matters only while TabStop is
    // false.
    Peer().Widget()->setFocusPolicy(tabStop_         ? Qt::StrongFocus
                                    : FocusOnClick() ? Qt::ClickFocus
                                                     : Qt::NoFocus);
}

int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    const auto& list = Parent()->tabList_;
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
    if (IsLoading()) {
        // Siblings read later may not exist yet: the order is settled once all are read (Loaded).
        pendingTabOrder_ = value;
        tabOrderPending_ = true;
        return;
    }
    if (!Parent()) return;
    auto& list = Parent()->tabList_;
    const int count = static_cast<int>(list.size());
    if (value < 0 || value >= count) value = count - 1;
    const int current = TabOrder();
    if (current == value) return;
    // The value is the final position, so it needs no correction after the erase. With A, B, C, D,
    // moving A to 2 leaves B, C, D and then gives B, C, A, D.
    list.erase(list.begin() + current);
    list.insert(list.begin() + value, this);
}

void TWinControl::SortTabOrderAfterLoading() {
    if (std::none_of(tabList_.begin(), tabList_.end(), [](TWinControl* c) { return c->tabOrderPending_; }))
        return;
    // Controls with a pending order come first, in ascending order; the others compare as equal,
    // and the stable sort keeps their sequence. For A without an order, B with 1 and C with 0 the
    // result is C, B, A.
    std::stable_sort(tabList_.begin(), tabList_.end(), [](TWinControl* a, TWinControl* b) {
        if (a->tabOrderPending_ != b->tabOrderPending_) return a->tabOrderPending_;
        return a->tabOrderPending_ && a->pendingTabOrder_ < b->pendingTabOrder_;
    });
    for (TWinControl* c : tabList_)
        c->tabOrderPending_ = false;
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
    for (TWinControl* c : tabList_) {
        list.push_back(c);
        c->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop) const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    const int count = static_cast<int>(list.size());
    if (count == 0) return nullptr;
    int start = static_cast<int>(std::find(list.begin(), list.end(), current) - list.begin());
    // When current is nullptr or not in the list, the search starts just outside it, so the first
    // step lands on the first or the last entry.
    if (start == count) start = goForward ? -1 : count;
    for (int i = 1; i <= count; ++i) {
        // Adding count before the second remainder keeps the index from going negative. With three
        // entries, going back from 0 gives -1 and so 2; going forward from 2 gives 3 and so 0.
        // When current is in the list, the last step returns to it, so it can be the answer
        // itself.
        const int index = ((goForward ? start + i : start - i) % count + count) % count;
        TWinControl* c = list[static_cast<std::size_t>(index)];
        if (c->CanFocus() && (!checkTabStop || c->TabStop())) return c;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop)) next->SetFocus();
}

TShortCutClaim TWinControl::ClaimShortCut(Word, TShiftState, const TWinControl*) const {
    return TShortCutClaim::None;
}

bool TWinControl::ShortCut(Word, TShiftState) {
    return false;
}

bool TWinControl::CanFocus() const {
    const TControl* c = this;
    for (; c; c = c->Parent()) {
        if (!c->Visible() || !c->Enabled()) return false;
        // Stops on the topmost control instead of running on to nullptr, because the final test
        // needs it: the focus is possible only under a form.
        if (!c->Parent()) break;
    }
    return dynamic_cast<const TCustomForm*>(c) != nullptr;
}

bool TWinControl::Focused() const {
    return Peer().Widget()->hasFocus();
}

void TWinControl::SetFocus() {
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    // Taken before setFocus, which can run focus handlers before it returns.
    const std::weak_ptr<const void> alive = AliveToken();
    Peer().Widget()->setFocus(Qt::OtherFocusReason);
    if (alive.expired()) return; // a focus handler freed the control
    // The form learns at once, so OnExit/OnEnter do not wait for the window to be active.
    if (TCustomForm* form = GetParentForm(this); form && form != this) form->ActiveControlFocused(this);
}

// Only positions change, so no child raises OnResize. The previous hold is restored rather than
// cleared: inside an outer operation that is already holding, the outer one makes the single
// report.
void TWinControl::ScrollBy(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    const bool wasHolding = holdChildChanges_;
    holdChildChanges_ = true;
    for (TControl* c : controls_)
        if (c->align_ == alNone) c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    holdChildChanges_ = wasHolding;
    if (!wasHolding) ChildChanged(nullptr);
}

bool TWinControl::ScrollPixels(int dx, int dy, const TRect& rect) {
    QWidget* widget = peer_->Widget();
    const QRect area(rect.Left, rect.Top, rect.Width(), rect.Height());
    if (PaintInProgress() || !widget->isVisible()) {
        widget->update(area);
        return false;
    }
    // A paint still pending inside `rect` would be done where it was asked for, and the stale pixels
    // moved elsewhere would stay: pending paints are done first (nothing to do in the usual case).
    QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
    // The overload with a rectangle moves pixels only; child widgets stay where they are.
    widget->scroll(dx, dy, area);
    return true;
}

void TWinControl::EnableAlign() {
    // Calls nest: after two DisableAlign calls the second EnableAlign runs Realign. One call too
    // many is ignored, so the count cannot go below 0.
    if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

void TWinControl::AdjustClientRect(TRect&) const {}

// Each placed child cuts its strip off r. In a client area of 200 by 100, an alTop child of height
// 20 takes the top and an alBottom child of height 10 starts at 90. An alLeft child of width 50
// then gets (0, 20, 50, 70), and alClient the remaining (50, 20, 150, 70).
void TWinControl::Realign() {
    if (aligning_ || alignDisabled_ > 0 || IsDestroying()) return;
    if (std::none_of(controls_.begin(), controls_.end(), [](TControl* c) { return c->align_ != alNone; }))
        return;
    aligning_ = true;
    const bool wasHolding = holdChildChanges_;
    holdChildChanges_ = true;
    TRect r = ClientRect();
    AdjustClientRect(r);
    // Returns a sorted copy, so the order is fixed before the first child of the group moves, and
    // a handler that restacks controls_ does not disturb the loop.
    auto pick = [&](TAlign align, auto key) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->align_ == align && c->visible_) list.push_back(c);
        std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
        return list;
    };
    for (TControl* c : pick(alTop, [](TControl* c) { return c->top_; })) {
        c->SetBounds(r.Left, r.Top, r.Width(), c->height_);
        // The height is read after SetBounds, so r follows the size the child ended up with.
        r.Top += c->height_;
    }
    // The negated bottom edge puts the lowest control first: edges at 100 and 80 give keys -100
    // and -80, and the one at 100 stays at the bottom.
    for (TControl* c : pick(alBottom, [](TControl* c) { return -(c->top_ + c->height_); })) {
        c->SetBounds(r.Left, r.Bottom - c->height_, r.Width(), c->height_);
        r.Bottom -= c->height_;
    }
    for (TControl* c : pick(alLeft, [](TControl* c) { return c->left_; })) {
        // The strips above may overlap. In a height of 100, a top of 80 and a bottom of 40 leave r
        // from 80 to 60, a height of -20 that counts as 0.
        c->SetBounds(r.Left, r.Top, c->width_, std::max(r.Height(), 0));
        r.Left += c->width_;
    }
    for (TControl* c : pick(alRight, [](TControl* c) { return -(c->left_ + c->width_); })) {
        c->SetBounds(r.Right - c->width_, r.Top, c->width_, std::max(r.Height(), 0));
        r.Right -= c->width_;
    }
    // r is not reduced here, so several alClient children get the same rectangle and lie on top of
    // each other.
    for (TControl* c : pick(alClient, [](TControl*) { return 0; }))
        c->SetBounds(r.Left, r.Top, std::max(r.Width(), 0), std::max(r.Height(), 0));
    holdChildChanges_ = wasHolding;
    aligning_ = false;
    // aligning_ is already cleared, so a ChildChanged override may call Realign again. One that
    // does so unconditionally would recurse without end while an aligned child exists.
    if (!wasHolding) ChildChanged(nullptr);
}

void TWinControl::FontChanged() {
    // The control's own widget is updated before its children. A child that takes over the font
    // then runs its own FontChanged, which carries the change further down.
    TControl::FontChanged();
    for (TControl* c : controls_)
        if (c->ParentFont()) c->ApplyParentFontAndColor();
}

void TWinControl::ColorChanged() {
    TControl::ColorChanged();
    for (TControl* c : controls_)
        if (c->ParentColor()) c->ApplyParentFontAndColor();
}

void TWinControl::KeyDown(Word& key, TShiftState shift) {
    OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(Word& key, TShiftState shift) {
    OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char16_t& key) {
    OnKeyPress(this, key);
}
bool TWinControl::WantsKey(Word) const {
    return false;
}
void TWinControl::DoEnter() {
    OnEnter(this);
}
void TWinControl::DoExit() {
    OnExit(this);
}

// --- TGraphicControl, TCustomControl --------------------------------------------------------------------

VELMO_DEFINE_CLASS(TGraphicControl, TControl) {}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), canvas_(std::make_unique<TCanvas>()) {
    Peer().Widget()->setFocusPolicy(Qt::NoFocus);
}

TGraphicControl::~TGraphicControl() = default;

VELMO_DEFINE_CLASS(TCustomControl, TWinControl) {}

// Goes to the constructor with a peer, so autoFillBackground is not turned on here as it is in
// TWinControl(owner).
TCustomControl::TCustomControl(TComponent* owner) : TCustomControl(owner, MakePeer<QWidget>()) {}

TCustomControl::TCustomControl(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TWinControl(owner, std::move(peer)), canvas_(std::make_unique<TCanvas>()) {}

TCustomControl::~TCustomControl() = default;

} // namespace velmo
