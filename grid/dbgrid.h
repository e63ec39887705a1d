// TVelmoDBGrid: the record grid. It shows one page of records of the dataset behind its DataSource, one
// row per record and one column per field, as a matrix of cells (grid/columns.h, grid/gridcell.h), with a
// vertical scroll bar at its right edge that steps the dataset one record back or forth.
//
// The grid keeps no records. Its rows are a fixed set of cells (normally MaxGridRow, 10) whose values the
// page refresh (RefreshPage, grid/paging.cpp) reloads from the engine whenever the data source pushes the
// current record to its controls. It owns its columns (and through them every cell), its scroll bar and
// one set of ten in-place editors that the cells borrow: "CellCheckBox", "CellMemo", "CellEdit" (a masked
// edit), "CellComboBox", "CellBtn" (caption "...") and the Unicode "CellCheckBoxW", "CellMemoW",
// "CellEditW", "CellComboBoxW", "CellBtnW". The data source and the popup menu are watched, not owned.
//
// Binding. Setting DataSource registers the grid with the data source and, when the grid has no columns
// and the dataset can be opened (AccessUser and AccessFile or SchemaFileName set), builds one column per
// field; a dataset the binding opened for that is closed again. Opening failures are swallowed there.
//
// The data source serves the grid by the rules RegisterGrid registers for exactly this class: the page
// refresh, the engine-state branches, the move notices, page resets, cell syncing between grids on one
// data source, and the grid's part of the collect before a post (its edit row's cells).
//
// Page anchoring: the state the page refresh consumes.
//   TopRecNo       the record shown in row 0; -1 (or 0) means "compute it at the next refresh". The data
//                  source's ResetGridPages sets -1 before every reporting move's refresh, so an ordinary
//                  record change re-anchors the page with the current record in the last row.
//   KeyScroll      an arrow key, or a synchronised grid, crossed the page edge; with ScrolledDown the
//                  next refresh puts the current record in the last row, with ScrolledUp in row 0.
//   FollowCurrent  a navigator move or scroll-bar step is coming: the next refresh that finds the
//                  current record's row moves the current cell there.
// Transitions:
//   PrepareForMove         KeyScroll off, FollowCurrent on; with re-anchoring (outside "Edit") TopRecNo -1
//   Up in row 0            TopRecNo -1, KeyScroll + ScrolledUp, FollowCurrent off, then the engine's Prior
//   Down in the last row   TopRecNo -1, KeyScroll + ScrolledDown, FollowCurrent off, then the engine's Next
//   SyncCell, focus row 0  TopRecNo -1, KeyScroll + ScrolledUp, FollowCurrent off
//   SyncCell, focus row 9  TopRecNo -1, KeyScroll + ScrolledDown, FollowCurrent off
//   SyncCell, focus >= 10  TopRecNo -1, KeyScroll, FollowCurrent off (the fill starts where the engine is)
//   ResetPage              TopRecNo -1, unless the grid holds its page (below)
//   RememberTopRecord      TopRecNo := the record of row 0 (-1 under a filter)
//   "Insert" state         TopRecNo -1
//   RefreshPage            TopRecNo > 0: the page starts there. Else KeyScroll with a direction: the page
//                          is placed by it, both flags cleared. Else FollowCurrent with TopRecNo -1, or no
//                          flag: current record in the last row. TopRecNo := the top used. FollowCurrent is
//                          cleared only when the current record's row is found.
// The grid holds its page (ResetPage keeps TopRecNo at the record of row 0) while it re-reads the record
// of a row it enters by the Enter key and while it posts or cancels an edit itself (the Enter key
// leaving a row, the save question): the rows keep showing the records around the one being worked on.
//
// Repainting: wherever a row or cell "is repainted" it is invalidated, and painted with the next update.
// Page shift (grid/pageshift.cpp): when a refresh finds the page one record away from the one shown (Next
// in the last row, Prior in the first, a scroll-bar line step), the drawn rows are moved by one row
// before the fill, and afterwards only the cells whose looks (grid/cellpaint.h) differ from what moved
// over them are repainted, with the row the move uncovered: the window shows what a full repaint shows,
// for a fraction of its cost. Not while the application paints rows itself (OnChkRecFlash) or in
// "Insert".
//
// Errors: engine failures raise the engine wrapper's exception out of the grid's operations (the page
// refresh stops at the cell being filled), except while BindDataSource opens a dataset.
#pragma once

#include <array>
#include <memory>

#include "data/UVelmoDataSet.h"
#include "grid/columns.h"
#include "grid/gridcell.h"
#include "platform/ui/scrolling.h"
#include "platform/ui/scrollbar.h"

namespace velmo {

class TButton;
class TButtonW;
class TCheckBox;
class TCheckBoxW;
class TComboBox;
class TComboBoxW;
class TCustomComboBox;
class TCustomEdit;
class TCustomMemo;
class TEditW;
class TMaskEdit;
class TMemo;
class TMemoW;
class TPopupMenu;
class TScrollBar;

// The five editors of one kind of cell, as their common bases.
struct TCellEditors {
    TCheckBox* CheckBox = nullptr;
    TCustomMemo* Memo = nullptr;
    TCustomEdit* Edit = nullptr;
    TCustomComboBox* ComboBox = nullptr;
    TButton* Btn = nullptr;
};

class TVelmoDBGrid : public TScrollingWinControl {
    VELMO_CLASS(TVelmoDBGrid, TScrollingWinControl)

public:
    explicit TVelmoDBGrid(TComponent* owner);
    ~TVelmoDBGrid() override;

    // --- Published (besides Align, Font, Color, TabStop, TabOrder, OnKeyDown, OnKeyPress) ---
    // Resize widens the grid back to what its columns need and grows it to hold the titles and MaxGridRow
    // data rows (neither ever shrinks it); once loaded, the grid grows to hold its rows (the stored width
    // stays).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value) { autoSize_ = value; }
    // Not owned; nullptr once it is destroyed. Setting another data source leaves the old one's registry
    // (in design mode also dropping every column), then binds (see BindDataSource), also while loading.
    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TVelmoDataSource* value);
    // The grid's own collection, owned by the grid.
    TGridColumns* Columns() const { return columns_.get(); }
    // The layout setters move the cells at once; a value equal to the current one changes nothing.
    // TitleCellHeight and TitleCellStartY move the data rows to just below the titles.
    Integer TitleCellHeight() const { return titleCellHeight_; }
    void SetTitleCellHeight(Integer value);
    Integer TitleCellStartY() const { return titleCellStartY_; }
    void SetTitleCellStartY(Integer value);
    // No editor shows and no key changes anything; the grid still moves the engine.
    bool IsReadOnly() const { return isReadOnly_; }
    void SetIsReadOnly(bool value) { isReadOnly_ = value; }
    // Rows of a page; read by the next page refresh.
    Integer MaxGridRow() const { return maxGridRow_; }
    void SetMaxGridRow(Integer value) { maxGridRow_ = value; }
    // Background of the current row's cells.
    TColor RecordFocusColor() const { return recordFocusColor_; }
    void SetRecordFocusColor(TColor value) { recordFocusColor_ = value; }
    // Column colour of key fields when columns are built from the fields.
    TColor KeyFieldColor() const { return keyFieldColor_; }
    void SetKeyFieldColor(TColor value) { keyFieldColor_ = value; }
    // Rows 1, 3, 5 ... in 14808540 (red 220, green 245, blue 225) unless current.
    bool UseIntervalColor() const { return useIntervalColor_; }
    void SetUseIntervalColor(bool value);
    // Not owned; watched. Its top-level items report to OnGridPopUpMenuClick, and "CellEdit",
    // "CellComboBox" and "CellBtn" show it; a right click on the grid's own surface pops it up.
    TPopupMenu* PopUpMenu() const;
    void SetPopUpMenu(TPopupMenu* value);
    TGridPopUpMenuClickEvent OnGridPopUpMenuClick;
    // Raised to no less than TitleCellStartY + TitleCellHeight + 1.
    Integer DataCellStartY() const { return dataCellStartY_; }
    void SetDataCellStartY(Integer value);
    // Grows the grid to hold its rows when it is too low.
    Integer DataCellHeight() const { return dataCellHeight_; }
    void SetDataCellHeight(Integer value);
    // The record flash (grid/gridcell.h); while OnChkRecFlash is assigned, the page refresh repaints the
    // first cell of every row it fills.
    TGridCheckRecFlashEvent OnChkRecFlash;
    TGridDoRecordFlashEvent OnDoRecFlash;

    // The Enter key carried the focus into another row in "Browse"; and, in "Insert" or "Edit", left the
    // row just before the record is posted. Sender: the grid.
    TNotifyEvent OnNextRow;
    TNotifyEvent OnBeforeRowPost;

    // --- Binding ---
    // Registers with the data source and, when the grid has no columns, builds them from the fields (see
    // the header comment). Does nothing while it runs already or without a data source.
    void BindDataSource();

    // --- Paging (grid/paging.cpp) ---
    // Reloads the page from the engine and places the current cell (the data source's RefreshControls).
    void RefreshPage();
    // The grid's reaction to the engine state `branch` (the data source's UpdateGridsForState).
    void ApplyEngineState(TGridStateBranch branch);
    // Before a navigator's move or post: the current cell follows the current record; the page is
    // re-anchored when `reanchor` (outside "Edit").
    void PrepareForMove(bool reanchor);
    // This grid's part of the data source's SyncOtherGrids: another grid's current cell moved to
    // (col, row).
    void SyncCell(int col, int row);
    // TopRecNo := the record of row 0 (the data source's RememberTopRecords).
    void RememberTopRecord();
    // The data source's ResetGridPages: TopRecNo -1, unless the grid holds its page.
    void ResetPage();
    // The row showing the engine's current record, or -1.
    int FindCurrentRecordRow() const;
    // Whether row `row` (0 to 9 only) shows values other than the engine's current record's.
    bool RowDiffersFromRecord(int row) const;
    // Shows the engine's current record in row `row` again.
    void ReloadRow(int row);
    // The grid's collect rule: the edit row's cells in the Insert (and ClearBlanks) pass, its modified
    // cells in the Edit pass; then no edit row.
    void Collect(TCollectPass pass);
    // True while a page refresh repaints by a page shift (below): cells leave their repainting to it.
    bool ShiftingPage() const { return shiftingPage_; }

    // --- Leaving a record being inserted or edited (grid/cellkeys.cpp) ---
    // Asks `question` (Yes, No): Yes writes the text of `current` into the record when it was `modified`
    // (its editor's text already taken) and posts, No cancels. The page holds meanwhile. An engine's
    // refusal of the post is raised, with the record still edited.
    void AskToSave(TCustomGridCell* current, bool modified, const WideString& question);
    // Gives the keyboard focus back to the current cell's editor (or the cell without one), or without a
    // current cell enters the cell (col, workedRow): a click whose save question ended in a refused post
    // leaves the focus in the row of the record being worked on.
    void RefocusCurrentCell(int col, int workedRow);
    // Before a move off the current record: in "Edit" (and in "Insert" when `insertToo`), takes what was
    // typed into the current cell and asks the question of its kind (AskToSave). Answers whether it asked.
    bool SaveBeforeLeaving(bool insertToo);

    // --- Rows ---
    // The number of data rows: the first column's data cells (every column has as many), 0 without
    // columns.
    int RowCount() const;
    // Adds or removes rows to `n` and clears every cell; the same count changes nothing.
    void SetRowCount(int n);
    void AddRow();
    void RemoveLastRow();
    void ClearFirstRow();
    // Clears every cell of the rows from `from` on.
    void ClearRowsFrom(int from);
    // Repaints every cell of the row (0 <= row < RowCount; Redraw).
    void RepaintRow(int row);
    // Scrolls the contents so that the first column starts at the left margin.
    void ScrollToLeftEdge();

    // --- Current cell ---
    // At most one cell of the grid is current; CurrentIsW tells which kind. A freed cell is forgotten.
    TGridCell* CurrentCell() const;
    TGridCellW* CurrentCellW() const;
    bool CurrentIsW() const { return currentIsW_; }
    // The current cell of the current kind, or nullptr.
    TCustomGridCell* CurrentAnyCell() const;
    // The row of the current cell of the current kind, or -1.
    int CurrentRow() const;
    // Makes `cell` (either kind, or nullptr for none) current. A modified cell that stops being current
    // while its editor is shown on it first takes the editor's text (unless `keepOldText`).
    void SetCurrent(TCustomGridCell* cell, bool keepOldText = false);
    // The row whose cells the collect writes, or -1.
    int EditRow() const { return editRow_; }
    void SetEditRow(int row) { editRow_ = row; }

    // --- Parts, owned by the grid ---
    TScrollBar* ScrollBar() const { return scrollBar_; }
    TCheckBox* CellCheckBox() const { return cellCheckBox_; }
    TMemo* CellMemo() const { return cellMemo_; }
    TMaskEdit* CellEdit() const { return cellEdit_; }
    TComboBox* CellComboBox() const { return cellComboBox_; }
    TButton* CellBtn() const { return cellBtn_; }
    TCheckBoxW* CellCheckBoxW() const { return cellCheckBoxW_; }
    TMemoW* CellMemoW() const { return cellMemoW_; }
    TEditW* CellEditW() const { return cellEditW_; }
    TComboBoxW* CellComboBoxW() const { return cellComboBoxW_; }
    TButtonW* CellBtnW() const { return cellBtnW_; }
    TCellEditors Editors(bool wide) const;
    // Hides all ten editors.
    void HideEditors();
    // Hides the ten editors and detaches them from their cells.
    void DetachEditors();
    int LeftMargin() const { return kLeftMargin; }

    // --- Page state, for the data source's rules and for tests ---
    int TopRecNo() const { return topRecNo_; }
    bool KeyScroll() const { return keyScroll_; }
    bool ScrolledUp() const { return scrolledUp_; }
    bool ScrolledDown() const { return scrolledDown_; }
    bool FollowCurrent() const { return followCurrent_; }
    // The arrow keys at the page edge (grid/cellkeys.cpp): the next refresh places the current record
    // in row 0 (`up`) or in the last row.
    void ScrollAtEdge(bool up);
    // Holds the page (see the header comment) while `action` runs.
    template <class F>
    void HoldingPage(F&& action);

    // The linked dataset, or nullptr.
    TVelmoDataSet* DataSet() const { return link_.DataSet(); }

    void Notification(TComponent* component, TOperation operation) override;

protected:
    void Resize() override;
    void Loaded() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    static constexpr int kLeftMargin = 3;

    void CreateEditors();
    // A cell's value from the engine's current record, when its column names a field the engine knows.
    static void LoadValue(const IFileDataSetPtr& engine, const TColumnItem& column, TCustomGridCell& cell);
    void ScrollBarScroll(TScrollCode code, int& position);
    void PopUpMenuClick(TObject* item);
    // Re-places every data cell (the first RowCount of each column) below the titles; repaints.
    void PlaceDataCells();
    // AutoSize's height: no lower than the titles and MaxGridRow data rows need.
    void GrowToRows();
    // After a page refresh: when another cell of this grid than the current one, or an editor on one,
    // holds the focus (the window system handed it on there when it hid the editor that had it, or the
    // current cell moved away from the editor), the current cell takes it, so that the next key acts for
    // the row the focus shows.
    void FocusCurrentCell();
    // The state of the linked dataset's engine, or empty without one.
    String EngineState() const;
    // The page shift (see the header comment): before the fill of a page of `rows` rows starting at the
    // record (or filter position) `top`, moves the drawn rows when row 0 shows the record next to it, and
    // answers whether it did; after the fill, EndPageShift repaints what does not show its look.
    bool BeginPageShift(Integer top, int rows);
    void EndPageShift();
    // The drawn data rows' area, right of it the scroll bar.
    TRect DataRowsRect(int rows) const;

    TDataSourceLink link_{*this};
    std::unique_ptr<TGridColumns> columns_;
    bool autoSize_ = true;
    Integer titleCellHeight_ = 25;
    Integer titleCellStartY_ = 1;
    bool isReadOnly_ = false;
    Integer maxGridRow_ = 10;
    TColor recordFocusColor_ = TColor(15305571);
    TColor keyFieldColor_ = TColor(7923673);
    bool useIntervalColor_ = false;
    TComponentPtr<TPopupMenu> popUpMenu_;
    Integer dataCellStartY_ = 27;
    Integer dataCellHeight_ = 25;

    // Owned; created without owner.
    TScrollBar* scrollBar_ = nullptr;
    TCheckBox* cellCheckBox_ = nullptr;
    TMemo* cellMemo_ = nullptr;
    TMaskEdit* cellEdit_ = nullptr;
    TComboBox* cellComboBox_ = nullptr;
    TButton* cellBtn_ = nullptr;
    TCheckBoxW* cellCheckBoxW_ = nullptr;
    TMemoW* cellMemoW_ = nullptr;
    TEditW* cellEditW_ = nullptr;
    TComboBoxW* cellComboBoxW_ = nullptr;
    TButtonW* cellBtnW_ = nullptr;

    TComponentPtr<TGridCell> currentCell_;
    TComponentPtr<TGridCellW> currentCellW_;
    bool currentIsW_ = false;
    int editRow_ = -1;
    int topRecNo_ = -1;
    bool keyScroll_ = false;
    bool scrolledUp_ = false;
    bool scrolledDown_ = false;
    bool followCurrent_ = false;
    bool bindGuard_ = false;
    bool shiftingPage_ = false;
    int uncoveredRow_ = -1;
    // While Loaded grows the height, Resize leaves the width alone.
    bool growingToRows_ = false;
    // > 0 while the grid holds its page (HoldingPage).
    int holdDepth_ = 0;
};

template <class F>
void TVelmoDBGrid::HoldingPage(F&& action) {
    // A grid freed by the action must not be touched afterwards.
    const std::weak_ptr<const void> alive = AliveToken();
    ++holdDepth_;
    try {
        action();
    } catch (...) {
        if (!alive.expired()) --holdDepth_;
        throw;
    }
    if (!alive.expired()) --holdDepth_;
}

} // namespace velmo
