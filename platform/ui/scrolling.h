// A windowed control whose contents scroll: TScrollingWinControl, with its two bars (TControlScrollBar).
//
// Contents. The contents are the non-aligned child controls. Aligned children are placed by alignment in
// the client area (controls.h) and never scroll; what they leave free is the contents area, where the
// contents show (a grid keeps an alRight scroll bar control of its own beside its cells).
//
// Scrolling moves the contents (TWinControl::ScrollBy), so a child's Left and Top read where it is now
// shown: a child at Left 10 reads Left -30 once the contents are scrolled 40 pixels to the left.
// Scrolling by Position counts from the unscrolled layout; ScrollBy moves the contents without touching
// Position.
//
// Bars. Each bar has a Range (the extent of the contents in pixels) and a Position from 0 to Range minus
// the contents area's extent (0 when the contents fit). A bar shows while it is Visible and the range
// exceeds that extent; a shown bar takes its room from the client area, at the right (vertical) or the
// bottom (horizontal) edge. With AutoScroll (on by default) the ranges follow the contents: each is the
// far edge of the farthest visible child in the unscrolled layout, updated whenever a child is added,
// removed, moved, sized, shown or hidden, and when the control is resized.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/scrollbar.h"

#include <memory>

namespace velmo {

class TScrollingWinControl;
class TScrollingArea;

// One of the two bars of a TScrollingWinControl; owned by the control.
class TControlScrollBar : public TPersistent {
    VELMO_CLASS(TControlScrollBar, TPersistent)

public:
    ~TControlScrollBar() override;

    TScrollBarKind Kind() const { return kind_; }
    // How far the contents are scrolled, in pixels; setting it scrolls them (kept within the range).
    Integer Position() const { return position_; }
    void SetPosition(Integer value);
    // The extent of the contents in pixels. With AutoScroll the contents set it again when they change.
    Integer Range() const { return range_; }
    void SetRange(Integer value);
    // Whether the bar may show at all (true by default).
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    // The step of the bar's arrows, in pixels (8 by default).
    Integer Increment() const { return increment_; }
    void SetIncrement(Integer value);
    // Whether the bar shows now.
    bool IsScrollBarVisible() const { return shown_; }

private:
    friend class TScrollingWinControl;
    TControlScrollBar(TScrollingWinControl& control, TScrollBarKind kind);

    TScrollingWinControl& control_;
    TScrollBarKind kind_;
    Integer position_ = 0;
    Integer range_ = 0;
    bool visible_ = true;
    Integer increment_ = 8;
    bool shown_ = false;
};

class TScrollingWinControl : public TWinControl {
    VELMO_CLASS(TScrollingWinControl, TWinControl)

public:
    explicit TScrollingWinControl(TComponent* owner);
    ~TScrollingWinControl() override;

    // Owned by the control; live as long as it does.
    TControlScrollBar* HorzScrollBar() const { return horz_.get(); }
    TControlScrollBar* VertScrollBar() const { return vert_.get(); }
    bool AutoScroll() const { return autoScroll_; }
    void SetAutoScroll(bool value);

    // Scrolls the contents as little as needed for `control` (a child, or a child's child) to lie inside
    // the contents area; when it does not fit, its left (top) edge is brought in. Nothing happens for a
    // control that is not inside this one.
    void ScrollInView(TControl* control);

    // The client area is the control's area less its shown bars.
    int ClientWidth() const override;
    int ClientHeight() const override;

protected:
    void ChildChanged(TControl* child) override;
    void Resize() override;

private:
    friend class TControlScrollBar;

    // The part of a client area of that size the aligned children leave to the contents.
    TRect ContentsArea(int clientWidth, int clientHeight) const;
    // How far `bar` can scroll now.
    int MaxPosition(const TControlScrollBar& bar) const;
    // Follows a change of the contents, the ranges or the size: ranges (AutoScroll), which bars show,
    // where the bars and the contents go, positions within the ranges.
    void UpdateScrollBars();
    // Puts the bars' widgets where the shown bars go, with their ranges and positions.
    void PlaceBars();

    std::unique_ptr<TControlScrollBar> horz_;
    std::unique_ptr<TControlScrollBar> vert_;
    std::unique_ptr<TScrollingArea> area_;
    bool autoScroll_ = true;
    bool updating_ = false;
};

} // namespace velmo
