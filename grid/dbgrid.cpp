/*
 * Connects a dataset to rows of cells: BindDataSource makes columns from the engine's fields,
 * SetRowCount gives them their cells, and the layout setters resize and place those cells. One
 * ANSI and one Unicode set of editors is created up front and lent to cells, so SetRowCount
 * detaches them before it frees any. The current cell is held in one of two pointers, and
 * currentIsW_ says which. Calls that leave the grid may end in its destruction, so BindDataSource,
 * ScrollBarScroll and MouseDown hold an alive token and test it before they touch members again.
 */
#include "grid/dbgrid.h"

#include <algorithm>

#include "platform/core/flagscope.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/widectrls.h"

namespace velmo {

namespace {

constexpr int kScrollBarWidth = 16;

// The control has no owner and no parent: the grid's destructor must free it, and it needs a
// parent before it can be shown.
template <class C>
C* MakeEditor(const char* name) {
    auto* editor = new C(nullptr);
    editor->SetName(name);
    editor->SetVisible(false);
    return editor;
}

// Uses only calls that the ANSI and the Unicode button classes share, so one template serves both.
template <class B>
B* MakeEllipsisButton(const char* name) {
    auto* button = MakeEditor<B>(name);
    button->SetCaption("...");
    button->Font()->SetName("Arial");
    button->Font()->SetSize(4);
    button->Font()->SetStyle({});
    return button;
}

} // namespace

VELMO_DEFINE_CLASS(TVelmoDBGrid, TScrollingWinControl) {
    // Align, Font, Color, TabStop, TabOrder, OnKeyDown and OnKeyPress are the inherited ones.
    c.Property("AutoSize", &TVelmoDBGrid::AutoSize, &TVelmoDBGrid::SetAutoSize);
    c.Property("DataSource", &TVelmoDBGrid::DataSource, &TVelmoDBGrid::SetDataSource);
    // Registered without a setter: the collection is changed in place and never replaced through
    // this property.
    c.Property("Columns", &TVelmoDBGrid::Columns);
    c.Property("TitleCellHeight", &TVelmoDBGrid::TitleCellHeight, &TVelmoDBGrid::SetTitleCellHeight);
    c.Property("TitleCellStartY", &TVelmoDBGrid::TitleCellStartY, &TVelmoDBGrid::SetTitleCellStartY);
    c.Property("IsReadOnly", &TVelmoDBGrid::IsReadOnly, &TVelmoDBGrid::SetIsReadOnly);
    c.Property("MaxGridRow", &TVelmoDBGrid::MaxGridRow, &TVelmoDBGrid::SetMaxGridRow);
    c.Property("RecordFocusColor", &TVelmoDBGrid::RecordFocusColor, &TVelmoDBGrid::SetRecordFocusColor);
    c.Property("KeyFieldColor", &TVelmoDBGrid::KeyFieldColor, &TVelmoDBGrid::SetKeyFieldColor);
    c.Property("UseIntervalColor", &TVelmoDBGrid::UseIntervalColor, &TVelmoDBGrid::SetUseIntervalColor);
    c.Property("PopUpMenu", &TVelmoDBGrid::PopUpMenu, &TVelmoDBGrid::SetPopUpMenu);
    c.Event("OnGridPopUpMenuClick", &TVelmoDBGrid::OnGridPopUpMenuClick);
    c.Property("DataCellStartY", &TVelmoDBGrid::DataCellStartY, &TVelmoDBGrid::SetDataCellStartY);
    c.Property("DataCellHeight", &TVelmoDBGrid::DataCellHeight, &TVelmoDBGrid::SetDataCellHeight);
    c.Event("OnChkRecFlash", &TVelmoDBGrid::OnChkRecFlash);
    c.Event("OnDoRecFlash", &TVelmoDBGrid::OnDoRecFlash);
}

// --- Creation and destruction ---------------------------------------------------------------------------

TVelmoDBGrid::TVelmoDBGrid(TComponent* owner) : TScrollingWinControl(owner) {
    // The grid itself takes no tab focus; SetCurrent makes the current cell the tab stop instead.
    SetTabStop(false);
    SetColor(clSilver);
    SetBounds(Left(), Top(), 460, 310);
    // The record scroll bar pages vertically, and a page shows as much of each row as fits; wide
    // contents follow the cell being entered (TCustomGridCell::EnterCell) and Home scrolls back.
    HorzScrollBar()->SetVisible(false);
    VertScrollBar()->SetVisible(false);
    // The collection must stay empty until the scroll bar below exists, since a new column brings
    // that bar to the front.
    columns_ = std::make_unique<TGridColumns>(this);

    scrollBar_ = new TScrollBar(nullptr);
    scrollBar_->SetKind(sbVertical);
    scrollBar_->SetWidth(kScrollBarWidth);
    scrollBar_->SetTabStop(false);
    scrollBar_->SetAlign(alRight);
    scrollBar_->SetParent(this);
    // The handler holds a bare pointer to the grid, which works because the grid's destructor
    // deletes the bar. position is passed by reference, so the handler can change where the bar
    // ends up.
    scrollBar_->OnScroll = [this](TObject*, TScrollCode code, int& position) { ScrollBarScroll(code, position); };
    CreateEditors();
}

// Each ANSI editor has a Unicode twin of the same role, which lets Editors hand out either set in
// one structure.
void TVelmoDBGrid::CreateEditors() {
    cellCheckBox_ = MakeEditor<TCheckBox>("CellCheckBox");
    cellMemo_ = MakeEditor<TMemo>("CellMemo");
    cellEdit_ = MakeEditor<TMaskEdit>("CellEdit");
    cellComboBox_ = MakeEditor<TComboBox>("CellComboBox");
    cellBtn_ = MakeEllipsisButton<TButton>("CellBtn");
    cellCheckBoxW_ = MakeEditor<TCheckBoxW>("CellCheckBoxW");
    cellMemoW_ = MakeEditor<TMemoW>("CellMemoW");
    cellEditW_ = MakeEditor<TEditW>("CellEditW");
    cellComboBoxW_ = MakeEditor<TComboBoxW>("CellComboBoxW");
    cellBtnW_ = MakeEllipsisButton<TButtonW>("CellBtnW");
}

TVelmoDBGrid::~TVelmoDBGrid() {
    // The data source hears of the grid's end while the grid is whole.
    BeginDestroy();
    // Both references are dropped before any cell is freed, so CurrentAnyCell answers nullptr for
    // the rest of the destruction.
    currentCell_ = nullptr;
    currentCellW_ = nullptr;
    // None of the editors has an owner, so each is deleted by hand, while the cells that may be
    // their parents still exist.
    for (TControl* editor : std::initializer_list<TControl*>{cellCheckBox_, cellMemo_, cellEdit_, cellComboBox_,
                                                            cellBtn_, cellCheckBoxW_, cellMemoW_, cellEditW_,
                                                            cellComboBoxW_, cellBtnW_})
        delete editor;
    // The column destructors call back into the grid, so the columns go here in the body, before
    // the scroll bar and before the members are destroyed.
    columns_.reset();
    delete scrollBar_;
}

// --- Editors --------------------------------------------------------------------------------------------

TCellEditors TVelmoDBGrid::Editors(bool wide) const {
    // The order in the braces must match the fields of TCellEditors: check box, memo, edit, combo
    // box, button.
    if (wide) return {cellCheckBoxW_, cellMemoW_, cellEditW_, cellComboBoxW_, cellBtnW_};
    return {cellCheckBox_, cellMemo_, cellEdit_, cellComboBox_, cellBtn_};
}

// Covers both sets, so the result does not depend on the kind of the current cell.
void TVelmoDBGrid::HideEditors() {
    for (bool wide : {false, true}) {
        const TCellEditors e = Editors(wide);
        for (TControl* editor : std::initializer_list<TControl*>{e.CheckBox, e.Memo, e.Edit, e.ComboBox, e.Btn})
            editor->Hide();
    }
}

// Afterwards no editor has a cell as its parent, so cells can be freed; an editor needs a new
// parent before it is used again.
void TVelmoDBGrid::DetachEditors() {
    HideEditors();
    for (bool wide : {false, true}) {
        const TCellEditors e = Editors(wide);
        for (TControl* editor : std::initializer_list<TControl*>{e.CheckBox, e.Memo, e.Edit, e.ComboBox, e.Btn})
            editor->SetParent(nullptr);
    }
}

// --- Current cell ---------------------------------------------------------------------------------------

TGridCell* TVelmoDBGrid::CurrentCell() const {
    return currentCell_.get();
}

TGridCellW* TVelmoDBGrid::CurrentCellW() const {
    return currentCellW_.get();
}

TCustomGridCell* TVelmoDBGrid::CurrentAnyCell() const {
    // currentIsW_ keeps its last value when the current cell is cleared. Both pointers are null
    // then, so either branch gives nullptr.
    return currentIsW_ ? static_cast<TCustomGridCell*>(currentCellW_.get()) : currentCell_.get();
}

int TVelmoDBGrid::CurrentRow() const {
    const TCustomGridCell* cell = CurrentAnyCell();
    // -1 stands for no current cell, as rows count from 0.
    return cell ? cell->Row() : -1;
}

void TVelmoDBGrid::SetCurrent(TCustomGridCell* cell, bool keepOldText) {
    // What was typed into a cell stays with it when another one becomes current, for the collect.
    TCustomGridCell* old = CurrentAnyCell();
    // Only a modified cell is asked for its text, and only when another cell, or none, takes its
    // place; keepOldText lets the caller skip this. It has to happen before the pointers below are
    // changed.
    if (old && old != cell && !keepOldText && old->IsModify()) old->TakeEditorText();
    // Only the current cell is a tab stop: Tab enters the grid there and leaves it from there, and never
    // puts the focus on a cell of another record than the current one.
    if (old && old != cell) old->SetTabStop(false);
    // Clearing both first ensures that at most one is set afterwards, also when the current cell
    // changes from ANSI to Unicode.
    currentCell_ = nullptr;
    currentCellW_ = nullptr;
    if (!cell) return;
    // A title cell can become current, but it never becomes a tab stop.
    cell->SetTabStop(!cell->IsTitleCell());
    // The static_casts below rely on IsWide being true for TGridCellW and false for TGridCell.
    currentIsW_ = cell->IsWide();
    if (currentIsW_)
        currentCellW_ = static_cast<TGridCellW*>(cell);
    else
        currentCell_ = static_cast<TGridCell*>(cell);
}

// --- Properties -----------------------------------------------------------------------------------------

void TVelmoDBGrid::SetDataSource(TVelmoDataSource* value) {
    TVelmoDataSource* current = DataSource();
    if (value != current) {
        if (!IsLoading() && current) {
            bindGuard_ = false;
            // Rebuilt from the new dataset.
            if (IsDesigning()) {
                for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->RemoveLastDataCell();
                columns_->Clear();
            }
        }
        // The old source is let go before the new one is linked, so the grid is never tied to
        // both.
        link_.Unlink();
        link_.Link(value);
    }
    // Runs for an unchanged source too, so assigning the same one again binds it afresh.
    if (value) BindDataSource();
}

void TVelmoDBGrid::SetUseIntervalColor(bool value) {
    useIntervalColor_ = value;
    for (int i = 0; i < RowCount(); ++i) RepaintRow(i);
}

TPopupMenu* TVelmoDBGrid::PopUpMenu() const {
    return popUpMenu_.get();
}

void TVelmoDBGrid::SetPopUpMenu(TPopupMenu* value) {
    popUpMenu_ = value;
    if (!value) return;
    // Only the menu's top-level items present now are hooked up. Their own OnClick handlers are
    // replaced, so the application hears of clicks through OnGridPopUpMenuClick.
    TMenuItem* items = value->Items();
    for (int i = 0; i < items->Count(); ++i)
        items->Items(i)->OnClick = [this](TObject* item) { PopUpMenuClick(item); };
    for (TControl* editor : std::initializer_list<TControl*>{cellEdit_, cellComboBox_, cellBtn_})
        editor->SetPopupMenu(value);
}

void TVelmoDBGrid::PopUpMenuClick(TObject* item) {
    auto* menuItem = dynamic_cast<TMenuItem*>(item);
    // A sender that is not a menu item is still reported, with an empty caption.
    OnGridPopUpMenuClick(item, menuItem ? menuItem->Caption() : String());
}

void TVelmoDBGrid::Notification(TComponent* component, TOperation operation) {
    TScrollingWinControl::Notification(component, operation);
    // The popup menu is watched (it reads nullptr once it goes, for the grid and the editors alike).
    if (operation == opRemove) link_.RemovalOf(component);
}

// --- Binding --------------------------------------------------------------------------------------------

void TVelmoDBGrid::BindDataSource() {
    TVelmoDataSource* source = DataSource();
    // The guard turns away a nested call, should registering, opening or refreshing below lead
    // back here.
    if (bindGuard_ || !source) return;
    bindGuard_ = true;
    scrolledUp_ = false;
    scrolledDown_ = false;
    source->RegisterControl(this);
    // Opening the dataset can run application code that frees the grid; once the token has
    // expired, no member may be touched.
    const std::weak_ptr<const void> alive = AliveToken();
    struct TGuardReset {
        TVelmoDBGrid* grid;
        std::weak_ptr<const void> alive;
        // Runs on every way out, exceptions included, so the guard cannot stay set. If the grid
        // has gone, its flag is left alone.
        ~TGuardReset() {
            if (!alive.expired()) grid->bindGuard_ = false;
        }
    } guardReset{this, alive};

    TVelmoDataSet* dataSet = source->DataSet();
    // Binding needs an engine, an access user and either a file or a schema name. Without them it
    // ends quietly and creates no columns.
    if (!dataSet || !dataSet->Engine() || dataSet->AccessUser().empty() ||
        (dataSet->AccessFile().empty() && dataSet->SchemaFileName().empty()))
        return;
    const IFileDataSetPtr engine = dataSet->Engine();
    // Only a plain false counts as closed here, while the test after the opening attempt demands a
    // plain true. An answer that is neither leads to no opening and no columns.
    const bool wasOpen = !(engine.IsOpen() == false);
    bool openedHere = false;
    if (!wasOpen) {
        try {
            dataSet->SetActive(true);
            // Active() is read back because SetActive may return without an exception and still
            // not have opened the file.
            openedHere = dataSet->Active();
        } catch (const std::exception&) {
            // Binding never fails for a file it cannot open; the grid stays without columns.
            openedHere = false;
        }
        if (alive.expired()) return;
    }
    if (!(engine.IsOpen() == true)) return;

    // Columns that already exist are kept as they are; the field list is read only for a grid that
    // has none.
    if (columns_->Count() == 0) {
        const int fields = static_cast<int>(engine.GetFieldCount().ToInteger());
        for (int i = 0; i < fields; ++i) {
            const String name = engine.GetFieldName(Variant(Integer(i))).ToString();
            TColumnItem* column = columns_->Add();
            if (engine.IsKeyField(Variant(name)) == true) {
                column->SetColumnColor(keyFieldColor_);
                column->SetUseColumnColor(true);
            }
            // The title has to be in place before its width is measured below.
            if (Trim(column->Title()).empty()) column->SetTitle(name);
            // Must be set before rows are added, because AddDataCell picks ANSI or Unicode cells
            // by this field.
            column->SetDataField(name);
            const int size = static_cast<int>(engine.GetFieldSize(Variant(name)).ToInteger());
            TGridCell* title = column->TitleCell();
            TCanvas& canvas = *title->Canvas();
            // The canvas must carry the title's font, or both measurements below would be for
            // another one.
            canvas.Font()->Assign(title->Font());
            const int tw = canvas.TextWidth(column->Title());
            const int aw = canvas.TextWidth(String("A")) * size;
            // With "A" 7 pixels wide, a field of size 10 needs 70, so a title text of 40 gets a 70
            // wide cell. A field of size 2 needs only 14, so the cell becomes 40 + 8 = 48.
            title->SetWidth(aw < tw ? tw + 8 : aw);
            // No later column has to be moved: the next one is added only after this width is
            // final, and its constructor places it by the title widths.
            column->GrowColumnWidth(title->Width());
        }
    }
    // A file opened here just to read its fields gets no rows; it is closed again below, which
    // restores the state found on entry.
    if (wasOpen) SetRowCount(maxGridRow_);
    if (openedHere)
        dataSet->SetActive(false);
    else if (wasOpen)
        source->RefreshControls();
}

// --- Rows -----------------------------------------------------------------------------------------------

void TVelmoDBGrid::SetRowCount(int n) {
    const int have = RowCount();
    // An unchanged count leaves the cells and their contents alone.
    if (n == have) return;
    // Cells are freed below; the editors they lend themselves to are not.
    DetachEditors();
    // At most one of the two loops runs: going from 5 rows to 3 removes two, and from 3 to 5 adds
    // two.
    for (int i = have; i > n; --i) RemoveLastRow();
    for (int i = have; i < n; ++i) AddRow();
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnItem* column = columns_->Items(i);
        // The rows that stay are cleared as well, so none keeps showing an earlier record. The
        // second bound ensures that AnyDataCell does not return nullptr here.
        for (int r = 0; r < n && r < column->DataCellCount(); ++r) column->AnyDataCell(r)->ClearCell();
    }
}

int TVelmoDBGrid::RowCount() const {
    // The first column speaks for all, since rows are added to and removed from every column
    // together. Without columns the count is 0, and AddRow has no effect.
    return columns_->Count() > 0 ? columns_->Items(0)->DataCellCount() : 0;
}

void TVelmoDBGrid::AddRow() {
    for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->AddDataCell();
}

void TVelmoDBGrid::RemoveLastRow() {
    if (RowCount() == 0) return;
    for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->RemoveLastDataCell();
}

void TVelmoDBGrid::ClearFirstRow() {
    for (int i = 0; i < columns_->Count(); ++i)
        if (TCustomGridCell* cell = columns_->Items(i)->AnyDataCell(0)) cell->ClearCell();
}

// A start at or beyond the row count clears nothing, and for a negative row AnyDataCell gives
// nullptr, which is passed over.
void TVelmoDBGrid::ClearRowsFrom(int from) {
    for (int r = from; r < RowCount(); ++r)
        for (int i = 0; i < columns_->Count(); ++i)
            if (TCustomGridCell* cell = columns_->Items(i)->AnyDataCell(r)) cell->ClearCell();
}

void TVelmoDBGrid::RepaintRow(int row) {
    // The result of AnyDataCell is used untested below, so the row must be in range and every
    // column must hold as many cells as the first.
    if (row < 0 || row >= RowCount()) return;
    for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->AnyDataCell(row)->Redraw();
}

void TVelmoDBGrid::ScrollToLeftEdge() {
    if (columns_->Count() == 0) return;
    TCustomGridCell* first = columns_->Items(0)->AnyDataCell(0);
    if (!first) return;
    ScrollInView(first);
    // Bringing the cell into view can leave it at the very edge. With Left at 0 and a margin of 3,
    // the contents move 3 further right.
    if (first->Left() < kLeftMargin) ScrollBy(kLeftMargin - first->Left(), 0);
}

// --- Layout ---------------------------------------------------------------------------------------------

void TVelmoDBGrid::PlaceDataCells() {
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnItem* column = columns_->Items(i);
        for (int r = 0; r < RowCount() && r < column->DataCellCount(); ++r) {
            TCustomGridCell* cell = column->AnyDataCell(r);
            // DataCellTop works from the start line and the cell heights, not from the other
            // cells' tops, so the cells can be placed in any order.
            cell->SetTop(column->DataCellTop(r));
            cell->Invalidate();
        }
    }
}

void TVelmoDBGrid::SetTitleCellHeight(Integer value) {
    if (value == titleCellHeight_) return;
    titleCellHeight_ = value;
    // Titles starting at 1 and 20 high put the data at 1 + 20 + 1 = 22. This replaces any
    // DataCellStartY set before, and must precede PlaceDataCells, which reads it.
    dataCellStartY_ = titleCellStartY_ + value + 1;
    for (int i = 0; i < columns_->Count(); ++i) {
        TGridCell* title = columns_->Items(i)->TitleCell();
        title->SetHeight(value);
        title->Invalidate();
    }
    PlaceDataCells();
}

void TVelmoDBGrid::SetTitleCellStartY(Integer value) {
    if (value == titleCellStartY_) return;
    titleCellStartY_ = value;
    // The same sum as in SetTitleCellHeight, so the data rows follow the titles one pixel below
    // them.
    dataCellStartY_ = value + titleCellHeight_ + 1;
    for (int i = 0; i < columns_->Count(); ++i) {
        TGridCell* title = columns_->Items(i)->TitleCell();
        title->SetTop(value);
        title->Invalidate();
    }
    PlaceDataCells();
}

void TVelmoDBGrid::SetDataCellStartY(Integer value) {
    if (value == dataCellStartY_) return;
    // Data cannot start above the line under the titles: with titles at 1 and 20 high, 10 becomes
    // 22, while 30 stays 30.
    dataCellStartY_ = std::max<Integer>(value, titleCellStartY_ + titleCellHeight_ + 1);
    for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->TitleCell()->SetTop(titleCellStartY_);
    PlaceDataCells();
}

void TVelmoDBGrid::SetDataCellHeight(Integer value) {
    if (value == dataCellHeight_) return;
    dataCellHeight_ = value;
    if (Height() < value * RowCount()) SetHeight(value * RowCount() + 1);
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnItem* column = columns_->Items(i);
        // Row by row: each cell's top follows the heights of the rows above it.
        for (int r = 0; r < column->DataCellCount(); ++r) {
            TCustomGridCell* cell = column->AnyDataCell(r);
            // The height is set first so that the tops of the rows below, worked out later in this
            // loop, count it.
            cell->SetHeight(value);
            cell->SetTop(column->DataCellTop(r));
            cell->Invalidate();
        }
    }
}

void TVelmoDBGrid::Resize() {
    TScrollingWinControl::Resize();
    // The constructor sets the bounds before columns_ and scrollBar_ exist, so a resize can arrive
    // while both are still null.
    if (!autoSize_ || !columns_ || !scrollBar_ || columns_->Count() == 0 || growingToRows_) return;
    TColumnItem* last = columns_->Items(columns_->Count() - 1);
    // If the last column starts at 167 and is 50 wide, a 16 wide bar makes this 167 + 50 + 16 + 5
    // = 238.
    const int needed = last->ColumnLeft() + last->ColumnWidth() + scrollBar_->Width() + 5;
    // The grid only ever grows here. A resize caused by this call finds the width sufficient and
    // does not widen it again.
    if (Width() < needed) SetWidth(needed);
    GrowToRows();
}

void TVelmoDBGrid::GrowToRows() {
    // The cells draw their borders inside themselves; one more line of the grid's own colour closes the
    // last row as TitleCellStartY opens the titles.
    const int needed = dataCellStartY_ + maxGridRow_ * dataCellHeight_ + 1;
    // With data starting at 22, ten rows of 20 need 22 + 200 + 1 = 223. The sum uses maxGridRow_
    // rather than RowCount, so the room is there before the rows are.
    if (Height() < needed) SetHeight(needed);
}

void TVelmoDBGrid::Loaded() {
    TScrollingWinControl::Loaded();
    if (!autoSize_ || columns_->Count() == 0) return;
    // Only the height: a stored width narrower than the columns stays, and the contents scroll to a cell
    // entered beyond it.
    const TFlagScope growing(growingToRows_);
    // While the flag is set, Resize returns early, so the new height does not make it widen the
    // grid.
    GrowToRows();
}

// --- Scroll bar and mouse -------------------------------------------------------------------------------

void TVelmoDBGrid::ScrollBarScroll(TScrollCode code, int& position) {
    TVelmoDataSet* dataSet = DataSet();
    const std::weak_ptr<const void> alive = AliveToken();
    // Only the arrow steps move the dataset; other scroll codes go straight to the last line,
    // which puts the bar's position back.
    if (dataSet && dataSet->Active() && (code == scLineUp || code == scLineDown)) {
        // A record being inserted or edited is saved or given up first, as when a key leaves its row.
        SaveBeforeLeaving(true);
        // Saving can run application code that frees the grid or changes its data source, so the
        // dataset is fetched again and not taken from before the call.
        if (alive.expired() || !(dataSet = DataSet())) return;
        if (code == scLineUp) {
            // Set before the move, so that a refresh raised during PriorRecord already finds it.
            followCurrent_ = true;
            dataSet->PriorRecord();
        } else if (code == scLineDown) {
            followCurrent_ = true;
            dataSet->NextRecord();
        }
    }
    // Only the page refresh places the bar (at the current record); page steps and drags move nothing.
    if (!alive.expired()) position = scrollBar_->Position();
}

void TVelmoDBGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    const std::weak_ptr<const void> alive = AliveToken();
    TScrollingWinControl::MouseDown(button, shift, x, y);
    // The inherited call may run a handler that frees the grid, so the token is tested before
    // popUpMenu_ is read.
    if (alive.expired() || button != mbRight || !popUpMenu_) return;
    const int px = (Parent() ? Parent()->Left() : 0) + Left() + x;
    const int py = (Parent() ? Parent()->Top() : 0) + Top() + y;
    popUpMenu_->Popup(px, py);
}

String TVelmoDBGrid::EngineState() const {
    TVelmoDataSet* dataSet = DataSet();
    // Without a dataset the state is an empty string.
    return dataSet ? dataSet->GetState() : String();
}

} // namespace velmo
