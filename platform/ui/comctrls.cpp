/*
 * Steps a number with two arrow buttons or the associate's arrow keys and keeps that number shown
 * as the associate's text. Button clicks and filtered key presses both end in Step, which reads
 * the number back from the text, computes the next one, asks OnChanging, then stores, shows and
 * reports it. SetPosition is the route for code: it clamps and shows without raising either event.
 * While a description loads, values are stored raw, and Loaded puts the position through
 * SetPosition afterwards. The Qt objects hang off the up-down's widget and are reached through
 * guarded pointers, since Qt may delete them first.
 */
#include "platform/ui/comctrls.h"

#include "platform/ui/peer_qt.h"

#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <cstdint>

namespace velmo {

// The Qt side of an up-down: its two arrow buttons (children of its widget) and the watch on its
// associate's keys.
class TUpDownState {
public:
    QPointer<QToolButton> next;
    QPointer<QToolButton> prev;
    QPointer<QObject> keys;
    QPointer<QWidget> watched;
};

// Watches the associate's widget for the Up and Down keys (ArrowKeys). A child of the up-down's widget;
// installed after the associate's own filter, so it sees the keys before the associate's key pipeline.
class TUpDownKeys : public QObject {
public:
    TUpDownKeys(QWidget* parent, TWidgetFilter* filter) : QObject(parent), filter_(filter) {}

    // Returning false lets the key go on to the associate as usual; returning true ends it here.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !filter_) return false;
        auto* upDown = dynamic_cast<TUpDown*>(filter_->Control());
        if (!upDown || upDown->IsDestroying() || !upDown->arrowKeys_ || !upDown->Enabled()) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        // Arrows with Shift, Ctrl or Alt stay with the associate, for instance to extend a
        // selection. Other modifiers are not tested, so an arrow on the numeric keypad steps too.
        if ((e->key() != Qt::Key_Up && e->key() != Qt::Key_Down) ||
            (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            return false;
        const TUDBtnType button = e->key() == Qt::Key_Up ? btNext : btPrev;
        Guarded(upDown, [&] { upDown->Step(button); });
        // The key is consumed even when OnChanging refused the step or the position was already at
        // its end.
        return true;
    }

private:
    QPointer<TWidgetFilter> filter_;
};

// The defaults repeat the field initialisers in the class, such as Max 100 and Thousands true;
// change both together.
VELMO_DEFINE_CLASS(TUpDown, TWinControl) {
    c.Property("AlignButton", &TUpDown::AlignButton, &TUpDown::SetAlignButton).Default(udRight);
    c.Property("ArrowKeys", &TUpDown::ArrowKeys, &TUpDown::SetArrowKeys).Default(true);
    c.Property("Increment", &TUpDown::Increment, &TUpDown::SetIncrement).Default(1);
    c.Property("Max", &TUpDown::Max, &TUpDown::SetMax).Default(100);
    c.Property("Min", &TUpDown::Min, &TUpDown::SetMin).Default(0);
    c.Property("Orientation", &TUpDown::Orientation, &TUpDown::SetOrientation).Default(udVertical);
    c.Property("Position", &TUpDown::Position, &TUpDown::SetPosition).Default(0);
    c.Property("Thousands", &TUpDown::Thousands, &TUpDown::SetThousands).Default(true);
    c.Property("Wrap", &TUpDown::Wrap, &TUpDown::SetWrap).Default(false);
    c.Property("Associate", &TUpDown::Associate, &TUpDown::SetAssociate);
    c.Event("OnChanging", &TUpDown::OnChanging);
    c.Event("OnClick", &TUpDown::OnClick);
}

TUpDown::TUpDown(TComponent* owner)
    : TWinControl(owner, MakePeer<QWidget>()), state_(std::make_unique<TUpDownState>()) {
    QWidget* widget = Peer().Widget();
    for (QPointer<QToolButton>* slot : {&state_->next, &state_->prev}) {
        auto* button = new QToolButton(widget);
        // Without focus on the arrows, clicking one leaves the keyboard focus in the edit.
        button->setFocusPolicy(Qt::NoFocus);
        // Held down, a button goes on stepping.
        button->setAutoRepeat(true);
        // Mouse events and context-menu requests on the arrows are the up-down's.
        Peer().AddEventSource(button);
        *slot = button;
    }
    Peer().Connect(state_->next.data(), &QToolButton::clicked, [this] { Step(btNext); });
    Peer().Connect(state_->prev.data(), &QToolButton::clicked, [this] { Step(btPrev); });
    state_->keys = new TUpDownKeys(widget, Peer().Filter());
    SetBounds(0, 0, 16, 24);
    LayoutButtons();
}

TUpDown::~TUpDown() {
    WatchAssociateKeys(false);
}

void TUpDown::Resize() {
    LayoutButtons();
    TWinControl::Resize();
}

void TUpDown::LayoutButtons() {
    // Both buttons are needed below, and each pointer reads null once Qt has deleted its button.
    if (!state_ || !state_->next || !state_->prev) return;
    const int w = Width();
    const int h = Height();
    if (orientation_ == udVertical) {
        state_->next->setArrowType(Qt::UpArrow);
        state_->prev->setArrowType(Qt::DownArrow);
        state_->next->setGeometry(0, 0, w, h / 2);
        // The second button takes the remainder, so an odd size leaves no gap: height 25 gives 12
        // and 13.
        state_->prev->setGeometry(0, h / 2, w, h - h / 2);
    } else {
        state_->next->setArrowType(Qt::RightArrow);
        state_->prev->setArrowType(Qt::LeftArrow);
        state_->prev->setGeometry(0, 0, w / 2, h);
        state_->next->setGeometry(w / 2, 0, w - w / 2, h);
    }
}

void TUpDown::SetOrientation(TUDOrientation value) {
    orientation_ = value;
    LayoutButtons();
}

void TUpDown::SetMin(Integer value) {
    min_ = value;
    // Brings the position into the new range at once: with Position 50, setting Max to 20 makes it
    // 20.
    if (!IsLoading()) SetPosition(position_);
}

void TUpDown::SetMax(Integer value) {
    max_ = value;
    if (!IsLoading()) SetPosition(position_);
}

void TUpDown::SetPosition(Integer value) {
    if (IsLoading()) {
        // Min and Max may come later in the description.
        position_ = value;
        return;
    }
    // Min may be larger than Max, and std::clamp requires its lower bound first, so the two are
    // ordered here.
    position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    ShowPosition();
}

void TUpDown::SetThousands(bool value) {
    thousands_ = value;
    if (!IsLoading()) ShowPosition();
}

void TUpDown::SetAlignButton(TUDAlignButton value) {
    alignButton_ = value;
}

void TUpDown::ShowPosition() {
    TWinControl* associate = associate_.get();
    if (!associate) return;
    // Widened to 64 bits before negating, because the lowest Integer has no positive counterpart
    // of its own size.
    const std::string digits = std::to_string(position_ < 0 ? -static_cast<std::int64_t>(position_) : position_);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 gets one with 6 and
        // with 3 digits left, giving 1,234,567.
        if (thousands_ && i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    associate->SetText(position_ < 0 ? "-" + text : text);
}

void TUpDown::ReadAssociate() {
    TWinControl* associate = associate_.get();
    if (!associate) return;
    std::string text;
    for (char ch : associate->Text())
        if (ch != ',' && ch != ' ') text += ch;
    Integer value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse. "1,234" is read as 1234, while "12a", an empty text or a number
    // too large for Integer leaves the position as it was.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty())
        position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
}

void TUpDown::Step(TUDBtnType button) {
    // Handlers run inside this method and may free the up-down, so the token is tested after each
    // call before any member is touched.
    const std::weak_ptr<const void> alive = AliveToken();
    ReadAssociate();
    // Steps are counted from Min towards Max, which may be the smaller one.
    const int direction = max_ >= min_ ? 1 : -1;
    const std::int64_t span = std::abs(static_cast<std::int64_t>(max_) - min_);
    // Distance from Min, from 0 to span. With Min 10, Max 0 and Position 4 it is 6; btNext makes
    // it 7, which converts back to 3.
    std::int64_t along = (static_cast<std::int64_t>(position_) - min_) * direction;
    along += button == btNext ? increment_ : -static_cast<std::int64_t>(increment_);
    // From 100 in a range of 0 to 100, a step of 1 gives 101: Wrap turns that into 0, otherwise it
    // stays at 100. An overshoot lands exactly on the other end, without carrying the excess.
    if (along > span) along = wrap_ ? 0 : span;
    if (along < 0) along = wrap_ ? span : 0;
    const auto next = static_cast<Integer>(min_ + along * direction);
    bool allow = true;
    OnChanging(this, allow);
    if (alive.expired() || !allow) return;
    // The value was computed before OnChanging ran, so it replaces any Position set by that
    // handler.
    position_ = next;
    ShowPosition();
    if (alive.expired()) return; // the associate's OnChange may free the up-down
    OnClick(this, button);
}

void TUpDown::SetAssociate(TWinControl* value) {
    if (value == associate_.get()) return;
    if (value == this) throw EInvalidOperation("An up-down cannot be its own associate");
    WatchAssociateKeys(false);
    if (TWinControl* old = associate_.get()) old->RemoveFreeNotification(this);
    associate_ = value;
    if (!value) return;
    value->FreeNotification(this);
    // Must follow the assignment of associate_, from which the widget to watch is taken.
    WatchAssociateKeys(true);
    if (IsLoading()) return; // the stored bounds are already beside it; Loaded shows Position
    PlaceBesideAssociate();
    ShowPosition();
}

void TUpDown::PlaceBesideAssociate() {
    TWinControl* associate = associate_.get();
    if (!associate) return;
    // Comes before the bounds, which are relative to the parent the two controls now share.
    SetParent(associate->Parent());
    const int w = Width();
    const int left = associate->Left();
    const int top = associate->Top();
    const int height = associate->Height();
    const int width = std::max(associate->Width() - w, 0);
    if (alignButton_ == udRight) {
        // An associate at 10, 100 wide, with an up-down 16 wide becomes 84 wide, and the up-down
        // starts at 94.
        associate->SetBounds(left, top, width, height);
        SetBounds(left + width, top, w, height);
    } else {
        SetBounds(left, top, w, height);
        associate->SetBounds(left + w, top, width, height);
    }
}

void TUpDown::WatchAssociateKeys(bool watch) {
    if (!state_) return;
    // The previous watch is dropped even when a new one is wanted, so at most one widget carries
    // the filter.
    if (state_->watched && state_->keys) state_->watched->removeEventFilter(state_->keys);
    state_->watched = nullptr;
    if (!watch || !associate_ || !state_->keys) return;
    QWidget* widget = WidgetOf(*associate_);
    widget->installEventFilter(state_->keys);
    state_->watched = widget;
}

void TUpDown::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    // The watched associate reads nullptr as soon as it begins to go.
    if (operation == opRemove && !associate_ && state_ && state_->watched) WatchAssociateKeys(false);
}

void TUpDown::Loaded() {
    TWinControl::Loaded();
    // Clamps the position stored raw during loading, now that Min and Max have both been read, and
    // writes it to the associate.
    SetPosition(position_);
}

} // namespace velmo
