#include "platform/ui/scrollbar.h"

#include "platform/ui/peer_qt.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <functional>
#include <optional>

namespace velmo {

namespace {

// The widget: a QScrollBar that tells its control when an action of the user ends (the mouse button or
// the key that drove it released), after the bar has handled the release.
class TQtScrollBar : public QScrollBar {
public:
    std::function<void()> ended;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        QScrollBar::mousePressEvent(e);
        mouseAction_ = true;
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QScrollBar::mouseReleaseEvent(e);
        if (std::exchange(mouseAction_, false) && e->buttons() == Qt::NoButton) End();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // QScrollBar inverts its controls so that Up moves up; that turns Right into a step to the left.
        // The arrows step the classic way: Left and Up towards Min, Right and Down towards Max.
        const bool plain = !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        if (plain && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up ||
                      e->key() == Qt::Key_Down)) {
            const bool towardsMax = e->key() == Qt::Key_Right || e->key() == Qt::Key_Down;
            triggerAction(towardsMax ? SliderSingleStepAdd : SliderSingleStepSub);
            e->accept();
            keyAction_ = true;
            return;
        }
        QScrollBar::keyPressEvent(e);
        keyAction_ = e->isAccepted();
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        QScrollBar::keyReleaseEvent(e);
        if (!e->isAutoRepeat() && std::exchange(keyAction_, false)) End();
    }
    // A change of the position that leaves the thumb on the same pixels, and the bar at neither end or
    // at the same end, changes nothing drawn (a record bar over a million records moves its thumb by a
    // pixel every few thousand records): the bar is not repainted for it.
    void sliderChange(SliderChange change) override {
        if (change == SliderValueChange && drawn_ && *drawn_ == Drawn()) return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* e) override {
        QScrollBar::paintEvent(e);
        drawn_ = Drawn();
    }

private:
    void End() {
        if (ended) ended();
    }

    // What a paint of the bar depends on besides its size, style and state.
    struct TDrawn {
        QRect thumb;
        bool atMinimum;
        bool atMaximum;
        friend bool operator==(const TDrawn&, const TDrawn&) = default;
    };
    TDrawn Drawn() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }

    bool mouseAction_ = false;
    bool keyAction_ = false;
    std::optional<TDrawn> drawn_;
};

} // namespace

// Connects the bar's signals that carry a value (the core's Connect takes slots without arguments).
class TScrollBarPeer {
public:
    static void Connect(TScrollBar& control) {
        auto* bar = control.Peer().WidgetAs<QScrollBar>();
        QPointer<TWidgetFilter> filter = control.Peer().Filter();
        auto live = [filter]() -> TScrollBar* {
            auto* c = filter ? static_cast<TScrollBar*>(filter->Control()) : nullptr;
            return c && !c->IsDestroying() ? c : nullptr;
        };
        QObject::connect(bar, &QAbstractSlider::actionTriggered, filter, [live, bar](int action) {
            if (TScrollBar* c = live()) Guarded(c, [&] { Action(*c, bar, action); });
        });
        QObject::connect(bar, &QAbstractSlider::sliderReleased, filter, [live, bar] {
            if (TScrollBar* c = live()) Guarded(c, [&] { c->UserScroll(scPosition, bar->sliderPosition()); });
        });
        QObject::connect(bar, &QAbstractSlider::valueChanged, filter, [live](int value) {
            TScrollBar* c = live();
            if (!c || c->applying_ || value == c->position_) return;
            Guarded(c, [&] {
                c->position_ = value;
                c->Change();
            });
        });
        if (auto* qt = dynamic_cast<TQtScrollBar*>(bar))
            qt->ended = [live] {
                if (TScrollBar* c = live()) Guarded(c, [&] { c->EndScroll(); });
            };
    }

private:
    // The bar has moved its slider for `action`; the control decides where it really goes.
    static void Action(TScrollBar& c, QScrollBar* bar, int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            c.UserScroll(scLineDown, c.position_ + c.smallChange_);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            c.UserScroll(scLineUp, c.position_ - c.smallChange_);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            c.UserScroll(scPageDown, c.position_ + c.largeChange_);
            break;
        case QAbstractSlider::SliderPageStepSub:
            c.UserScroll(scPageUp, c.position_ - c.largeChange_);
            break;
        case QAbstractSlider::SliderToMinimum:
            c.UserScroll(scTop, c.min_);
            break;
        case QAbstractSlider::SliderToMaximum:
            c.UserScroll(scBottom, c.MaxPosition());
            break;
        case QAbstractSlider::SliderMove:
            c.UserScroll(scTrack, bar->sliderPosition());
            break;
        default:
            break;
        }
    }
};

VELMO_DEFINE_CLASS(TScrollBar, TWinControl) {
    c.Property("Kind", &TScrollBar::Kind, &TScrollBar::SetKind).Default(sbHorizontal);
    c.Property("LargeChange", &TScrollBar::LargeChange, &TScrollBar::SetLargeChange).Default(1);
    c.Property("Max", &TScrollBar::Max, &TScrollBar::SetMax).Default(100);
    c.Property("Min", &TScrollBar::Min, &TScrollBar::SetMin).Default(0);
    c.Property("PageSize", &TScrollBar::PageSize, &TScrollBar::SetPageSize).Default(0);
    c.Property("Position", &TScrollBar::Position, &TScrollBar::SetPosition).Default(0);
    c.Property("SmallChange", &TScrollBar::SmallChange, &TScrollBar::SetSmallChange).Default(1);
    c.Event("OnChange", &TScrollBar::OnChange);
    c.Event("OnScroll", &TScrollBar::OnScroll);
}

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner, MakePeer<TQtScrollBar>()) {
    auto* bar = Peer().WidgetAs<QScrollBar>();
    bar->setOrientation(Qt::Horizontal);
    bar->setTracking(true);
    // The bar covers all of its area: a change of its position repaints the bar alone, not what lies
    // beneath it (a grid's cells running under its bar).
    bar->setAutoFillBackground(true);
    TScrollBarPeer::Connect(*this);
    ApplyRange();
    SetTabStop(true);
    SetBounds(0, 0, 121, 17);
}

TScrollBar::~TScrollBar() {
    if (auto* bar = dynamic_cast<TQtScrollBar*>(Peer().Widget())) bar->ended = nullptr;
}

void TScrollBar::SetKind(TScrollBarKind value) {
    if (value == kind_) return;
    kind_ = value;
    Peer().WidgetAs<QScrollBar>()->setOrientation(value == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
    if (!IsLoading()) SetBounds(Left(), Top(), Height(), Width());
}

Integer TScrollBar::MaxPosition() const {
    return std::max(min_, max_ - std::max(pageSize_ - 1, 0));
}

void TScrollBar::SetParams(Integer position, Integer min, Integer max) {
    min_ = min;
    max_ = std::max(max, min);
    if (IsLoading()) {
        // The other values may come later in the description; Loaded settles them.
        position_ = position;
        return;
    }
    const Integer clamped = std::clamp(position, min_, MaxPosition());
    const bool changed = clamped != position_;
    position_ = clamped;
    ApplyRange();
    if (changed) Change();
}

void TScrollBar::SetSmallChange(Integer value) {
    smallChange_ = std::max<Integer>(value, 1);
    ApplyRange();
}

void TScrollBar::SetLargeChange(Integer value) {
    largeChange_ = std::max<Integer>(value, 1);
    ApplyRange();
}

void TScrollBar::SetPageSize(Integer value) {
    pageSize_ = std::max<Integer>(value, 0);
    if (!IsLoading()) SetParams(position_, min_, max_);
}

void TScrollBar::ApplyRange() {
    auto* bar = Peer().WidgetAs<QScrollBar>();
    applying_ = true;
    bar->setRange(min_, MaxPosition());
    bar->setPageStep(pageSize_);
    bar->setSingleStep(smallChange_);
    bar->setValue(std::clamp(position_, min_, MaxPosition()));
    applying_ = false;
}

void TScrollBar::UserScroll(TScrollCode code, int position) {
    const std::weak_ptr<const void> alive = AliveToken();
    position = std::clamp(position, min_, MaxPosition());
    Scroll(code, position);
    if (alive.expired()) return;
    position = std::clamp(position, min_, MaxPosition());
    // The bar shows the position the handler settled on. During an action the bar takes its slider
    // position as its value once the action has run; after one, moving the slider would be a new action.
    auto* bar = Peer().WidgetAs<QScrollBar>();
    applying_ = true;
    if (code == scPosition || code == scEndScroll)
        bar->setValue(position);
    else
        bar->setSliderPosition(position);
    applying_ = false;
    if (position == position_) return;
    position_ = position;
    Change();
}

void TScrollBar::EndScroll() {
    UserScroll(scEndScroll, position_);
}

void TScrollBar::Scroll(TScrollCode code, int& position) {
    OnScroll(this, code, position);
}

void TScrollBar::Change() {
    OnChange(this);
}

void TScrollBar::Loaded() {
    TWinControl::Loaded();
    SetParams(position_, min_, max_);
}

} // namespace velmo
