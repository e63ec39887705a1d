/*
 * Builds a grid's columns and keeps their cells in line. A column makes its title cell and link
 * panel in the constructor, then gets one data cell for each AddDataCell call. The title cell's
 * actual width is the measure for placement: ColumnLeft sums the title widths to the left, and
 * LayOutWidth passes a changed width on to the columns to the right. Cell lookups go from the
 * collection to the column, and the typed ones cast the result by cell kind. The grid's scroll bar
 * must exist before the first column does, because the constructor raises it.
 */
#include "grid/columns.h"

#include <algorithm>

#include "grid/dbgrid.h"
#include "platform/core/ansi.h"
#include "platform/ui/combo.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/widectrls.h"

namespace velmo {

namespace {

// Applied by GrowColumnWidth only; SetColumnWidth stores its value without this bound.
constexpr int kMaxColumnWidth = 6000;
constexpr char kNewColumnName[] = "NewGrigColumn";

} // namespace

// --- TGridColumns ---------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TGridColumns, TOwnedCollection) {}

// Naming TColumnItem as the item class is what makes the static_casts in Add and Items valid.
TGridColumns::TGridColumns(TVelmoDBGrid* grid) : TOwnedCollection(grid, TColumnItem::StaticClass()), grid_(grid) {}

TGridColumns::~TGridColumns() {
    // The column destructors read Grid(), Count() and Items() of this object, so they must run
    // before its TGridColumns part is gone.
    Clear();
}

TColumnItem* TGridColumns::Add() {
    return static_cast<TColumnItem*>(TOwnedCollection::Add());
}

TColumnItem* TGridColumns::Items(int index) const {
    return static_cast<TColumnItem*>(TOwnedCollection::Items(index));
}

TCustomGridCell* TGridColumns::AnyCellAt(int col, int row) const {
    // Only the column range is checked in full here. The upper row bound is left to AnyDataCell,
    // which knows how many cells that column holds.
    if (col < 0 || col >= Count() || row < 0) return nullptr;
    return Items(col)->AnyDataCell(row);
}

TGridCell* TGridColumns::CellAt(int col, int row) const {
    // The cast gives nullptr both for a missing cell and for a Unicode one, so a caller cannot
    // tell the two apart by the result.
    return dynamic_cast<TGridCell*>(AnyCellAt(col, row));
}

TGridCellW* TGridColumns::CellAtW(int col, int row) const {
    return dynamic_cast<TGridCellW*>(AnyCellAt(col, row));
}

// --- TColumnItem ----------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TColumnItem, TCollectionItem) {
    c.Property("SelectColumnCaption", &TColumnItem::SelectColumnCaption, &TColumnItem::SetSelectColumnCaption);
    c.Property("BeARecordSelectColumn", &TColumnItem::BeARecordSelectColumn,
               &TColumnItem::SetBeARecordSelectColumn);
    c.Property("ImeName", &TColumnItem::ImeName, &TColumnItem::SetImeName);
    c.Property("ColumnWidth", &TColumnItem::ColumnWidth, &TColumnItem::SetColumnWidth);
    c.Property("ColumnAlign", &TColumnItem::ColumnAlign, &TColumnItem::SetColumnAlign);
    c.Property("ColumnEditMask", &TColumnItem::ColumnEditMask, &TColumnItem::SetColumnEditMask);
    c.Property("ColumnColor", &TColumnItem::ColumnColor, &TColumnItem::SetColumnColor);
    c.Property("ColumnCharCase", &TColumnItem::ColumnCharCase, &TColumnItem::SetColumnCharCase);
    c.Property("ColumnFontColor", &TColumnItem::ColumnFontColor, &TColumnItem::SetColumnFontColor);
    c.Property("ColumnFontStyles", &TColumnItem::ColumnFontStyles, &TColumnItem::SetColumnFontStyles);
    c.Property("ColumnWithOutFocus", &TColumnItem::ColumnWithOutFocus, &TColumnItem::SetColumnWithOutFocus);
    c.Property("ColumnUseSelfComboBox", &TColumnItem::ColumnUseSelfComboBox,
               &TColumnItem::SetColumnUseSelfComboBox);
    c.Property("UseColumnColor", &TColumnItem::UseColumnColor, &TColumnItem::SetUseColumnColor);
    c.Property("Title", &TColumnItem::Title, &TColumnItem::SetTitle);
    c.Property("TitleHint", &TColumnItem::TitleHint, &TColumnItem::SetTitleHint);
    c.Property("TitleAlign", &TColumnItem::TitleAlign, &TColumnItem::SetTitleAlign);
    c.Property("TitleColor", &TColumnItem::TitleColor, &TColumnItem::SetTitleColor);
    c.Property("HaveLinkControl", &TColumnItem::HaveLinkControl, &TColumnItem::SetHaveLinkControl);
    c.Property("LinkControlWidth", &TColumnItem::LinkControlWidth, &TColumnItem::SetLinkControlWidth);
    c.Property("LinkControlHeight", &TColumnItem::LinkControlHeight, &TColumnItem::SetLinkControlHeight);
    c.Property("LinkControlColor", &TColumnItem::LinkControlColor, &TColumnItem::SetLinkControlColor);
    c.Property("LinkControlCaption", &TColumnItem::LinkControlCaption, &TColumnItem::SetLinkControlCaption);
    c.Property("LinkControlAlignment", &TColumnItem::LinkControlAlignment,
               &TColumnItem::SetLinkControlAlignment);
    c.Property("EditStyle", &TColumnItem::EditStyle, &TColumnItem::SetEditStyle);
    c.Property("PickListEditStyle", &TColumnItem::PickListEditStyle, &TColumnItem::SetPickListEditStyle);
    c.Property("ShowPickUpListItem", &TColumnItem::ShowPickUpListItem, &TColumnItem::SetShowPickUpListItem);
    c.Property("PickList", &TColumnItem::PickList, &TColumnItem::SetPickList);
    c.Property("DataField", &TColumnItem::DataField, &TColumnItem::SetDataField);
    // Only these four events are registered; the W events and PickListW have no entry here and are
    // set from code.
    c.Event("CellBtnPressed", &TColumnItem::CellBtnPressed);
    c.Event("CellComboBoxSelected", &TColumnItem::CellComboBoxSelected);
    c.Event("CellGetValue", &TColumnItem::CellGetValue);
    c.Event("CellPickListInit", &TColumnItem::CellPickListInit);
}

TColumnItem::TColumnItem(TCollection* collection)
    : TCollectionItem(collection), columns_(dynamic_cast<TGridColumns*>(collection)) {
    // A null collection or one of another class leaves columns_ null. The throw comes before any
    // control is created, so nothing has to be freed.
    if (!columns_) throw EComponentError("A grid column belongs to a grid's Columns");
    TVelmoDBGrid& grid = *columns_->Grid();
    pickList_ = std::make_unique<TStringList>();
    pickListW_ = std::make_unique<TWideStringList>();
    UpdateDisplayName();

    // The null owner leaves the deletion to this column's destructor; SetParent below only places
    // the panel on the grid. It is hidden first so that it does not appear there before
    // SetHaveLinkControl shows it.
    linkControl_ = new TPanel(nullptr);
    linkControl_->SetVisible(false);
    linkControl_->SetParent(&grid);

    titleCell_ = new TGridCell(nullptr);
    titleCell_->SetColor(titleColor_);
    titleCell_->SetColumn(this);
    titleCell_->SetCol(Index());
    titleCell_->SetRow(0);
    titleCell_->SetIsTitleCell(true);
    // ColumnLeft reads only the title cells of the columns before this one, so it can be used
    // while this column is still being built. The cell keeps the width it was created with.
    titleCell_->SetBounds(ColumnLeft(), grid.TitleCellStartY(), titleCell_->Width(), grid.TitleCellHeight());
    titleCell_->SetParent(&grid);
    // The record scroll bar stays above cells that reach under it.
    grid.ScrollBar()->BringToFront();
}

TColumnItem::~TColumnItem() {
    delete ownComboBox_;
    delete ownComboBoxW_;
    ownComboBox_ = nullptr;
    ownComboBoxW_ = nullptr;
    // The cells lend themselves to the grid's editors and detach them before they go (gridcell.h).
    delete linkControl_;
    linkControl_ = nullptr;
    delete titleCell_;
    // GetDisplayName tests this pointer, so a name read while the column leaves its collection
    // does not touch the freed cell.
    titleCell_ = nullptr;
    pickList_->Clear();
    for (TCustomGridCell* cell : cells_) {
        // With the link back cleared, the cell cannot reach this half-destroyed column through it
        // while it is being deleted.
        cell->SetColumn(nullptr);
        delete cell;
    }
    cells_.clear();

    // Leave the collection now, so that the columns that remain close the gap and keep their indexes.
    TGridColumns* columns = columns_;
    SetCollection(nullptr);
    // When the whole grid is going, there is no layout left to repair.
    if (!columns || columns->Grid()->IsDestroying()) return;
    // With title widths 64, 100 and 50 and a left margin of 3, the third column stood at 167; once
    // the second is deleted it moves to 3 + 64 = 67. The stored Col numbers go stale in the same
    // way, hence the renumbering.
    for (int i = 0; i < columns->Count(); ++i) {
        TColumnItem* column = columns->Items(i);
        column->MoveCellsTo(column->ColumnLeft());
        column->RenumberCells();
    }
}

TVelmoDBGrid* TColumnItem::Grid() const {
    return columns_->Grid();
}

// --- Published ------------------------------------------------------------------------------------------

void TColumnItem::SetColumnWidth(Integer value) {
    if (value == columnWidth_) return;
    columnWidth_ = value;
    LayOutWidth();
}

// With ColumnWidth and the title cell both at 64, a width of 90 raises ColumnWidth to 90 and, as
// 64 < 90, moves the later columns by 26. A width of 50 changes nothing, and the layout pass is
// skipped.
void TColumnItem::WidenTitleTo(int width) {
    GrowColumnWidth(width);
    if (titleCell_->Width() < columnWidth_) LayOutWidth();
}

void TColumnItem::LayOutWidth() {
    titleCell_->SetWidth(columnWidth_);
    SetDataCellWidths(columnWidth_);
    // x carries the right edge from one column to the next. If this title starts at 3 and is now
    // 100 wide, the next column goes to 103; if that one is 50 wide, the one after goes to 153.
    int x = titleCell_->Left() + columnWidth_;
    // Should Index() be -1, i starts at 0 and the i >= 1 test ends the loop at once, instead of
    // moving every column.
    for (int i = Index() + 1; i >= 1 && i < columns_->Count(); ++i) {
        TColumnItem* later = columns_->Items(i);
        later->MoveCellsTo(x);
        x = later->titleCell_->Left() + later->titleCell_->Width();
    }
}

void TColumnItem::SetColumnAlign(TColumnAlignType value) {
    columnAlign_ = value;
    InvalidateDataCells();
}

void TColumnItem::SetColumnColor(TColor value) {
    columnColor_ = value;
    InvalidateDataCells();
}

void TColumnItem::SetColumnFontColor(TColor value) {
    columnFontColor_ = value;
    InvalidateDataCells();
}

void TColumnItem::SetColumnFontStyles(TFontStyles value) {
    columnFontStyles_ = value;
    InvalidateDataCells();
}

void TColumnItem::SetUseColumnColor(bool value) {
    useColumnColor_ = value;
    InvalidateDataCells();
}

void TColumnItem::SetShowPickUpListItem(bool value) {
    showPickUpListItem_ = value;
    // What the ANSI cells show depends on it.
    InvalidateDataCells();
}

void TColumnItem::SetColumnUseSelfComboBox(bool value) {
    if (value == columnUseSelfComboBox_) return;
    columnUseSelfComboBox_ = value;
    if (!value || Grid()->IsDesigning()) return;
    // Both pointers survive a change to False, so a later change back to True reuses the boxes and
    // creates no second pair.
    if (!ownComboBox_) ownComboBox_ = new TComboBox(nullptr);
    if (!ownComboBoxW_) ownComboBoxW_ = new TComboBoxW(nullptr);
}

void TColumnItem::SetTitle(const String& value) {
    title_ = value;
    // The display name is built from title_, so this has to follow the assignment above.
    UpdateDisplayName();
    titleCell_->Invalidate();
}

void TColumnItem::SetTitleHint(const String& value) {
    titleHint_ = value;
    titleCell_->SetHint(value);
    titleCell_->SetShowHint(true);
}

void TColumnItem::SetTitleAlign(TTitleAlignType value) {
    titleAlign_ = value;
    titleCell_->Invalidate();
}

void TColumnItem::SetTitleColor(TColor value) {
    titleColor_ = value;
    titleCell_->SetColor(value);
}

void TColumnItem::SetHaveLinkControl(bool value) {
    haveLinkControl_ = value;
    // Shown for either value, at its stored size.
    linkControl_->SetBounds(titleCell_->Left(), 1, linkControl_->Width(), linkControl_->Height());
    linkControl_->SetVisible(true);
}

void TColumnItem::SetLinkControlWidth(Integer value) {
    linkControlWidth_ = value;
    linkControl_->SetWidth(value);
}

void TColumnItem::SetLinkControlHeight(Integer value) {
    linkControlHeight_ = value;
    linkControl_->SetHeight(value);
}

void TColumnItem::SetLinkControlColor(TColor value) {
    linkControlColor_ = value;
    linkControl_->SetColor(value);
}

void TColumnItem::SetLinkControlCaption(const String& value) {
    linkControlCaption_ = value;
    linkControl_->SetCaption(value);
}

void TColumnItem::SetLinkControlAlignment(TAlignment value) {
    linkControlAlignment_ = value;
    linkControl_->SetAlignment(value);
}

void TColumnItem::SetPickList(const TStrings& value) {
    pickList_->BeginUpdate();
    pickList_->Assign(&value);
    pickList_->EndUpdate();
}

// --- Operations -----------------------------------------------------------------------------------------

bool TColumnItem::IsUnicodeColumn() const {
    TVelmoDataSet* dataSet = Grid()->DataSet();
    // A field name made only of spaces counts as no field, and the engine is not asked.
    if (!dataSet || Trim(dataField_).empty()) return false;
    const IFileDataSetPtr& engine = dataSet->Engine();
    // The existence test comes first, so the engine is never asked for the kind of a field it does
    // not know. An answer other than true gives an ANSI column.
    return engine.FieldExists(Variant(dataField_)) == true && engine.IsUnicodeField(Variant(dataField_)) == true;
}

TCustomGridCell* TColumnItem::AnyDataCell(int row) const {
    // The range is checked before the cast to size_t, which would turn a negative row into a huge
    // index.
    if (row < 0 || row >= DataCellCount()) return nullptr;
    return cells_[static_cast<std::size_t>(row)];
}

TGridCell* TColumnItem::DataCell(int row) const {
    return dynamic_cast<TGridCell*>(AnyDataCell(row));
}

TGridCellW* TColumnItem::DataCellW(int row) const {
    return dynamic_cast<TGridCellW*>(AnyDataCell(row));
}

void TColumnItem::AddDataCell() {
    // Taken before the cell joins cells_, so the first cell gets row 0 and DataCellTop(row) adds
    // up exactly the rows above it.
    const int row = DataCellCount();
    TCustomGridCell* cell = nullptr;
    if (IsUnicodeColumn())
        cell = new TGridCellW(nullptr);
    else
        cell = new TGridCell(nullptr);
    cell->SetColumn(this);
    cell->SetCol(Index());
    cell->SetRow(row);
    cell->SetBounds(titleCell_->Left(), DataCellTop(row), titleCell_->Width(), Grid()->DataCellHeight());
    cell->SetParent(Grid());
    // The newly parented cell may lie over the bar, so the bar is raised again after each one.
    Grid()->ScrollBar()->BringToFront();
    cells_.push_back(cell);
}

void TColumnItem::RemoveLastDataCell() {
    // RemoveLastRow calls this for every column, so one that has no cells left is simply passed
    // over.
    if (cells_.empty()) return;
    TCustomGridCell* cell = cells_.back();
    cell->SetParent(nullptr);
    cell->SetColumn(nullptr);
    delete cell;
    cells_.pop_back();
}

int TColumnItem::DataCellTop(int row) const {
    int top = Grid()->DataCellStartY();
    // With data cells starting at 40 and rows 20 high, row 2 is at 40 + 20 + 20 = 80. A row beyond
    // the count gives the bottom of the last cell, which is where AddDataCell puts the next one.
    for (int r = 0; r < row && r < DataCellCount(); ++r) top += cells_[static_cast<std::size_t>(r)]->Height();
    return top;
}

int TColumnItem::ColumnLeft() const {
    int left = Grid()->LeftMargin();
    const int index = Index();
    // An index of 0 or below adds nothing and gives the margin itself.
    for (int i = 0; i < index; ++i) left += columns_->Items(i)->titleCell_->Width();
    return left;
}

void TColumnItem::GrowColumnWidth(int width) {
    // The larger width is chosen first and then capped: 64 with 200 gives 200, and 64 with 7000
    // gives 6000. A ColumnWidth of 8000 set earlier is also cut to 6000, even by a call with a
    // small width.
    columnWidth_ = std::min<Integer>(std::max<Integer>(columnWidth_, width), kMaxColumnWidth);
    // Cells that already have the width are left alone, so repeated calls with a width that fits
    // cause no resizing.
    for (TCustomGridCell* cell : cells_)
        if (cell->Width() != columnWidth_) cell->SetWidth(columnWidth_);
}

void TColumnItem::SetDataCellWidths(int width) {
    for (TCustomGridCell* cell : cells_) cell->SetWidth(width);
}

// Moves by a distance, so gaps between the later columns stay as they are, whereas LayOutWidth
// closes them. A delta of 20 takes a column from 67 to 87, and a negative delta moves it left.
void TColumnItem::ShiftLaterColumns(int delta) {
    for (int i = Index() + 1; i >= 1 && i < columns_->Count(); ++i) {
        TColumnItem* later = columns_->Items(i);
        later->MoveCellsTo(later->titleCell_->Left() + delta);
    }
}

void TColumnItem::MoveCellsTo(int left) {
    titleCell_->SetLeft(left);
    for (TCustomGridCell* cell : cells_) cell->SetLeft(left);
}

// Cells store their column number when they are created, so it must be set again whenever Index()
// changes.
void TColumnItem::RenumberCells() {
    const int index = Index();
    titleCell_->SetCol(index);
    for (TCustomGridCell* cell : cells_) cell->SetCol(index);
}

void TColumnItem::InvalidateDataCells() const {
    for (TCustomGridCell* cell : cells_) cell->Invalidate();
}

// --- Display name and assignment ------------------------------------------------------------------------

void TColumnItem::UpdateDisplayName() {
    // Trimming serves only the blank test: "Name" gives "[ Name ]", " Name " keeps its spaces
    // inside the brackets, and a title of spaces gives the default name.
    displayName_ = Trim(title_).empty() ? String(kNewColumnName) : "[ " + title_ + " ]";
}

String TColumnItem::GetDisplayName() const {
    // The title cell is null until the constructor makes it and after the destructor frees it, and
    // ColumnLeft needs the collection, hence both tests. The data cells are not moved here.
    if (titleCell_ && Collection()) titleCell_->SetLeft(ColumnLeft());
    return displayName_;
}

void TColumnItem::SetDisplayName(const String& value) {
    displayName_ = value;
}

void TColumnItem::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TColumnItem*>(source)) {
        title_ = other->title_;
        editStyle_ = other->editStyle_;
        return;
    }
    // Any other source, null included, is left to the base class.
    TCollectionItem::Assign(source);
}

} // namespace velmo
