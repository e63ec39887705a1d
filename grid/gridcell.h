// Grid cells: the small panels a record grid shows its titles and values in.
//
// TGridCell holds and paints an ANSI value (String), TGridCellW a Unicode one (WideString). Both are a
// TGridCellOf<S> over TCustomGridCell, which holds what does not depend on the kind of text: the column
// (TColumnItem) the cell belongs to, its column index and row, the record its row shows, the modified
// flag, and the keyboard and mouse handling (grid/cellkeys.cpp). The Unicode cell is the ANSI cell with
// these differences:
//
//   value       a WideString, filled through the engine's GetFieldValueW and written with SetFieldValueW
//   current     becomes the grid's current Unicode cell (CurrentCellW, CurrentIsW true)
//   editors     "CellEditW" (no edit mask), "CellComboBoxW", "CellBtnW", "CellCheckBoxW", "CellMemoW";
//               entering also hides the column's own two combo boxes
//   pick list   items from the column's PickListW (the limit of 10 while browsing applies to it); the
//               box has neither automatic drop-down nor automatic completion
//   check box   checked from the seven true texts only: no record-select caption, mark or handler
//   events      CellBtnPressedW, CellComboBoxSelectedW, CellGetValueW
//   painting    no record flash, no pick-list display substitution, no "#Selected" mark
//   keys        the save question reads "Data is modified , save this record ??"; a click is taken even
//               in a column without a field
//
// Title cells are ANSI cells with IsTitleCell set; they take no focus and are never entered. A data cell is
// a tab stop only while it is the grid's current cell, so that Tab enters and leaves the grid at the
// current cell and never gives the focus to a cell of another record.
//
// Pick lists. An editor takes at most as many characters as the field holds, so a pick-list entry
// "code - description" chosen for a field of the code's size ("0 - 男", "1 - 女" for a one-character
// field) leaves the code in the box, which is what the cell takes; ShowPickUpListItem shows the whole
// entry for it again.
//
// Editors. Cells do not edit text themselves: entering a cell (EnterCell) lays the grid's shared
// in-place editor for the column's EditStyle over it (the cell becomes the editor's parent), fills it
// with the cell's text and focuses it; the editor forwards its key-down and key-press events to the cell.
// A cell lends itself as the editors' parent and never frees them: a cell being destroyed first detaches
// every control parented to it.
//
// Repainting. Wherever a cell "is repainted" it is invalidated: the window system paints it with the
// next update, once however many times it was invalidated before. Painting may change geometry (width
// fitting widens the column and moves the later ones); the windowing layer applies such changes after
// the paint.
#pragma once

#include <optional>

#include "data/UVelmoDataSet.h"
#include "grid/cellpaint.h"
#include "grid/gridtypes.h"
#include "platform/ui/extctrls.h"

namespace velmo {

class TVelmoDBGrid;
struct TCellEditors;
class TCheckBox;
class TCustomComboBox;
class TCustomEdit;

class TCustomGridCell : public TCustomPanel {
    VELMO_CLASS(TCustomGridCell, TCustomPanel)

public:
    ~TCustomGridCell() override;

    // --- Published ---
    // Setting True makes the cell no tab stop and clears its enter and exit handlers.
    bool IsTitleCell() const { return isTitleCell_; }
    void SetIsTitleCell(bool value);
    bool IsModify() const { return isModify_; }
    void SetIsModify(bool value) { isModify_ = value; }
    // The column index given at creation (kept in step with the column's index by the column).
    Integer Col() const { return col_; }
    void SetCol(Integer value) { col_ = value; }
    // 0-based data row; 0 for a title cell.
    Integer Row() const { return row_; }
    void SetRow(Integer value) { row_ = value; }

    // The owning column (not owned here), or nullptr once the column let the cell go.
    TColumnItem* Column() const { return column_; }
    void SetColumn(TColumnItem* column) { column_ = column; }
    // The column's grid, or nullptr without a column.
    TVelmoDBGrid* Grid() const;

    // The row's record: its number while no filter is active (else -1), its position in the filtered
    // view while one is (else -1), and its number in the unfiltered view (kept for the application).
    // -1 and -1 for a row that shows no record.
    Integer RecNo() const { return recNo_; }
    Integer FilterPos() const { return filterPos_; }
    Integer SourceRecNo() const { return sourceRecNo_; }
    // Set by the page refresh.
    void SetRecordPosition(Integer recNo, Integer filterPos, Integer sourceRecNo);
    // The mark of a record-select column's cell, set from its check box (ANSI cells).
    bool Selected() const { return selected_; }

    virtual bool IsWide() const = 0;
    // Makes the cell the grid's current cell, moves the engine to the row's record and opens the
    // column's in-place editor. `viaEnterKey`: entered by the Enter key or by the refresh after the
    // changed-record message (the record is re-read from the file), false for every other caller.
    virtual void EnterCell(bool viaEnterKey) = 0;
    // For a modified cell: starts "Edit" while browsing, takes the editor's text, raises CellGetValue.
    virtual void CommitEditorText() = 0;
    // Forgets the record numbers and the texts; repaints.
    virtual void ClearCell() = 0;
    // The cell's value as UTF-16 (for tests and messages).
    virtual WideString WideCellText() const = 0;
    // The text of the editor the column's EditStyle uses (check box: "TRUE"/"FALSE"; a record-select
    // column's text stays), for a cell of this kind; nothing unless that editor is shown on this cell.
    virtual void TakeEditorText() = 0;
    // The same as a click takes it: an ANSI pick-list cell keeps the box's text up to its first ":",
    // without surrounding blanks.
    virtual void TakeClickedEditorText() = 0;
    // Appends typed text to the editor of the column's EditStyle (none for a check box) and puts the
    // caret after it.
    virtual void AppendToEditor(const WideString& text) = 0;
    // True while an editor of this cell's kind is shown on the cell.
    bool EditorServes() const;
    // The cell shows the key field of a stored record ("Browse" or "Edit"): a post never rewrites it, so
    // the cell takes no typing, as the field controls' key edits take none.
    bool ShowsStoredKey() const;

    // --- Value exchange with the engine (paging and collect) ---
    // SetCellText with the field's value, read in the cell's kind of text.
    virtual void LoadFromEngine(const IFileDataSetPtr& engine, const String& field) = 0;
    // The field's value in the current record differs from the cell's text (ANSI: compared as
    // variants; Unicode: exactly).
    virtual bool DiffersFromEngine(const IFileDataSetPtr& engine, const String& field) const = 0;
    // Writes the text when the collect rule (data/collectrule.h) says so for `pass`.
    virtual void CollectInto(const IFileDataSetPtr& engine, const String& field, TCollectPass pass) const = 0;
    // Writes the text into the record buffer (SetFieldValue or SetFieldValueW).
    virtual void WriteToEngine(const IFileDataSetPtr& engine, const String& field) const = 0;

    // What the cell drew last (data cells), or nothing before its first paint or while the application
    // paints it (record flash). After the grid moved the drawn rows (TVelmoDBGrid's page shift), what
    // moved over the cell, or nothing when that is not known.
    const std::optional<TCellLook>& PaintedLook() const { return paintedLook_; }
    // What a data cell paints now with its size as it is (the record flash aside).
    virtual TCellLook Look() const = 0;
    // Repaints the cell, or leaves it to the grid while the grid's page shift is under way.
    void Redraw();

protected:
    explicit TCustomGridCell(TComponent* owner);

    // Keyboard and mouse (grid/cellkeys.cpp); the editors' forwarders call the first two.
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(char16_t& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    // The forwarders attached to an editor while it serves this cell.
    void AttachKeyForwarders(TWinControl& editor);

    // The steps of EnterCell that do not depend on the kind of text: the cell becomes current (by its
    // kind), IsModify false, the grid's edit row; the engine moves to the row's record. Answers false when
    // entering stops there (no grid or dataset, design mode) or the cell was freed meanwhile.
    bool BeginEnter(bool viaEnterKey);
    // "Data is modified, Save this record ??" (ANSI) or the Unicode text.
    virtual WideString SaveQuestion() const = 0;
    // The editors this cell's kind uses.
    TCellEditors Editors() const;
    // The title cell's painting: the panel in the column's TitleColor and the title, widening the column
    // when the title does not fit.
    void PaintTitle();
    // Steps 4 and 7 of the data cell's painting: the size fitted to text of that extent.
    void FitToText(int textWidth, int textHeight);
    // The brush of a data cell: column colour or white, the interval colour, the focus colour.
    TColor BrushColor() const;

    std::optional<TCellLook> paintedLook_;

private:
    friend class TVelmoDBGrid;
    friend class TColumnItem;
    // The Up and Down keys (cellkeys.cpp); answers whether the current cell moved.
    bool ArrowKey(bool up);
    void EnterKey(char16_t& key);
    void TypedKey(char16_t& key);

    bool isTitleCell_ = false;
    bool isModify_ = false;
    Integer col_ = 0;
    Integer row_ = 0;
    TColumnItem* column_ = nullptr;
    Integer recNo_ = -1;
    Integer filterPos_ = -1;
    Integer sourceRecNo_ = -1;

protected:
    bool selected_ = false;
};

// A cell whose value is text of kind S (String or WideString).
template <class S>
class TGridCellOf : public TCustomGridCell {
public:
    const S& CellText() const { return text_; }
    // Stores a value read from the engine: raises the column's value event, repaints only when the text
    // changed.
    void SetCellText(const S& text);
    // The text the cell had when it was last entered.
    const S& SavedText() const { return savedText_; }

    bool IsWide() const override;
    void EnterCell(bool viaEnterKey) override;
    void CommitEditorText() override;
    void ClearCell() override;
    WideString WideCellText() const override;
    void TakeEditorText() override;
    void TakeClickedEditorText() override;
    void AppendToEditor(const WideString& text) override;
    void LoadFromEngine(const IFileDataSetPtr& engine, const String& field) override;
    bool DiffersFromEngine(const IFileDataSetPtr& engine, const String& field) const override;
    void CollectInto(const IFileDataSetPtr& engine, const String& field, TCollectPass pass) const override;
    void WriteToEngine(const IFileDataSetPtr& engine, const String& field) const override;
    TCellLook Look() const override;

protected:
    using TCustomGridCell::TCustomGridCell;
    void Paint() override;
    WideString SaveQuestion() const override;

private:
    // Lays the shared (or the column's own) combo box over the cell.
    void SetUpComboBox(TCustomComboBox& box, bool keepItems, bool fill, int maxLength);
    void SetUpCheckBox(TCheckBox& box);
    void ShowTextEditor(TCustomEdit& edit, int maxLength, bool assignMask);
    void ComboBoxChange();
    void EllipsisClick();
    // The column's own combo box of this cell's kind, or nullptr.
    TCustomComboBox* OwnComboBox() const;
    // The combo box a pick-list cell of this kind opens now: the column's own box when it uses one (the
    // cell then opens it outside "Browse"), else the shared one.
    TCustomComboBox* PickListBox() const;
    // The combo box shown on this cell, whose text the cell takes; PickListBox when none is shown.
    TCustomComboBox* ShownPickListBox() const;
    // The text shown for the value (the pick-list substitution of ANSI cells).
    S DisplayText() const;
    // Raises the column's event of that role for this cell's kind.
    enum class TRole { BtnPressed, ComboBoxSelected, GetValue };
    void Raise(TRole role, const String& state);

    S text_;
    S savedText_;
};

// The ANSI cell (String values); see the header comment.
class TGridCell : public TGridCellOf<String> {
    VELMO_CLASS(TGridCell, TCustomGridCell)

public:
    // A new cell: 64 x 26, a tab stop, no record, no column.
    explicit TGridCell(TComponent* owner);

private:
    template <class S>
    friend class TGridCellOf;
    // The record flash (set by the cells of the same row while they paint): the application paints this
    // cell from then on.
    bool flashMarked_ = false;
    bool flashResult_ = false;
};

// The Unicode cell (WideString values); see the header comment.
class TGridCellW : public TGridCellOf<WideString> {
    VELMO_CLASS(TGridCellW, TCustomGridCell)

public:
    explicit TGridCellW(TComponent* owner);
};

extern template class TGridCellOf<String>;
extern template class TGridCellOf<WideString>;

} // namespace velmo
