// TGridColumns and TColumnItem: the record grid's columns.
//
// A TVelmoDBGrid (grid/dbgrid.h) holds its columns in a TGridColumns collection, which it owns and which
// keeps a back reference to it. Each TColumnItem is bound to one field (DataField), keeps the column's
// presentation and editing settings, and owns and places the cells of its column: one title cell and one
// data cell per row. The cells are children (Parent) of the grid, not of the column; the column only
// creates, places and frees them.
//
// Ownership. A column owns its title cell, its data cells, both pick lists, its link control (a plain
// panel parented to the grid) and, once ColumnUseSelfComboBox asked for them, its own two combo boxes.
// It frees them when it is destroyed. Nobody else frees a cell: a cell lends itself to the grid's
// editors as their parent but never frees them (grid/gridcell.h).
//
// Geometry (grid client coordinates, before any horizontal scrolling of the grid's contents):
//   ColumnLeft       column 0 at the grid's left margin (3); column i at 3 plus the widths of the title
//                    cells of columns 0 to i-1 (the title cells' widths, not the ColumnWidth values).
//   title cell       Left = ColumnLeft, Top = TitleCellStartY, Height = TitleCellHeight, Width = the width.
//   data cell r      Left and Width of the title cell, Height = DataCellHeight, Top = DataCellTop(r) =
//                    DataCellStartY plus the heights of the column's data cells of rows 0 to r-1.
// Setting ColumnWidth widens or narrows the title and data cells and moves every later column so that
// it starts where the one before ends. Deleting a column closes its gap. Width fitting while cells paint
// (grid/gridcell.h) widens a column's cells beyond ColumnWidth and moves the later columns.
//
// Cell kinds. A data cell is an ANSI cell (TGridCell) or a Unicode cell (TGridCellW), chosen when it is
// created by IsUnicodeColumn, which asks the engine afresh at every call. A column created before the
// file is open thus gets ANSI cells for the rows added then.
#pragma once

#include <memory>
#include <vector>

#include "grid/gridtypes.h"
#include "platform/core/collection.h"
#include "platform/core/stringlist.h"
#include "platform/ui/combo.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widestrings.h"

namespace velmo {

class TVelmoDBGrid;
class TCustomGridCell;
class TPanel;
class TComboBox;
class TComboBoxW;

class TGridColumns : public TOwnedCollection {
    VELMO_CLASS(TGridColumns, TOwnedCollection)

public:
    // `grid` owns the collection and outlives it.
    explicit TGridColumns(TVelmoDBGrid* grid);
    // Frees the columns while the collection still knows its grid.
    ~TGridColumns() override;

    TVelmoDBGrid* Grid() const { return grid_; }
    // Appends a new column.
    TColumnItem* Add();
    // The column at `index`; EListError outside the range.
    TColumnItem* Items(int index) const;
    // The data cell of (col, row), or nullptr when col is at or beyond the column count or row at or
    // beyond the row count. CellAt answers only an ANSI cell and CellAtW only a Unicode one; AnyCellAt
    // answers either.
    TCustomGridCell* AnyCellAt(int col, int row) const;
    TGridCell* CellAt(int col, int row) const;
    TGridCellW* CellAtW(int col, int row) const;

private:
    TVelmoDBGrid* grid_;
};

class TColumnItem : public TCollectionItem {
    VELMO_CLASS(TColumnItem, TCollectionItem)

public:
    // `collection` must be a grid's TGridColumns: the column places its cells on that grid.
    explicit TColumnItem(TCollection* collection);
    ~TColumnItem() override;

    // --- Published, in stored order ---
    // Caption of the check box in a record-select column.
    const String& SelectColumnCaption() const { return selectColumnCaption_; }
    void SetSelectColumnCaption(const String& value) { selectColumnCaption_ = value; }
    // The cells show a per-row "selected" mark instead of field data.
    bool BeARecordSelectColumn() const { return beARecordSelectColumn_; }
    void SetBeARecordSelectColumn(bool value) { beARecordSelectColumn_ = value; }
    // Handed to the in-place editors.
    const String& ImeName() const { return imeName_; }
    void SetImeName(const String& value) { imeName_ = value; }
    // 64 for a new column. Setting a new value resizes the title and data cells and moves every later
    // column to start where this one ends; the same value moves nothing.
    Integer ColumnWidth() const { return columnWidth_; }
    void SetColumnWidth(Integer value);
    // The setters of the data cells' look repaint every data cell (an invalidation, painted with the
    // next update).
    TColumnAlignType ColumnAlign() const { return columnAlign_; }
    void SetColumnAlign(TColumnAlignType value);
    // Mask of the ANSI text editor.
    const String& ColumnEditMask() const { return columnEditMask_; }
    void SetColumnEditMask(const String& value) { columnEditMask_ = value; }
    TColor ColumnColor() const { return columnColor_; }
    void SetColumnColor(TColor value);
    TEditCharCase ColumnCharCase() const { return columnCharCase_; }
    void SetColumnCharCase(TEditCharCase value) { columnCharCase_ = value; }
    TColor ColumnFontColor() const { return columnFontColor_; }
    void SetColumnFontColor(TColor value);
    TFontStyles ColumnFontStyles() const { return columnFontStyles_; }
    void SetColumnFontStyles(TFontStyles value);
    // The cells get no in-place editor and the Enter key skips the column.
    bool ColumnWithOutFocus() const { return columnWithOutFocus_; }
    void SetColumnWithOutFocus(bool value) { columnWithOutFocus_ = value; }
    // Pick-list cells edit with the column's own combo boxes (created when this first becomes True
    // outside design mode, kept when it goes back to False) instead of the grid's shared ones.
    bool ColumnUseSelfComboBox() const { return columnUseSelfComboBox_; }
    void SetColumnUseSelfComboBox(bool value);
    bool UseColumnColor() const { return useColumnColor_; }
    void SetUseColumnColor(bool value);
    // Sets the display name ("[ " + title + " ]") and repaints the title cell.
    const String& Title() const { return title_; }
    void SetTitle(const String& value);
    // The title cell's hint; setting it switches the hint on.
    const String& TitleHint() const { return titleHint_; }
    void SetTitleHint(const String& value);
    TTitleAlignType TitleAlign() const { return titleAlign_; }
    void SetTitleAlign(TTitleAlignType value);
    // The title cell's colour.
    TColor TitleColor() const { return titleColor_; }
    void SetTitleColor(TColor value);
    // Either value moves the link control to the title cell's Left and Top 1 and shows it.
    bool HaveLinkControl() const { return haveLinkControl_; }
    void SetHaveLinkControl(bool value);
    // The link control's size, colour, caption and caption alignment, applied at once.
    Integer LinkControlWidth() const { return linkControlWidth_; }
    void SetLinkControlWidth(Integer value);
    Integer LinkControlHeight() const { return linkControlHeight_; }
    void SetLinkControlHeight(Integer value);
    TColor LinkControlColor() const { return linkControlColor_; }
    void SetLinkControlColor(TColor value);
    const String& LinkControlCaption() const { return linkControlCaption_; }
    void SetLinkControlCaption(const String& value);
    TAlignment LinkControlAlignment() const { return linkControlAlignment_; }
    void SetLinkControlAlignment(TAlignment value);
    // Read when a cell is entered.
    TColumnEditStyle EditStyle() const { return editStyle_; }
    void SetEditStyle(TColumnEditStyle value) { editStyle_ = value; }
    // Style of the pick-list combo box.
    TComboBoxStyle PickListEditStyle() const { return pickListEditStyle_; }
    void SetPickListEditStyle(TComboBoxStyle value) { pickListEditStyle_ = value; }
    // ANSI cells of a pick-list column show the first pick-list entry that begins with their text.
    bool ShowPickUpListItem() const { return showPickUpListItem_; }
    void SetShowPickUpListItem(bool value);
    // The column's own list (owned by the column); setting it copies the lines in one update.
    TStrings* PickList() const { return pickList_.get(); }
    void SetPickList(const TStrings& value);
    const TVelmoDbControlFieldStr& DataField() const { return dataField_; }
    void SetDataField(const TVelmoDbControlFieldStr& value) { dataField_ = value; }

    TCellBtnPressedEvent CellBtnPressed;
    TCellBtnPressedEvent CellComboBoxSelected;
    TCellBtnPressedEvent CellGetValue;
    TCellPickListInitEvent CellPickListInit;

    // --- Unicode cells ---
    // Raised by Unicode cells where ANSI cells raise CellBtnPressed, CellComboBoxSelected, CellGetValue.
    TCellWBtnPressedEvent CellBtnPressedW;
    TCellWBtnPressedEvent CellComboBoxSelectedW;
    TCellWBtnPressedEvent CellGetValueW;
    // The item source of the Unicode cells' pick-list box; owned by the column, filled by the
    // application.
    TWideStrings* PickListW() const { return pickListW_.get(); }

    // --- Operations ---
    TVelmoDBGrid* Grid() const;
    // True only when the grid has a data source with a dataset, DataField is not empty, and the engine
    // knows the field and says it is a Unicode field. Asked afresh at every call.
    bool IsUnicodeColumn() const;
    // The number of data cells (the grid's row count).
    int DataCellCount() const { return static_cast<int>(cells_.size()); }
    // The data cell of `row` (>= 0), or nullptr at or beyond the row count. DataCell answers only an
    // ANSI cell, DataCellW only a Unicode one, AnyDataCell either.
    TCustomGridCell* AnyDataCell(int row) const;
    TGridCell* DataCell(int row) const;
    TGridCellW* DataCellW(int row) const;
    // Appends one data cell (one more row), of the kind IsUnicodeColumn gives now.
    void AddDataCell();
    // Frees the last data cell, if any.
    void RemoveLastDataCell();
    int DataCellTop(int row) const;
    int ColumnLeft() const;
    // ColumnWidth := the larger of it and `width`, at most 6000; data cells of another width take it.
    // The title cell and the later columns stay where they are.
    void GrowColumnWidth(int width);
    // Every data cell takes `width`.
    void SetDataCellWidths(int width);
    // Every later column's cells move right by `delta`.
    void ShiftLaterColumns(int delta);
    // Moves the title cell and every data cell to `left`.
    void MoveCellsTo(int left);
    // A title `width` wide fits: GrowColumnWidth(width), then the title cell takes ColumnWidth when it is
    // narrower, and the later columns move to follow it.
    void WidenTitleTo(int width);

    // The stored display name: "[ " + Title + " ]" when the title is not blank, else "NewGrigColumn".
    // Reading it also moves the title cell to the current ColumnLeft.
    String GetDisplayName() const override;
    void SetDisplayName(const String& value) override;
    // From another column only Title (without a new display name) and EditStyle.
    void Assign(const TPersistent* source) override;

    // Owned by the column, see the header comment.
    TGridCell* TitleCell() const { return titleCell_; }
    TPanel* LinkControl() const { return linkControl_; }
    // nullptr until ColumnUseSelfComboBox asked for them.
    TComboBox* OwnComboBox() const { return ownComboBox_; }
    TComboBoxW* OwnComboBoxW() const { return ownComboBoxW_; }

private:
    // The title and data cells take ColumnWidth; the later columns move to follow.
    void LayOutWidth();
    void UpdateDisplayName();
    void InvalidateDataCells() const;
    // The cell index of every cell of the column follows the column's index.
    void RenumberCells();

    String selectColumnCaption_;
    bool beARecordSelectColumn_ = false;
    String imeName_;
    Integer columnWidth_ = 64;
    TColumnAlignType columnAlign_ = CA_Left;
    String columnEditMask_;
    TColor columnColor_ = TColor(0);
    TEditCharCase columnCharCase_ = ecNormal;
    TColor columnFontColor_ = TColor(0);
    TFontStyles columnFontStyles_;
    bool columnWithOutFocus_ = false;
    bool columnUseSelfComboBox_ = false;
    bool useColumnColor_ = false;
    String title_;
    String titleHint_;
    TTitleAlignType titleAlign_ = TA_Left;
    TColor titleColor_ = TColor(16243148);
    bool haveLinkControl_ = false;
    Integer linkControlWidth_ = 0;
    Integer linkControlHeight_ = 0;
    TColor linkControlColor_ = TColor(0);
    String linkControlCaption_;
    TAlignment linkControlAlignment_ = taLeftJustify;
    TColumnEditStyle editStyle_ = CES_None;
    TComboBoxStyle pickListEditStyle_ = csDropDown;
    bool showPickUpListItem_ = false;
    std::unique_ptr<TStringList> pickList_;
    std::unique_ptr<TWideStringList> pickListW_;
    TVelmoDbControlFieldStr dataField_;

    String displayName_;
    TGridColumns* columns_ = nullptr;
    // Owned, see the header comment.
    TGridCell* titleCell_ = nullptr;
    std::vector<TCustomGridCell*> cells_;
    TPanel* linkControl_ = nullptr;
    TComboBox* ownComboBox_ = nullptr;
    TComboBoxW* ownComboBoxW_ = nullptr;
};

} // namespace velmo
