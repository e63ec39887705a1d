// Combo boxes: TCustomComboBox and TComboBox, over a QComboBox.
//
// Styles. csDropDown: an edit with a list that drops down; csDropDownList: the list only, the text is
// the chosen item's; csSimple: shown like csDropDown (the always-open list of that style is not drawn;
// the Up and Down keys and the drop-down button still reach the items).
//
// Items is the widget's own list: reading and writing it reads and writes what the list shows, and
// writing the whole property (SetItems) replaces the list. It converts each item through the ANSI code
// page (strictly, ansi.h); the Unicode twin (TComboBoxW) reaches the same list in UTF-16 as well, so an
// item may hold characters the code page lacks. Changing the items never changes Text, except that
// deleting the chosen item of csDropDownList leaves none chosen. With Sorted, Add (and so Assign and
// SetItems) inserts in order (WideCompareText: letter case ignored); Insert and Put place the string
// where they are told.
//
// ItemIndex. csDropDownList: the chosen item, -1 for none. Editable styles: the item whose text equals
// Text exactly (the one last chosen when several do), or -1. SetItemIndex puts the item's text into the
// edit; -1 empties it.
//
// Events. OnChange follows what the user does: typing, deleting or pasting in the edit, an AutoComplete
// completion, choosing an item from the list or with the Up/Down keys. Code that sets Text, ItemIndex or
// Items raises no OnChange. When the user chooses an item, OnClick comes first, then OnChange, then
// OnSelect. OnDropDown runs before the list opens, OnCloseUp after it closed.
//
// Keys. The key pipeline (controls.h) runs on the combo box itself: an editable QComboBox takes the keys
// and hands them to its edit by a direct call, so a key cleared in OnKeyDown or OnKeyPress never reaches
// the text. While the list is open, typed characters, Backspace, Delete, Left and Right still go to the
// edit through the pipeline; Up, Down, Enter and Escape work the list.
//
// AutoComplete (editable styles, on by default): a character typed at the end of the text makes the text
// the first item (in list order) that begins with what has been typed, letter case ignored, and selects
// the rest of that item so that the next character replaces it. The completion consumes the character
// (the edit does not get it) and raises OnChange. Without a matching item the character is typed as
// usual. In csDropDownList typing picks the first item beginning with the typed characters, whatever
// AutoComplete says.
//
// AutoDropDown: a typed character opens the list.
//
// Parents. A combo box works as the child of any windowed control and may move to another parent at any
// time: a grid parents one in a cell and aligns it alClient.
#pragma once

#include "platform/core/stringlist.h"
#include "platform/ui/controls.h"
#include "platform/ui/stdctrls.h"

#include <memory>

class QComboBox;
class QString;

namespace velmo {

class TWideStrings;
template <class L> class TComboBoxList;

VELMO_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList);

class TCustomComboBox : public TWinControl {
    VELMO_CLASS(TCustomComboBox, TWinControl)

public:
    explicit TCustomComboBox(TComponent* owner);
    ~TCustomComboBox() override;

    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle value);

    // Owned by the combo box; lives as long as it does.
    TStrings* Items() const { return items_.get(); }
    void SetItems(const TStrings& value);
    int ItemIndex() const;
    void SetItemIndex(int value);

    String Text() const override;
    void SetText(const String& value) override;
    WideString WideText() const;
    void SetWideText(const WideString& value);

    // The longest text the user can type, in characters; 0 is no limit.
    Integer MaxLength() const { return maxLength_; }
    void SetMaxLength(Integer value);
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase value);
    bool AutoComplete() const { return autoComplete_; }
    void SetAutoComplete(bool value) { autoComplete_ = value; }
    bool AutoDropDown() const { return autoDropDown_; }
    void SetAutoDropDown(bool value) { autoDropDown_ = value; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    // How many items the open list shows before it scrolls.
    Integer DropDownCount() const;
    void SetDropDownCount(Integer value);
    // Stored for descriptions; the input method is the desktop's.
    const String& ImeName() const { return imeName_; }
    void SetImeName(const String& value) { imeName_ = value; }

    bool DroppedDown() const;
    void SetDroppedDown(bool value);

    // The selection in the edit (UTF-16 units); 0 and nothing in csDropDownList.
    int SelStart() const;
    void SetSelStart(int value);
    int SelLength() const;
    void SetSelLength(int value);
    void SelectAll();
    // Empties the items and the text.
    void Clear();

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

    void Loaded() override;

protected:
    TCustomComboBox(TComponent* owner, std::unique_ptr<TControlPeer> peer);
    // Raise OnChange, OnSelect, OnDropDown and OnCloseUp.
    virtual void Change();
    virtual void Select();
    virtual void DropDown();
    virtual void CloseUp();
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(char16_t& key) override;
    bool FocusOnClick() const override { return true; }
    bool ClickFromWidget() const override { return true; }
    QComboBox* ComboBox() const;
    // The items in UTF-16 (see the header comment); owned by the combo box.
    TWideStrings* WideItems() const { return itemsW_.get(); }
    // Refuses the user's changes, for a subclass that decides it from state of its own (a data-aware box
    // showing a field that must not change): the edit takes no typing, deleting, pasting or cutting,
    // and no other item can be chosen (the list does not open; the arrow, page and wheel steps are
    // ignored). Moving in the edit, selecting and copying still work, and code still sets the text.
    void SetTextLocked(bool value);

private:
    template <class L> friend class TComboBoxList;

    void Init();
    // Sets up the widget's edit after the style made one (a new edit each time).
    void PrepareEdit();
    void UserChose();
    // AutoComplete for `key` typed now; answers whether it completed (and so consumed the key).
    bool Complete(char16_t key);
    void InsertItem(int index, const QString& text);
    // Where a sorted list takes `text`: after the items that compare equal or less.
    int SortedIndex(const QString& text) const;
    void DeleteItem(int index);
    void ClearItems();
    QString ApplyCharCase(const QString& text) const;

    std::unique_ptr<TStrings> items_;
    std::unique_ptr<TWideStrings> itemsW_;
    TComboBoxStyle style_ = csDropDown;
    Integer maxLength_ = 0;
    TEditCharCase charCase_ = ecNormal;
    bool autoComplete_ = true;
    bool autoDropDown_ = false;
    bool sorted_ = false;
    String imeName_;
    bool textLocked_ = false;
    // ItemIndex and Text read from a description wait for the items (Loaded).
    int pendingIndex_ = -1;
    bool indexPending_ = false;
    String pendingText_;
    bool textPending_ = false;
};

class TComboBox : public TCustomComboBox {
    VELMO_CLASS(TComboBox, TCustomComboBox)

public:
    using TCustomComboBox::TCustomComboBox;
};

} // namespace velmo
