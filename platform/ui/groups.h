// Group boxes: TCustomGroupBox/TGroupBox (a framed container with a caption, over a QGroupBox) and
// TCustomRadioGroup/TRadioGroup (a group box holding one radio button per item).
//
// A group box is a container: child controls are placed in its coordinates (0, 0 is the top-left of
// the frame, above the caption), and aligned children fill the area inside the frame and below the
// caption.
//
// A radio group lays its items out in Columns columns of equal width, filling each column top to bottom
// before the next: with n items, each column holds ceil(n / Columns) rows, spread evenly over the height
// inside the frame. ItemIndex is the chosen item (-1: none). OnClick follows the user choosing another
// item (a click, or the arrow keys moving the choice); setting ItemIndex or Items in code raises none.
// The buttons are part of the group, not controls: keys and clicks on them go through the group's key
// pipeline and mouse events, and focusing the group focuses its chosen button.
#pragma once

#include "platform/core/stringlist.h"
#include "platform/ui/controls.h"

#include <memory>
#include <vector>

class QGroupBox;
class QButtonGroup;

namespace velmo {

class TCustomGroupBox : public TWinControl {
    VELMO_CLASS(TCustomGroupBox, TWinControl)

public:
    explicit TCustomGroupBox(TComponent* owner);

protected:
    TCustomGroupBox(TComponent* owner, std::unique_ptr<TControlPeer> peer);
    void TextChanged() override;
    void FontChanged() override;
    // Inside the frame and below the caption.
    void AdjustClientRect(TRect& rect) const override;
    QGroupBox* GroupBox() const;

private:
    void Init();
};

class TGroupBox : public TCustomGroupBox {
    VELMO_CLASS(TGroupBox, TCustomGroupBox)

public:
    using TCustomGroupBox::TCustomGroupBox;
};

class TCustomRadioGroup : public TCustomGroupBox {
    VELMO_CLASS(TCustomRadioGroup, TCustomGroupBox)

public:
    explicit TCustomRadioGroup(TComponent* owner);
    ~TCustomRadioGroup() override;

    // Owned by the group; changing it rebuilds the buttons.
    TStrings* Items() const { return items_.get(); }
    void SetItems(const TStrings& value);
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int value);
    // 1 to 16.
    Integer Columns() const { return columns_; }
    void SetColumns(Integer value);

    void Loaded() override;

protected:
    void Resize() override;
    void FontChanged() override;
    bool ClickFromWidget() const override { return true; }

private:
    void ItemsChanged();
    void LayoutButtons();
    void UserChose(int index);
    // Checks the button of ItemIndex (none for -1).
    void ApplyChoice();
    void UpdateFocusTarget();
    // The buttons' group: a child of the widget.
    QButtonGroup* ButtonGroup() const;

    std::unique_ptr<TStringList> items_;
    int itemIndex_ = -1;
    Integer columns_ = 1;
    int pendingIndex_ = -1;
    bool indexPending_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
    VELMO_CLASS(TRadioGroup, TCustomRadioGroup)

public:
    using TCustomRadioGroup::TCustomRadioGroup;
};

} // namespace velmo
