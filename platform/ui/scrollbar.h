// Scroll bars: TScrollBar, a horizontal or vertical bar over a QScrollBar.
//
// Range. Position runs from Min to Max - PageSize + 1 (Max when PageSize is 0). PageSize is also the
// thumb's share of the bar (PageSize out of Max - Min + 1); without it the thumb has the style's least
// size. SmallChange is the step of the arrows and arrow keys, LargeChange the step of a click beside the
// thumb and of Page Up/Page Down.
//
// OnScroll tells what the user did, before Position moves: the handler gets the code and the position
// the action leads to, and may change that position (it is kept within the range):
//   scLineUp / scLineDown     an arrow (or arrow key) towards Min / Max, one SmallChange
//   scPageUp / scPageDown     a click beside the thumb (or Page Up / Page Down), one LargeChange
//   scTop / scBottom          Home / End
//   scTrack                   the thumb being dragged, for each move
//   scPosition                the dragged thumb let go
//   scEndScroll               the end of an action (mouse button or key released); Position as it is
// A held arrow or trough click repeats its code. OnChange follows every change of Position, by the user
// or by code.
#pragma once

#include "platform/ui/controls.h"

namespace velmo {

VELMO_ENUM(TScrollBarKind, sbHorizontal, sbVertical);
VELMO_ENUM(TScrollCode, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom,
           scEndScroll);

using TScrollEvent = TEvent<TObject*, TScrollCode, int&>;

class TScrollBar : public TWinControl {
    VELMO_CLASS(TScrollBar, TWinControl)

public:
    explicit TScrollBar(TComponent* owner);
    ~TScrollBar() override;

    // Changing the kind turns the bar: width and height are swapped (not while a description is read).
    TScrollBarKind Kind() const { return kind_; }
    void SetKind(TScrollBarKind value);
    Integer Min() const { return min_; }
    void SetMin(Integer value) { SetParams(position_, value, max_); }
    Integer Max() const { return max_; }
    void SetMax(Integer value) { SetParams(position_, min_, value); }
    Integer Position() const { return position_; }
    void SetPosition(Integer value) { SetParams(value, min_, max_); }
    // Sets the three at once, so that no intermediate range clips the position.
    void SetParams(Integer position, Integer min, Integer max);
    Integer SmallChange() const { return smallChange_; }
    void SetSmallChange(Integer value);
    Integer LargeChange() const { return largeChange_; }
    void SetLargeChange(Integer value);
    Integer PageSize() const { return pageSize_; }
    void SetPageSize(Integer value);

    TScrollEvent OnScroll;
    TNotifyEvent OnChange;

    void Loaded() override;

protected:
    // Raise OnScroll and OnChange.
    virtual void Scroll(TScrollCode code, int& position);
    virtual void Change();
    bool FocusOnClick() const override { return true; }
    bool ClickFromWidget() const override { return true; }

private:
    friend class TScrollBarPeer;

    // The highest position the range allows.
    Integer MaxPosition() const;
    void ApplyRange();
    // An action of the user: `code` leads to `position` (OnScroll may change it), which Position takes.
    void UserScroll(TScrollCode code, int position);
    void EndScroll();

    TScrollBarKind kind_ = sbHorizontal;
    Integer min_ = 0;
    Integer max_ = 100;
    Integer position_ = 0;
    Integer smallChange_ = 1;
    Integer largeChange_ = 1;
    Integer pageSize_ = 0;
    // Position as the widget is told it, so that its echo does not raise OnChange twice.
    bool applying_ = false;
};

} // namespace velmo
