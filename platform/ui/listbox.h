// List boxes: TCustomListBox and TListBox, over a QListWidget.
//
// Items is the widget's own list (reading and writing it reads and writes the rows shown); writing the
// whole property (SetItems) replaces the list. With Sorted, Add (and so Assign and SetItems) inserts in
// order (letter case ignored); Insert and Put place the string where they are told.
//
// ItemIndex is the selected row, -1 for none. Deleting the selected row leaves none selected.
//
// OnClick follows the user changing the selection with the keys, and every mouse click on a row, also on
// the row already selected (as the classic list box reports each click); code that sets ItemIndex or
// changes Items raises none. OnDblClick follows a double click.
//
// Rows are ItemHeight pixels high, or as high as the font's text when that is taller.
#pragma once

#include "platform/core/stringlist.h"
#include "platform/ui/controls.h"

#include <memory>

class QListWidget;

namespace velmo {

class TCustomListBox : public TWinControl {
    VELMO_CLASS(TCustomListBox, TWinControl)

public:
    explicit TCustomListBox(TComponent* owner);
    ~TCustomListBox() override;

    // Owned by the list box; lives as long as it does.
    TStrings* Items() const { return items_.get(); }
    void SetItems(const TStrings& value);
    int ItemIndex() const;
    void SetItemIndex(int value);
    int Count() const { return items_->Count(); }

    Integer ItemHeight() const { return itemHeight_; }
    void SetItemHeight(Integer value);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    // The first row shown.
    int TopIndex() const;
    void SetTopIndex(int value);

    // The row's rectangle in client coordinates (empty for a row that does not exist).
    TRect ItemRect(int index) const;
    // The row at `pos` (client coordinates); with `existing`, -1 below the last row, else Count there.
    int ItemAtPos(TPoint pos, bool existing) const;

    void Clear() { items_->Clear(); }

    void Loaded() override;

protected:
    TCustomListBox(TComponent* owner, std::unique_ptr<TControlPeer> peer);
    void FontChanged() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    bool FocusOnClick() const override { return true; }
    // The selection change raises OnClick, not the mouse release.
    bool ClickFromWidget() const override { return true; }
    QListWidget* ListWidget() const;

private:
    friend class TListBoxItems;

    void Init();
    void SelectionChanged();
    // The row pressed was clicked (the button went up on it).
    void RowClicked();
    // Lays the rows out again after their height changed.
    void RelayoutRows();

    std::unique_ptr<TStrings> items_;
    Integer itemHeight_ = 13;
    bool sorted_ = false;
    // The ItemIndex the user last saw, so that only real changes raise OnClick.
    int lastIndex_ = -1;
    // ItemIndex and the row under the mouse when the left button went down: a click that leaves the
    // selection as it was raises OnClick on release.
    int indexAtPress_ = -1;
    int rowAtPress_ = -1;
    // Changes made by code raise no OnClick.
    int changingInCode_ = 0;
    int pendingIndex_ = -1;
    bool indexPending_ = false;
};

class TListBox : public TCustomListBox {
    VELMO_CLASS(TListBox, TCustomListBox)

public:
    using TCustomListBox::TCustomListBox;
};

} // namespace velmo
