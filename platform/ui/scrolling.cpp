/*
 * Scrolls a control's children inside a contents widget that leaves room for a horizontal and a
 * vertical bar. A change to a child, the control's size or a bar's settings leads to
 * UpdateScrollBars, which works out the ranges, decides which bars show, lays them out and clamps
 * the positions again. Moving a bar's widget leads to SetPosition, which shifts the contents
 * through ScrollBy by the opposite amount. Children's coordinates therefore include the scroll
 * offset, and measuring code adds the position back.
 */
#include "platform/ui/scrolling.h"

#include "platform/ui/peer_qt.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

namespace velmo {

// The Qt side: the contents' widget (the child area) and the two bars' widgets beside it.
class TScrollingArea {
public:
    // Plain pointers: the control's widget is the Qt parent of all three and deletes them.
    QWidget* contents = nullptr;
    QScrollBar* horz = nullptr;
    QScrollBar* vert = nullptr;

    QScrollBar* Bar(TScrollBarKind kind) const { return kind == sbHorizontal ? horz : vert; }
    // The thickness of a bar in the style.
    int Extent() const { return vert->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vert); }
};

// --- TControlScrollBar ---------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TControlScrollBar, TPersistent) {
    c.Property("Increment", &TControlScrollBar::Increment, &TControlScrollBar::SetIncrement).Default(8);
    c.Property("Range", &TControlScrollBar::Range, &TControlScrollBar::SetRange).Default(0);
    c.Property("Visible", &TControlScrollBar::Visible, &TControlScrollBar::SetVisible).Default(true);
}

TControlScrollBar::TControlScrollBar(TScrollingWinControl& control, TScrollBarKind kind)
    : control_(control), kind_(kind) {}

TControlScrollBar::~TControlScrollBar() = default;

void TControlScrollBar::SetPosition(Integer value) {
    // MaxPosition is never below 0, so the clamp bounds stay in order.
    value = std::clamp<Integer>(value, 0, control_.MaxPosition(*this));
    if (value != position_) {
        // The contents move against the position: going from 10 to 30 gives -20, a shift left or
        // up.
        const int delta = position_ - value;
        position_ = value;
        if (kind_ == sbHorizontal)
            control_.ScrollBy(delta, 0);
        else
            control_.ScrollBy(0, delta);
    }
    QScrollBar* bar = control_.area_->Bar(kind_);
    // Without the blocker, setValue would emit valueChanged and call this method again. The bar is
    // set even when position_ stays the same, so it drops a value that was clamped away.
    const QSignalBlocker block(bar);
    bar->setValue(position_);
}

void TControlScrollBar::SetRange(Integer value) {
    // With AutoScroll on, UpdateScrollBars replaces this value with the measured extent; a range
    // set by hand lasts only with it off.
    range_ = std::max<Integer>(value, 0);
    control_.UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool value) {
    // This only permits the bar: it shows when the range also exceeds the room available.
    visible_ = value;
    control_.UpdateScrollBars();
}

void TControlScrollBar::SetIncrement(Integer value) {
    increment_ = std::max<Integer>(value, 1);
    control_.area_->Bar(kind_)->setSingleStep(increment_);
}

// --- TScrollingWinControl ------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TScrollingWinControl, TWinControl) {
    c.Property("AutoScroll", &TScrollingWinControl::AutoScroll, &TScrollingWinControl::SetAutoScroll)
        .Default(true);
    c.Property("HorzScrollBar", &TScrollingWinControl::HorzScrollBar);
    c.Property("VertScrollBar", &TScrollingWinControl::VertScrollBar);
}

TScrollingWinControl::TScrollingWinControl(TComponent* owner)
    : TWinControl(owner), horz_(new TControlScrollBar(*this, sbHorizontal)),
      vert_(new TControlScrollBar(*this, sbVertical)), area_(std::make_unique<TScrollingArea>()) {
    QWidget* widget = Peer().Widget();
    area_->contents = new QWidget(widget);
    area_->contents->show();
    // Child controls' widgets go into the contents widget, which clips them, so scrolled children
    // cannot draw over the bars.
    Peer().SetChildArea(area_->contents);
    // Clicks on the bare contents area are clicks on the control.
    Peer().AddEventSource(area_->contents);
    for (TControlScrollBar* bar : {horz_.get(), vert_.get()}) {
        auto* q = new QScrollBar(bar->Kind() == sbHorizontal ? Qt::Horizontal : Qt::Vertical, widget);
        // Using a bar leaves the keyboard focus where it was.
        q->setFocusPolicy(Qt::NoFocus);
        q->setSingleStep(bar->Increment());
        q->hide();
        (bar->Kind() == sbHorizontal ? area_->horz : area_->vert) = q;
        Peer().Connect(q, &QScrollBar::valueChanged, [bar, q] { bar->SetPosition(q->value()); });
    }
}

TScrollingWinControl::~TScrollingWinControl() {
    // The bars' widgets outlive this part of the control (the peer frees them): they call it no more.
    QObject::disconnect(area_->horz, nullptr, nullptr, nullptr);
    QObject::disconnect(area_->vert, nullptr, nullptr, nullptr);
}

void TScrollingWinControl::SetAutoScroll(bool value) {
    // Turning this off keeps the last measured ranges until SetRange changes them.
    autoScroll_ = value;
    UpdateScrollBars();
}

int TScrollingWinControl::ClientWidth() const {
    // The vertical bar takes its thickness from the width, the horizontal one from the height.
    return std::max(Width() - (vert_->shown_ ? area_->Extent() : 0), 0);
}

int TScrollingWinControl::ClientHeight() const {
    return std::max(Height() - (horz_->shown_ ? area_->Extent() : 0), 0);
}

// The area left for scrolled children once visible edge-aligned ones have taken their strips: a
// client area of 300 by 200 with an alTop child 30 high leaves 300 by 170, before any adjustment
// by AdjustClientRect.
TRect TScrollingWinControl::ContentsArea(int clientWidth, int clientHeight) const {
    TRect r = Rect(0, 0, clientWidth, clientHeight);
    AdjustClientRect(r);
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* c = Controls(i);
        if (!c->Visible()) continue;
        switch (c->Align()) {
        case alTop:
            r.Top += c->Height();
            break;
        case alBottom:
            r.Bottom -= c->Height();
            break;
        case alLeft:
            r.Left += c->Width();
            break;
        case alRight:
            r.Right -= c->Width();
            break;
        default:
            break;
        }
    }
    return r;
}

int TScrollingWinControl::MaxPosition(const TControlScrollBar& bar) const {
    const TRect area = ContentsArea(ClientWidth(), ClientHeight());
    // A range of 500 over an area of 200 gives 300; a range that fits gives 0.
    return std::max(bar.range_ - (bar.kind_ == sbHorizontal ? area.Width() : area.Height()), 0);
}

void TScrollingWinControl::ScrollInView(TControl* control) {
    // The parent walk below ends only on reaching this control, so a control outside it must be
    // turned away here.
    if (!control || control == this || !ContainsControl(control)) return;
    TRect r = control->BoundsRect();
    for (const TWinControl* p = control->Parent(); p != this; p = p->Parent())
        r = Bounds(r.Left + p->Left(), r.Top + p->Top(), r.Width(), r.Height());
    const TRect area = ContentsArea(ClientWidth(), ClientHeight());
    // How far to scroll along one axis: as little as brings [low, high) inside [areaLow, areaHigh), the
    // low edge first.
    auto delta = [](int low, int high, int areaLow, int areaHigh) {
        if (low < areaLow) return low - areaLow;
        // With an area of 0 to 200, a control at 250 to 300 scrolls by 100. One at 50 to 400 is
        // too long to fit and scrolls by 50, not 200, so its low edge stays in view.
        if (high > areaHigh) return std::min(high - areaHigh, low - areaLow);
        return 0;
    };
    horz_->SetPosition(horz_->position_ + delta(r.Left, r.Right, area.Left, area.Right));
    vert_->SetPosition(vert_->position_ + delta(r.Top, r.Bottom, area.Top, area.Bottom));
}

void TScrollingWinControl::ChildChanged(TControl* child) {
    TWinControl::ChildChanged(child);
    UpdateScrollBars();
}

void TScrollingWinControl::Resize() {
    UpdateScrollBars();
    TWinControl::Resize();
}

void TScrollingWinControl::UpdateScrollBars() {
    // Realigning and scrolling can move children and come back here through ChildChanged; the flag
    // stops that nested pass.
    if (updating_ || IsDestroying()) return;
    updating_ = true;
    if (autoScroll_) {
        int right = 0;
        int bottom = 0;
        for (int i = 0; i < ControlCount(); ++i) {
            const TControl* c = Controls(i);
            // Aligned children do not extend the range; ContentsArea subtracts the edge-aligned
            // ones instead.
            if (c->Align() != alNone || !c->Visible()) continue;
            // Adding the position undoes the scrolling: a child at Left -30, 100 wide, at position
            // 50 ends at 120 wherever the view stands.
            right = std::max(right, c->Left() + c->Width() + horz_->position_);
            bottom = std::max(bottom, c->Top() + c->Height() + vert_->position_);
        }
        horz_->range_ = right;
        vert_->range_ = bottom;
    }
    // A shown bar takes room from the other's direction: settle which show (at most three rounds).
    const int extent = area_->Extent();
    bool horz = false;
    bool vert = false;
    // Both flags start false, so the outcome does not depend on the bars shown before. With 200 by
    // 100 of room, bars 16 thick and ranges of 190 and 150, round one shows the vertical bar,
    // round two finds 190 over 184 and adds the horizontal one, and round three confirms both.
    for (int round = 0; round < 3; ++round) {
        const TRect area = ContentsArea(Width() - (vert ? extent : 0), Height() - (horz ? extent : 0));
        const bool h = horz_->visible_ && horz_->range_ > area.Width();
        const bool v = vert_->visible_ && vert_->range_ > area.Height();
        if (h == horz && v == vert) break;
        horz = h;
        vert = v;
    }
    const bool changed = horz != horz_->shown_ || vert != vert_->shown_;
    // ClientWidth and ClientHeight read shown_, so both flags must be stored before the bars are
    // placed and the positions clamped.
    horz_->shown_ = horz;
    vert_->shown_ = vert;
    if (changed) Realign();
    PlaceBars();
    // Ranges may have shrunk under the positions.
    horz_->SetPosition(horz_->position_);
    vert_->SetPosition(vert_->position_);
    updating_ = false;
}

void TScrollingWinControl::PlaceBars() {
    const int w = ClientWidth();
    const int h = ClientHeight();
    area_->contents->setGeometry(0, 0, w, h);
    const TRect area = ContentsArea(w, h);
    for (TControlScrollBar* bar : {horz_.get(), vert_.get()}) {
        QScrollBar* q = area_->Bar(bar->kind_);
        const bool horizontal = bar->kind_ == sbHorizontal;
        // setRange can clip the bar's value and emit valueChanged, which would scroll in the
        // middle of the layout; UpdateScrollBars settles the positions afterwards.
        const QSignalBlocker block(q);
        q->setRange(0, MaxPosition(*bar));
        // The page is the visible length, so the thumb shows the visible share: an area of 200 in
        // a range of 500 gives a maximum of 300 and a thumb of about two fifths.
        q->setPageStep(std::max(horizontal ? area.Width() : area.Height(), 1));
        if (horizontal)
            q->setGeometry(0, h, w, Height() - h);
        else
            q->setGeometry(w, 0, Width() - w, h);
        q->setVisible(bar->shown_);
    }
}

} // namespace velmo
