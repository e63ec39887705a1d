// Common controls: TUpDown, a pair of arrow buttons that step a number.
//
// Position runs from Min to Max in steps of Increment. The up (or right) button is btNext and steps
// towards Max, the down (or left) button btPrev towards Min. A step past the end stops there, or with
// Wrap goes round to the other end. Each click raises OnChanging (which may refuse the step: nothing
// more happens then), moves Position, then raises OnClick with the button, also when Position could
// not move.
//
// Associate. A windowed control (typically an edit) whose text shows Position, with thousands separated
// by "," when Thousands is on. Before each step the up-down reads the number back from the associate's
// text, so a number the user typed is stepped from. Associating moves the up-down into the associate's
// parent, beside its right edge (or left edge, AlignButton udLeft), as high as the associate, and
// narrows the associate by the up-down's width; while a form description is read the stored bounds are
// kept instead. With ArrowKeys, the Up and Down keys in the associate step the up-down and go no
// further. The associate is watched, not owned: the property reads nullptr once it is freed.
#pragma once

#include "platform/ui/controls.h"

#include <memory>

namespace velmo {

VELMO_ENUM(TUDBtnType, btNext, btPrev);
VELMO_ENUM(TUDAlignButton, udLeft, udRight);
VELMO_ENUM(TUDOrientation, udHorizontal, udVertical);

using TUDClickEvent = TEvent<TObject*, TUDBtnType>;
using TUDChangingEvent = TEvent<TObject*, bool&>;

class TUpDownState;

class TUpDown : public TWinControl {
    VELMO_CLASS(TUpDown, TWinControl)

public:
    explicit TUpDown(TComponent* owner);
    ~TUpDown() override;

    Integer Min() const { return min_; }
    void SetMin(Integer value);
    Integer Max() const { return max_; }
    void SetMax(Integer value);
    Integer Position() const { return position_; }
    void SetPosition(Integer value);
    Integer Increment() const { return increment_; }
    void SetIncrement(Integer value) { increment_ = value; }
    bool Wrap() const { return wrap_; }
    void SetWrap(bool value) { wrap_ = value; }
    bool Thousands() const { return thousands_; }
    void SetThousands(bool value);
    bool ArrowKeys() const { return arrowKeys_; }
    void SetArrowKeys(bool value) { arrowKeys_ = value; }
    TUDAlignButton AlignButton() const { return alignButton_; }
    void SetAlignButton(TUDAlignButton value);
    TUDOrientation Orientation() const { return orientation_; }
    void SetOrientation(TUDOrientation value);

    TWinControl* Associate() const { return associate_.get(); }
    void SetAssociate(TWinControl* value);

    // Steps as a click on `button` does (OnChanging, Position, OnClick).
    void Step(TUDBtnType button);

    // Replaces TControl::OnClick: it tells which button was clicked.
    TUDClickEvent OnClick;
    TUDChangingEvent OnChanging;

    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

protected:
    void Resize() override;
    bool ClickFromWidget() const override { return true; }

private:
    friend class TUpDownKeys;

    void LayoutButtons();
    void PlaceBesideAssociate();
    void ShowPosition();
    // Position as the associate's text says, when it holds a number.
    void ReadAssociate();
    void WatchAssociateKeys(bool watch);

    Integer min_ = 0;
    Integer max_ = 100;
    Integer position_ = 0;
    Integer increment_ = 1;
    bool wrap_ = false;
    bool thousands_ = true;
    bool arrowKeys_ = true;
    TUDAlignButton alignButton_ = udRight;
    TUDOrientation orientation_ = udVertical;
    TComponentPtr<TWinControl> associate_;
    std::unique_ptr<TUpDownState> state_;
};

} // namespace velmo
