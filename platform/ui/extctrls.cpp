/*
 * Implements a bevelled panel with a caption, a decorative bevel and a splitter that resizes the
 * control next to it. The panel and the bevel keep a few settings and draw from them in Paint, and
 * their setters request the repaint. The splitter runs a drag across three mouse events: MouseDown
 * finds the target and records the starting measures in TSplitterState, MouseMove turns the
 * pointer's travel into an allowed size, and MouseUp finishes the drag. Depending on the resize
 * style, the new size is applied during the moves or on release. Event handlers may destroy the
 * splitter, so the mouse methods check a liveness token after calling them.
 */
#include "platform/ui/extctrls.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QPointer>
#include <algorithm>

namespace velmo {

VELMO_DEFINE_CLASS(TCustomPanel, TCustomControl) {
    c.Property("Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment).Default(taCenter);
    c.Property("BevelInner", &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner).Default(bvNone);
    c.Property("BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter).Default(bvRaised);
    c.Property("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth).Default(1);
    c.Property("BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth).Default(0);
    c.Property("Caption", &TCustomPanel::Caption, &TCustomPanel::SetCaption).Default("");
}

VELMO_DEFINE_CLASS(TPanel, TCustomPanel) {}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 185, 41);
}

// For settings that change the inner area: aligned children must be laid out again, since
// AdjustClientRect now gives another rectangle, and the frame must be redrawn.
void TCustomPanel::Changed() {
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelInner(TPanelBevel value) {
    bevelInner_ = value;
    Changed();
}

void TCustomPanel::SetBevelOuter(TPanelBevel value) {
    bevelOuter_ = value;
    Changed();
}

void TCustomPanel::SetBevelWidth(Integer value) {
    // A bevel is at least one pixel wide; to have none, set its kind to bvNone instead.
    bevelWidth_ = std::max<Integer>(value, 1);
    Changed();
}

void TCustomPanel::SetBorderWidth(Integer value) {
    borderWidth_ = std::max<Integer>(value, 0);
    Changed();
}

void TCustomPanel::SetAlignment(TAlignment value) {
    // Alignment only moves the caption, so a repaint is enough and the children stay where they
    // are.
    alignment_ = value;
    Invalidate();
}

void TCustomPanel::TextChanged() {
    Invalidate();
}

// Keeps children off the frame. The sum must match the insets Paint uses: with BorderWidth 2,
// BevelWidth 1, a raised outer and no inner bevel, the inset is 3 on each side. bvSpace counts
// too, as it takes room without being drawn.
void TCustomPanel::AdjustClientRect(TRect& rect) const {
    int inset = borderWidth_;
    if (bevelOuter_ != bvNone) inset += bevelWidth_;
    if (bevelInner_ != bvNone) inset += bevelWidth_;
    rect = InflateRect(rect, -inset, -inset);
}

void TCustomPanel::Paint() {
    TCanvas& canvas = *Canvas();
    TRect rect = ClientRect();
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(Color());
    canvas.FillRect(rect);
    // Each call draws one ring and shrinks rect to what is left inside, so the calls must run from
    // the outside in: outer bevel, border, inner bevel. The caption is then placed in the
    // remaining rectangle.
    auto bevel = [&](TPanelBevel kind) {
        if (kind == bvNone) return;
        if (kind == bvSpace) {
            rect = InflateRect(rect, -bevelWidth_, -bevelWidth_);
            return;
        }
        const bool raised = kind == bvRaised;
        rect = canvas.Frame3D(rect, raised ? clBtnHighlight : clBtnShadow,
                              raised ? clBtnShadow : clBtnHighlight, bevelWidth_);
    };
    bevel(bevelOuter_);
    rect = InflateRect(rect, -borderWidth_, -borderWidth_);
    bevel(bevelInner_);

    const WideString caption = AnsiToWide(Caption());
    if (caption.empty()) return;
    // The panel's background is already painted; a clear brush keeps the text from filling its own
    // box over it.
    canvas.Brush()->SetStyle(bsClear);
    const int tw = canvas.TextWidth(caption);
    const int th = canvas.TextHeight(caption);
    // A centred caption 60 pixels wide in a rectangle from 1 to 184 starts at 1 + (183 - 60) / 2 =
    // 62.
    const int x = alignment_ == taLeftJustify    ? rect.Left
                  : alignment_ == taRightJustify ? rect.Right - tw
                                                 : rect.Left + (rect.Width() - tw) / 2;
    const int y = rect.Top + (rect.Height() - th) / 2;
    canvas.TextRect(rect, x, y, caption);
}

// --- TBevel --------------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TBevel, TGraphicControl) {
    c.Property("Shape", &TBevel::Shape, &TBevel::SetShape).Default(bsBox);
    c.Property("Style", &TBevel::Style, &TBevel::SetStyle).Default(bsLowered);
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
    shape_ = value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
    style_ = value;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas& canvas = *Canvas();
    // Light is taken to come from the top left: a lowered shape has its dark colour first, on the
    // top and left, and a raised one swaps the two.
    const TColor first = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor second = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    const int w = Width();
    const int h = Height();
    auto fill = [&](TColor color, const TRect& rect) {
        canvas.Brush()->SetColor(color);
        canvas.FillRect(rect);
    };
    auto frame = [&](TColor color, const TRect& rect) {
        canvas.Brush()->SetColor(color);
        canvas.FrameRect(rect);
    };
    canvas.Brush()->SetStyle(bsSolid);
    switch (shape_) {
    case bsBox:
        canvas.Frame3D(ClientRect(), first, second, 1);
        break;
    case bsFrame:
        // Etched: the second colour one pixel down and right, the first over it.
        frame(second, Rect(1, 1, w, h));
        frame(first, Rect(0, 0, w - 1, h - 1));
        break;
    case bsTopLine:
        fill(first, Rect(0, 0, w, 1));
        fill(second, Rect(0, 1, w, 2));
        break;
    case bsBottomLine:
        // Right and bottom edges are exclusive: at a height of 50 the two lines fill rows 48 and
        // 49, the last ones inside the control.
        fill(first, Rect(0, h - 2, w, h - 1));
        fill(second, Rect(0, h - 1, w, h));
        break;
    case bsLeftLine:
        fill(first, Rect(0, 0, 1, h));
        fill(second, Rect(1, 0, 2, h));
        break;
    case bsRightLine:
        fill(first, Rect(w - 2, 0, w - 1, h));
        fill(second, Rect(w - 1, 0, w, h));
        break;
    case bsSpacer:
        break;
    }
}

// --- TSplitter -----------------------------------------------------------------------------------------

// A drag in progress: where it began, the control it sizes, and the line that shows the new edge.
class TSplitterState {
public:
    bool dragging = false;
    TPoint start;
    // Read anew on each use and tested for null, as the target may go away during a drag.
    TComponentPtr<TControl> target;
    int startSize = 0;
    // Pixels the rest of the parent had when the drag began.
    int free = 0;
    // The last accepted size, which is what MouseUp applies. It can differ from the target's real
    // size while only the line is shown.
    int size = 0;
    // Set by ApplySize when the target really changed; it decides whether OnMoved fires.
    bool resized = false;
    // The line belongs to the parent's widget, which may delete it first. QPointer then becomes
    // null, so HideLine does not delete it twice.
    QPointer<QWidget> line;
};

VELMO_DEFINE_CLASS(TSplitter, TGraphicControl) {
    c.Property("Align", &TSplitter::Align, &TSplitter::SetAlign).Default(alLeft);
    c.Property("AutoSnap", &TSplitter::AutoSnap, &TSplitter::SetAutoSnap).Default(true);
    c.Property("Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled).Default(false);
    c.Property("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize).Default(30);
    c.Property("ResizeStyle", &TSplitter::ResizeStyle, &TSplitter::SetResizeStyle).Default(rsPattern);
    c.Event("OnCanResize", &TSplitter::OnCanResize);
    c.Event("OnMoved", &TSplitter::OnMoved);
}

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner), state_(std::make_unique<TSplitterState>()) {
    // Moves over the splitter reach MouseMove, which shows the resize cursor.
    Peer().Widget()->setMouseTracking(true);
    SetAlign(alLeft);
    SetBounds(0, 0, 3, 100);
}

TSplitter::~TSplitter() {
    // The line is a child of the parent's widget, not of the splitter's, so it would stay on
    // screen if the splitter died in mid-drag.
    HideLine();
}

void TSplitter::SetMinSize(Integer value) {
    // The new minimum does not resize anything now; NewSize uses it from the next mouse move on.
    minSize_ = std::max<Integer>(value, 1);
}

void TSplitter::SetBeveled(bool value) {
    beveled_ = value;
    Invalidate();
}

void TSplitter::Paint() {
    if (beveled_) Canvas()->Frame3D(ClientRect(), clBtnHighlight, clBtnShadow, 1);
}

// Finds the control to resize: the first visible one with the same alignment whose far edge meets
// the splitter exactly. For alLeft, a control at 0 with width 100 matches a splitter whose Left is
// 100. Without a match, or with an alignment other than the four sides, the answer is null and no
// drag starts.
TControl* TSplitter::FindTarget() const {
    TWinControl* parent = Parent();
    if (!parent) return nullptr;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == this || !c->Visible() || c->Align() != Align()) continue;
        const bool touches = Align() == alLeft     ? c->Left() + c->Width() == Left()
                             : Align() == alRight  ? c->Left() == Left() + Width()
                             : Align() == alTop    ? c->Top() + c->Height() == Top()
                             : Align() == alBottom ? c->Top() == Top() + Height()
                                                   : false;
        if (touches) return c;
    }
    return nullptr;
}

// Always counts from the size at the start of the drag, so rounding to a limit does not build up.
// With a start of 100, 497 free and MinSize 30, the most is 100 + 467 = 567. A delta of -80 gives
// 20, which is below the minimum: AutoSnap closes the target to 0, otherwise it stays at 30. If
// even the most is below MinSize, the most wins.
int TSplitter::NewSize(int delta) const {
    const int most = state_->startSize + std::max(state_->free - minSize_, 0);
    int size = std::min(state_->startSize + delta, most);
    if (size < minSize_) size = autoSnap_ ? 0 : std::min<int>(minSize_, most);
    return size;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The inherited call may run a handler that destroys this splitter. The token is taken before
    // it, and no member may be touched once it has expired.
    const std::weak_ptr<const void> alive = AliveToken();
    TGraphicControl::MouseDown(button, shift, x, y);
    if (alive.expired() || button != mbLeft) return;
    TControl* target = FindTarget();
    if (!target) return;
    TWinControl* parent = Parent();
    // What the parent's alClient controls have now: the room the target may take from them.
    int free = Vertical() ? parent->ClientWidth() : parent->ClientHeight();
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (!c->Visible()) continue;
        if (Vertical() && (c->Align() == alLeft || c->Align() == alRight)) free -= c->Width();
        if (!Vertical() && (c->Align() == alTop || c->Align() == alBottom)) free -= c->Height();
    }
    state_->dragging = true;
    // Screen coordinates, because with rsUpdate the splitter itself moves under the pointer and
    // its client coordinates would shift with it.
    state_->start = ClientToScreen(Point(x, y));
    state_->target = target;
    state_->startSize = Vertical() ? target->Width() : target->Height();
    state_->size = state_->startSize;
    state_->free = free;
    state_->resized = false;
    // rsPattern shows the same plain line as rsLine. With rsNone nothing is seen until release.
    if (resizeStyle_ == rsLine || resizeStyle_ == rsPattern) ShowLine(state_->size);
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
    const std::weak_ptr<const void> alive = AliveToken();
    // Set on every move, with or without a drag, so the cursor is right after Align has changed.
    Peer().Widget()->setCursor(Vertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
    TGraphicControl::MouseMove(shift, x, y);
    if (alive.expired() || !state_->dragging || !state_->target) return;
    const TPoint p = ClientToScreen(Point(x, y));
    int delta = Vertical() ? p.X - state_->start.X : p.Y - state_->start.Y;
    // A target on the right or bottom grows when the pointer moves left or up, so the sign is
    // turned: 20 pixels to the left make it 20 larger.
    if (Align() == alRight || Align() == alBottom) delta = -delta;
    int size = NewSize(delta);
    // Moves that end at the same size, for instance beyond a limit, neither ask OnCanResize nor
    // redraw.
    if (size == state_->size) return;
    // Starts as true, so a size is taken unless the handler refuses it. After a refusal the last
    // accepted size stays in force and is the one applied on release.
    bool accept = true;
    OnCanResize(this, size, accept);
    if (alive.expired() || !accept) return;
    state_->size = size;
    if (resizeStyle_ == rsUpdate)
        ApplySize(size);
    else if (resizeStyle_ != rsNone)
        ShowLine(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    const std::weak_ptr<const void> alive = AliveToken();
    if (button == mbLeft && state_->dragging) {
        state_->dragging = false;
        HideLine();
        // With rsUpdate the moves have already resized the target.
        if (resizeStyle_ != rsUpdate) ApplySize(state_->size);
        if (state_->resized) {
            // Cleared before the event, since the splitter may no longer exist when the handler
            // returns.
            state_->resized = false;
            OnMoved(this);
            if (alive.expired()) return;
        }
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSplitter::ApplySize(int size) {
    TControl* target = state_->target.get();
    if (!target) return;
    // A click without a move ends here, so resized stays false and OnMoved does not fire.
    if (size == (Vertical() ? target->Width() : target->Height())) return;
    // The parent aligns again: the target takes its new size and the splitter follows its edge.
    if (Vertical())
        target->SetWidth(size);
    else
        target->SetHeight(size);
    state_->resized = true;
}

void TSplitter::ShowLine(int size) {
    TControl* target = state_->target.get();
    TWinControl* parent = Parent();
    if (!target || !parent) return;
    // Created at the first need and reused for the rest of the drag. As a child of the parent's
    // widget it shares the coordinates of the target and the splitter.
    if (!state_->line) {
        auto* line = new QWidget(WidgetOf(*parent));
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, ToQColor(clGray));
        line->setPalette(palette);
        state_->line = line;
    }
    // Where the splitter will be once the target has `size`.
    QRect r(Left(), Top(), Width(), Height());
    switch (Align()) {
    case alLeft:
        r.moveLeft(target->Left() + size);
        break;
    case alRight:
        // The target's right edge stays fixed. With Left 400, width 200, a new size of 250 and a
        // splitter of 3, the line goes to 600 - 250 - 3 = 347.
        r.moveLeft(target->Left() + target->Width() - size - Width());
        break;
    case alTop:
        r.moveTop(target->Top() + size);
        break;
    case alBottom:
        r.moveTop(target->Top() + target->Height() - size - Height());
        break;
    default:
        break;
    }
    state_->line->setGeometry(r);
    state_->line->show();
    // Sibling controls would otherwise cover the line.
    state_->line->raise();
}

void TSplitter::HideLine() {
    if (state_ && state_->line) delete state_->line.data();
}

} // namespace velmo
