// The keyboard and the mouse on a grid cell: moving between cells and rows, crossing the page edge, the
// first typed key starting an edit, the Enter key accepting (and in "Insert" or "Edit" posting) a row, the
// question before leaving a modified row, and the message about a record another user changed.
//
// What is typed is stored in the record of the row it was typed into, or nowhere: every way off the row of
// a record being edited asks first (the arrows within the page and at its edges, the record bar's
// arrows, a click on another row whatever kinds the two cells are), Yes posts, No cancels, and only then
// does the move go on. A refused post stops the move with the focus in the row worked on. The key of a
// stored record takes no typing: a post never rewrites it.
//
// The handlers run when the cell has the focus and when one of the grid's editors serving it has (the
// editors forward their keys). Engine calls inside them run the data source's refreshes, which may
// rebuild the rows and free cells, this one included: after such a call a handler goes on through the
// grid and the column and row it noted before, never through the cell.
#include <algorithm>

#include "grid/columns.h"
#include "grid/dbgrid.h"
#include "grid/gridcell.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/ui/combo.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/widectrls.h"

namespace velmo {

namespace {

constexpr char kChangedRecordMessage[] = "This record is modified by anther user !!\n\rPrepareing refresh this record !!";

// The target of the Enter key from column `col` in row `row`: the next column that takes the focus, or,
// past the last one, the first such column of the next row (`wraps`). `col` is the column count when no
// column takes the focus.
struct TEnterTarget {
    int col = 0;
    int row = 0;
    bool wraps = false;
};

TEnterTarget EnterTarget(const TGridColumns& columns, int col, int row) {
    auto nextFocusable = [&](int from) {
        for (int i = std::max(from, 0); i < columns.Count(); ++i)
            if (!columns.Items(i)->ColumnWithOutFocus()) return i;
        return columns.Count();
    };
    TEnterTarget target{nextFocusable(col + 1), row, false};
    if (col >= columns.Count() - 1 || target.col >= columns.Count()) target = {nextFocusable(0), row + 1, true};
    return target;
}

void Enter(TCustomGridCell* cell, bool viaEnterKey) {
    if (cell) cell->EnterCell(viaEnterKey);
}

// After a move by key or click: the data source's other grids keep their anchors, the engine's follow-up,
// the navigators.
void FinishMove(TVelmoDBGrid& grid) {
    TVelmoDataSource* source = grid.DataSource();
    if (!source) return;
    source->RememberTopRecords();
    if (TVelmoDataSet* dataSet = source->DataSet()) {
        const IFileDataSetPtr& engine = dataSet->Engine();
        if (engine.GetMoveFollowUpCount().ToInteger() > 0) engine.MoveFollowUp();
    }
    source->RefreshNavigators();
}

} // namespace

// --- Key down -------------------------------------------------------------------------------------------

void TCustomGridCell::KeyDown(Word& key, TShiftState shift) {
    const std::weak_ptr<const void> alive = AliveToken();
    TCustomPanel::KeyDown(key, shift);
    TVelmoDBGrid* grid = Grid();
    if (alive.expired() || !grid || grid->IsReadOnly()) return;
    grid->RepaintRow(grid->CurrentRow());
    switch (key) {
    case VK_UP:
    case VK_DOWN:
        // Once the row moved, the editor serving the new row must not take the arrow as well: a combo box
        // would choose another item for the new row's record.
        if (ArrowKey(key == VK_UP)) key = 0;
        break;
    case VK_HOME:
        // One column to the left, not to the first column.
        if (col_ > 0) {
            const int col = col_;
            const int row = row_;
            grid->ScrollToLeftEdge();
            Enter(grid->Columns()->AnyCellAt(col - 1, row), false);
        }
        break;
    default: break;
    }
    // The key is never cleared: the focused editor processes it too.
}

bool TCustomGridCell::ArrowKey(bool up) {
    TVelmoDBGrid* grid = Grid();
    TVelmoDataSet* dataSet = grid->DataSet();
    if (dataSet && dataSet->GetState() == kStateInsert) return false;
    const std::weak_ptr<const void> gridAlive = grid->AliveToken();
    const int col = col_;
    const int row = row_;
    const bool atEdge = up ? row == 0 : row + 1 >= column_->DataCellCount();
    TGridColumns& columns = *grid->Columns();
    if (atEdge && dataSet) {
        // A record being edited is saved or given up first, as within the page: the engine moves only
        // from a record that is neither inserted nor edited.
        grid->SaveBeforeLeaving(false);
        if (gridAlive.expired()) return true;
        if (TVelmoDataSource* source = grid->DataSource()) source->SyncOtherGrids(grid, col, row);
        grid->ScrollAtEdge(up);
        // The engine's record change refreshes the page: the new current record in row 0 (Up) or in the
        // last row (Down).
        if (up)
            dataSet->Engine().Prior();
        else
            dataSet->Engine().Next();
        if (gridAlive.expired()) return true;
        TCustomGridCell* target = columns.AnyCellAt(col, row);
        grid->SetCurrent(target);
        grid->RepaintRow(row);
        Enter(target, false);
    } else {
        grid->SaveBeforeLeaving(false);
        if (gridAlive.expired()) return true;
        const int newRow = up ? row - 1 : row + 1;
        TCustomGridCell* target = columns.AnyCellAt(col, newRow);
        grid->SetCurrent(target);
        grid->RepaintRow(row);
        grid->RepaintRow(newRow);
        Enter(target, false);
        if (gridAlive.expired()) return true;
        if (TVelmoDataSource* source = grid->DataSource()) source->SyncOtherGrids(grid, col, newRow);
    }
    if (!gridAlive.expired()) FinishMove(*grid);
    return true;
}

// --- Leaving a record being edited ----------------------------------------------------------------------

void TVelmoDBGrid::AskToSave(TCustomGridCell* current, bool modified, const WideString& question) {
    const TModalResult answer = MessageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
    TComponentPtr<TCustomGridCell> watched(current);
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet) return;
    const IFileDataSetPtr engine = dataSet->Engine();
    HoldingPage([&] {
        if (answer == mrYes) {
            // A stored record's key is not rewritten (its cell takes no typing).
            if (modified && watched && !watched->ShowsStoredKey())
                watched->WriteToEngine(engine, watched->Column()->DataField());
            engine.Post();
        } else {
            engine.Cancel();
        }
    });
}

void TVelmoDBGrid::RefocusCurrentCell(int col, int workedRow) {
    TCustomGridCell* current = CurrentAnyCell();
    if (!current) {
        // No cell was entered (the edit began in another control): the cell of the record worked on.
        if (TCustomGridCell* cell = columns_->AnyCellAt(col, workedRow)) cell->EnterCell(false);
        return;
    }
    for (int i = 0; i < current->ControlCount(); ++i) {
        auto* editor = dynamic_cast<TWinControl*>(current->Controls(i));
        if (editor && editor->Visible() && editor->CanFocus()) {
            editor->SetFocus();
            return;
        }
    }
    if (current->CanFocus()) current->SetFocus();
}

bool TVelmoDBGrid::SaveBeforeLeaving(bool insertToo) {
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet) return false;
    const String state = dataSet->GetState();
    if (state != kStateEdit && !(insertToo && state == kStateInsert)) return false;
    TCustomGridCell* current = CurrentAnyCell();
    const bool modified = current && current->IsModify();
    if (modified) current->TakeEditorText();
    // Asked even when nothing was typed; a grid without a current cell asks the ANSI question.
    AskToSave(current, modified, current ? current->SaveQuestion() : AnsiToWide(kSaveQuestion));
    return true;
}

// --- Key press ------------------------------------------------------------------------------------------

void TCustomGridCell::KeyPress(char16_t& key) {
    const std::weak_ptr<const void> alive = AliveToken();
    TCustomPanel::KeyPress(key);
    if (alive.expired() || !Grid()) return;
    if (key == 13)
        EnterKey(key);
    else if (key != 0)
        TypedKey(key);
}

void TCustomGridCell::EnterKey(char16_t& key) {
    TVelmoDBGrid* grid = Grid();
    TVelmoDataSource* source = grid->DataSource();
    TVelmoDataSet* dataSet = source ? source->DataSet() : nullptr;
    if (!dataSet) return;
    const std::weak_ptr<const void> gridAlive = grid->AliveToken();
    TColumnItem* column = column_;
    TGridColumns& columns = *grid->Columns();
    const TEnterTarget target = EnterTarget(columns, col_, row_);
    auto targetCell = [&](int row) { return columns.AnyCellAt(target.col, row); };
    // The key handling always ends here, silently: the editor never receives the Enter key. The cell it
    // entered moved the engine to that row's record, which the navigators follow, as after a click.
    auto stop = [&] {
        if (!gridAlive.expired()) {
            if (column->ColumnUseSelfComboBox()) {
                if (column->OwnComboBox()) column->OwnComboBox()->Hide();
                if (column->OwnComboBoxW()) column->OwnComboBoxW()->Hide();
            }
            if (TVelmoDataSource* linked = grid->DataSource()) linked->RefreshNavigators();
        }
        key = 0;
        Abort();
    };

    if (dataSet->GetState() == kStateBrowse) {
        if (target.row < grid->RowCount()) {
            if (target.wraps) {
                grid->OnNextRow(grid);
                if (gridAlive.expired()) stop();
                grid->RepaintRow(grid->CurrentRow());
                grid->ScrollToLeftEdge();
                Enter(targetCell(target.row), true);
            } else {
                Enter(targetCell(target.row), false);
            }
        } else {
            // From the last row back to the first row of the same page: the page never scrolls.
            grid->OnNextRow(grid);
            if (gridAlive.expired()) stop();
            grid->RepaintRow(grid->CurrentRow());
            Enter(targetCell(0), true);
        }
    }
    if (gridAlive.expired()) stop();
    const String state = dataSet->GetState();
    if (state != kStateInsert && state != kStateEdit) stop();

    TakeEditorText();
    // The grid's own post of an edit keeps the page where it is (see dbgrid.h); a new record's post shows
    // the page around the new record.
    auto commitAndPost = [&](bool post) {
        CommitEditorText();
        if (!post || gridAlive.expired()) return;
        grid->OnBeforeRowPost(grid);
        if (gridAlive.expired()) return;
        if (state == kStateEdit)
            grid->HoldingPage([&] { dataSet->Engine().Post(); });
        else
            dataSet->Engine().Post();
    };
    if (target.row < grid->RowCount()) {
        commitAndPost(target.wraps);
        if (!gridAlive.expired()) Enter(targetCell(target.row), true);
    } else {
        commitAndPost(true);
    }
    stop();
}

void TCustomGridCell::TypedKey(char16_t& key) {
    TVelmoDBGrid* grid = Grid();
    TVelmoDataSet* dataSet = grid->DataSet();
    if (grid->IsReadOnly() || !dataSet) return;
    const IFileDataSetPtr engine = dataSet->Engine();
    if (!(engine.GetDataReadOnly() == false)) {
        // Refused as the field controls refuse it: by the engine's Edit, whose error the user sees,
        // before the cell's editor takes the key (which Enter would silently put back).
        if (dataSet->GetState() != kStateBrowse) return;
        key = 0;
        engine.Edit();
        return;
    }
    const std::weak_ptr<const void> alive = AliveToken();
    const std::weak_ptr<const void> gridAlive = grid->AliveToken();
    // The key of a stored record is never rewritten: typing over it starts no edit (and its editor takes
    // no text).
    if (ShowsStoredKey()) {
        if (dataSet->GetState() == kStateBrowse) key = 0;
        return;
    }
    isModify_ = true;
    if (dataSet->GetState() != kStateBrowse) return; // "Insert", "Edit": the key goes on to the editor

    if (!(engine.IsRecordChanged() == false) || grid->RowDiffersFromRecord(row_)) {
        isModify_ = false;
        // The typed character is not taken: the record shown is refreshed first.
        key = 0;
        ShowMessage(String(kChangedRecordMessage));
        if (gridAlive.expired()) return;
        if (!(engine.GetFilterActive() == false)) {
            engine.SetFilterActive(Variant(false));
            engine.SetFilterActive(Variant(true));
        } else {
            Enter(grid->CurrentAnyCell(), true);
        }
        if (gridAlive.expired()) return;
        for (TWinControl* editor : std::initializer_list<TWinControl*>{grid->CellEdit(), grid->CellComboBox(),
                                                                      grid->CellEditW(), grid->CellComboBoxW()})
            editor->Hide();
        // The next key comes to the current cell, which opens its editor again.
        if (TCustomGridCell* current = grid->CurrentAnyCell(); current && current->CanFocus()) current->SetFocus();
        return;
    }
    // A key typed into the cell itself (its editor hidden) opens the editor first, so that the character
    // shows where it is typed and the edit row is this row.
    if (!EditorServes()) {
        EnterCell(false);
        if (alive.expired()) return;
        isModify_ = true;
    }
    engine.Edit();
    if (alive.expired()) return;
    const WideString typed = Trim(WideString(1, key));
    if (!typed.empty()) AppendToEditor(typed);
    // The editor must not insert it a second time.
    key = 0;
}

// --- Mouse ----------------------------------------------------------------------------------------------

void TCustomGridCell::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    const std::weak_ptr<const void> alive = AliveToken();
    TCustomPanel::MouseDown(button, shift, x, y);
    TVelmoDBGrid* grid = Grid();
    if (alive.expired() || !grid || isTitleCell_) return;
    if (!IsWide() && !column_->BeARecordSelectColumn() && Trim(column_->DataField()).empty()) return;
    const std::weak_ptr<const void> gridAlive = grid->AliveToken();
    const int col = col_;
    const int row = row_;

    const int oldRow = grid->CurrentRow();
    TCustomGridCell* current = grid->CurrentAnyCell();
    // What was typed into the current cell is taken before the other kind's editors are hidden: a hidden
    // editor no longer serves its cell, and the cell would lose its text.
    if (current && current != this && current->IsModify()) current->TakeEditorText();
    const TCellEditors others = grid->Editors(!IsWide());
    others.Edit->Hide();
    others.Btn->Hide();
    others.ComboBox->Hide();

    // Leaving the row of a record being inserted or edited asks first, whichever kinds of cell were
    // current and are clicked: the record's values are stored in it, or given up, before another row is
    // entered.
    TVelmoDataSet* dataSet = grid->DataSet();
    bool taken = false;
    if (dataSet && dataSet->Active()) {
        const String state = dataSet->GetState();
        if (state == kStateEdit || state == kStateInsert) {
            if (current == this && isModify_) {
                TakeClickedEditorText();
                taken = true;
            }
            // The row of the record worked on: the current cell's or, when the edit began in another
            // control before any cell was entered, the row showing the engine's record.
            const int workedRow = current ? current->Row() : grid->FindCurrentRecordRow();
            if (workedRow != row) {
                const bool modified = current && current->IsModify();
                if (modified) current->TakeClickedEditorText();
                taken = true;
                try {
                    grid->AskToSave(current, modified, AnsiToWide(kClickSaveQuestion));
                } catch (...) {
                    // The post was refused: the click goes nowhere, and keys go on to the row being
                    // worked on, which the press had taken the focus from.
                    if (!gridAlive.expired()) grid->RefocusCurrentCell(col, workedRow);
                    throw;
                }
                if (gridAlive.expired()) return;
            }
        }
    }

    // The clicked cell may have gone with rows the answer rebuilt.
    TCustomGridCell* target = alive.expired() ? grid->Columns()->AnyCellAt(col, row) : this;
    if (!target) return;
    grid->SetCurrent(target, taken);
    grid->RepaintRow(oldRow);
    grid->RepaintRow(row);
    if (TVelmoDataSource* source = grid->DataSource()) source->SyncOtherGrids(grid, col, row);
    const std::weak_ptr<const void> targetAlive = target->AliveToken();
    target->EnterCell(false);
    if (gridAlive.expired()) return;

    dataSet = grid->DataSet();
    if (dataSet && dataSet->Active() && !targetAlive.expired()) {
        const IFileDataSetPtr& engine = dataSet->Engine();
        TVelmoDataSource* source = grid->DataSource();
        if (!(engine.GetFilterActive() == false)) {
            if (target->FilterPos() > 0) {
                engine.GoToRecord(Variant(target->FilterPos()));
                source->RefreshFieldControls();
            }
        } else if (target->RecNo() >= 0) {
            engine.GoToRecord(Variant(target->RecNo()));
            source->RefreshFieldControls();
        }
        if (engine.GetMoveFollowUpCount().ToInteger() > 0) engine.MoveFollowUp();
    }
    if (!gridAlive.expired()) FinishMove(*grid);
}

} // namespace velmo
