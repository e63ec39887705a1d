// The grid's page: its refresh from the engine, the anchoring flags (dbgrid.h), the engine-state
// branches, the moves of the other grids on the data source, and the collect of the edit row.
#include "grid/dbgrid.h"

#include "platform/core/ansi.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/forms.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/widectrls.h"

#include <exception>

namespace velmo {

namespace {

// The rows the page-edge rules of SyncCell know: a page of ten, whatever MaxGridRow says.
constexpr int kSyncLastRow = 9;
// RowDiffersFromRecord compares rows 0 to 9 only.
constexpr int kLastComparedRow = 9;

// Runs an engine operation whose failure is not news (another error is already on its way).
template <class F> void Quietly(F&& operation) {
    try {
        operation();
    } catch (const EEngineError&) {
    }
}

} // namespace

void TVelmoDBGrid::RefreshPage() {
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet) return;
    const IFileDataSetPtr engine = dataSet->Engine();
    const std::weak_ptr<const void> alive = AliveToken();
    auto insertState = [&] { return engine.GetState().ToString() == kStateInsert; };

    // 1. Outside "Insert" no editor stays over a cell whose value is reloaded.
    if (!insertState()) HideEditors();
    // 2. Nothing to fill: no columns, or a read-only grid while a record is inserted.
    if (columns_->Count() == 0 || (isReadOnly_ && insertState())) return;
    // 3. A closed dataset shows no rows.
    if (!(engine.IsOpen() == true)) {
        SetRowCount(0);
        return;
    }
    // 4. The current record, to come back to after the fill.
    const Integer curRec = engine.GetRecordNo().ToInteger();
    // 5. The row count.
    const Integer count = engine.GetRecordCount().ToInteger();
    if (count == 0) {
        if (engine.GetState().ToString() == kStateBrowse) SetRowCount(0);
    } else {
        scrollBar_->SetParams(scrollBar_->Position(), 1, static_cast<int>(count));
        if (count >= maxGridRow_) {
            SetRowCount(dataSet->IsSingleRecordMode() ? 1 : maxGridRow_);
            if (insertState()) {
                TColumnItem* first = columns_->Items(0);
                if (Trim(first->DataField()).empty() && columns_->Count() > 1) first = columns_->Items(1);
                if (TCustomGridCell* cell = first->AnyDataCell(0)) cell->EnterCell(false);
                if (alive.expired()) return;
            }
        } else if (engine.GetState().ToString() == kStateBrowse && RowCount() != count) {
            const TCustomGridCell* current = CurrentAnyCell();
            if (current && current->Row() >= count) SetCurrent(columns_->AnyCellAt(0, 0));
            SetRowCount(static_cast<int>(count));
        }
    }
    const int rows = RowCount();

    // From here the engine reads the page's records. One that cannot be read (an I/O error, a lost
    // connection) leaves no page half of this one and half of the last: the rows are emptied, the current
    // record (and a record being inserted) put back as far as the engine can, and the error goes on to
    // whoever shows it.
    int startRow = 0;
    struct TFillScope {
        TVelmoDBGrid& grid;
        const IFileDataSetPtr& engine;
        std::weak_ptr<const void> alive;
        Integer curRec;
        const int& startRow;
        int exceptions = std::uncaught_exceptions();
        ~TFillScope() {
            if (std::uncaught_exceptions() == exceptions || alive.expired()) return;
            grid.ClearRowsFrom(startRow);
            bool inserting = false;
            Quietly([&] { inserting = engine.GetState().ToString() == kStateInsert; });
            Quietly([&] { engine.GoToRecord(Variant(curRec)); });
            if (inserting) Quietly([&] { engine.ResumeInsert(); });
        }
    } fill{*this, engine, alive, curRec, startRow};

    // 6. The top record; the fill starts at the engine's position after this.
    Integer top = 0;
    bool firstRowRepaint = false;
    auto stepPriorToTop = [&] {
        for (int i = 0; i < rows - 1; ++i) engine.StepPrior();
        top = engine.GetRecordNo().ToInteger();
        topRecNo_ = static_cast<int>(top);
    };
    if (topRecNo_ > 0) {
        engine.GoToRecord(Variant(Integer(topRecNo_)));
        top = topRecNo_;
    } else if (keyScroll_) {
        if (scrolledDown_) {
            stepPriorToTop();
            scrolledDown_ = false;
        } else if (scrolledUp_) {
            top = engine.GetRecordNo().ToInteger();
            topRecNo_ = static_cast<int>(top);
            scrolledUp_ = false;
        } else {
            top = engine.GetRecordNo().ToInteger();
        }
        keyScroll_ = false;
    } else if (followCurrent_ && topRecNo_ == -1) {
        stepPriorToTop();
    } else if (followCurrent_) {
        top = engine.GetRecordNo().ToInteger();
    } else {
        firstRowRepaint = true;
        stepPriorToTop();
    }

    // The drawn rows move when the page moved by one record (grid/pageshift.cpp); the scope repaints
    // what then differs, whichever way the refresh ends.
    struct TShiftScope {
        TVelmoDBGrid& grid;
        std::weak_ptr<const void> alive;
        bool active;
        ~TShiftScope() {
            if (active && !alive.expired()) grid.EndPageShift();
        }
    } shift{*this, alive, !insertState() && BeginPageShift(top, rows)};

    // 7. Row 0 belongs to a new record and keeps its cleared cells.
    if (insertState()) {
        ScrollToLeftEdge();
        engine.GoToRecord(Variant(top));
        startRow = 1;
    }

    // 8. The fill, whether or not the view has that many records after the top.
    for (int r = startRow; r < rows; ++r) {
        for (int c = 0; c < columns_->Count(); ++c) {
            TColumnItem* column = columns_->Items(c);
            TCustomGridCell* cell = column->AnyDataCell(r);
            if (!cell) continue;
            if (engine.GetFilterActive() == false) {
                const Integer recNo = engine.GetRecordNo().ToInteger();
                cell->SetRecordPosition(recNo, -1, recNo);
            } else {
                cell->SetRecordPosition(-1, engine.GetRecordNo().ToInteger(), engine.GetSourceRecordNo().ToInteger());
            }
            LoadValue(engine, *column, *cell);
            if (alive.expired()) return;
        }
        engine.StepNext();
        if (OnChkRecFlash) RepaintRow(r);
    }

    // 9. The record current before the fill is current again.
    if (engine.GetRecordCount().ToInteger() >= curRec) engine.GoToRecord(Variant(curRec));
    scrollBar_->SetPosition(static_cast<int>(curRec));

    // 10. The focus row.
    if (rows > 0) {
        const int found = FindCurrentRecordRow();
        if (followCurrent_) {
            if (found >= 0) {
                const int previous = CurrentRow();
                SetCurrent(columns_->Items(0)->AnyDataCell(found));
                RepaintRow(previous);
                RepaintRow(found);
                followCurrent_ = false;
            }
        } else if (firstRowRepaint) {
            RepaintRow(0);
        } else {
            RepaintRow(CurrentAnyCell() ? CurrentRow() : found);
        }
    }
    // 11. A record being inserted gets its buffer back (the fill moved the engine), and the focus its cell.
    if (insertState()) engine.ResumeInsert();
    if (!alive.expired()) FocusCurrentCell();
}

void TVelmoDBGrid::FocusCurrentCell() {
    TCustomForm* form = GetParentForm(this);
    TWinControl* active = form ? form->ActiveControl() : nullptr;
    // An editor holding the focus counts as the cell it lies on.
    auto* focused = dynamic_cast<TCustomGridCell*>(active);
    if (!focused && active) focused = dynamic_cast<TCustomGridCell*>(active->Parent());
    TCustomGridCell* current = CurrentAnyCell();
    if (!focused || focused->Grid() != this || !current || focused == current || !current->CanFocus()) return;
    current->SetFocus();
}

void TVelmoDBGrid::LoadValue(const IFileDataSetPtr& engine, const TColumnItem& column, TCustomGridCell& cell) {
    const String field = Trim(column.DataField());
    if (!field.empty() && engine.FieldExists(Variant(field)) == true) cell.LoadFromEngine(engine, field);
}

void TVelmoDBGrid::ReloadRow(int row) {
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet) return;
    const IFileDataSetPtr engine = dataSet->Engine();
    for (int i = 0; i < columns_->Count(); ++i)
        if (TCustomGridCell* cell = columns_->Items(i)->AnyDataCell(row)) LoadValue(engine, *columns_->Items(i), *cell);
}

void TVelmoDBGrid::ApplyEngineState(TGridStateBranch branch) {
    switch (branch) {
    case TGridStateBranch::InActive:
        if (DataSource()) return;
        RemoveLastRow();
        columns_->Clear();
        SetCurrent(nullptr);
        return;
    case TGridStateBranch::Browse:
        if (columns_->Count() == 0) BindDataSource();
        if (RowCount() == 0) SetCurrent(nullptr);
        return;
    case TGridStateBranch::Insert: {
        if (isReadOnly_) return;
        const std::weak_ptr<const void> alive = AliveToken();
        AddRow();
        ClearFirstRow();
        editRow_ = 0;
        for (int i = 0; i < columns_->Count(); ++i) {
            TColumnItem* column = columns_->Items(i);
            if (column->ColumnWithOutFocus()) continue;
            if (TCustomGridCell* cell = column->AnyDataCell(0)) cell->EnterCell(false);
            break;
        }
        if (!alive.expired()) topRecNo_ = -1;
        return;
    }
    case TGridStateBranch::Cancel:
        // What was typed is given up: no cell of the row is written into a record edited later.
        editRow_ = -1;
        for (int i = 0; i < columns_->Count(); ++i) {
            const TColumnItem* column = columns_->Items(i);
            for (int r = 0; r < column->DataCellCount(); ++r) column->AnyDataCell(r)->SetIsModify(false);
        }
        DetachEditors();
        for (bool wide : {false, true}) {
            const TCellEditors e = Editors(wide);
            e.Edit->OnKeyPress.Clear();
            e.ComboBox->OnKeyPress.Clear();
            e.ComboBox->OnChange.Clear();
            e.Btn->OnClick.Clear();
        }
        RemoveLastRow();
        return;
    }
}

void TVelmoDBGrid::PrepareForMove(bool reanchor) {
    keyScroll_ = false;
    followCurrent_ = true;
    if (reanchor && DataSource() && EngineState() != kStateEdit) topRecNo_ = -1;
}

void TVelmoDBGrid::ScrollAtEdge(bool up) {
    topRecNo_ = -1;
    keyScroll_ = true;
    followCurrent_ = false;
    scrolledUp_ = up;
    scrolledDown_ = !up;
}

void TVelmoDBGrid::SyncCell(int col, int row) {
    for (TControl* editor : std::initializer_list<TControl*>{cellEdit_, cellBtn_, cellComboBox_, cellEditW_,
                                                            cellBtnW_, cellComboBoxW_})
        editor->Hide();
    const int focused = std::max(CurrentRow(), 0);
    if (focused > kSyncLastRow - 1 || focused < 1) {
        topRecNo_ = -1;
        keyScroll_ = true;
        followCurrent_ = false;
        if (focused == kSyncLastRow) {
            scrolledUp_ = false;
            scrolledDown_ = true;
            RepaintRow(kSyncLastRow);
        } else if (focused == 0) {
            scrolledUp_ = true;
            scrolledDown_ = false;
            RepaintRow(0);
        }
    } else {
        RepaintRow(focused);
    }
    SetCurrent(columns_->AnyCellAt(col, row));
    if (CurrentAnyCell()) RepaintRow(CurrentRow());
}

void TVelmoDBGrid::RememberTopRecord() {
    if (RowCount() == 0) return;
    topRecNo_ = static_cast<int>(columns_->Items(0)->AnyDataCell(0)->RecNo());
}

void TVelmoDBGrid::ResetPage() {
    if (holdDepth_ > 0 && RowCount() > 0) {
        RememberTopRecord();
        return;
    }
    topRecNo_ = -1;
}

int TVelmoDBGrid::FindCurrentRecordRow() const {
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet || RowCount() == 0 || !(dataSet->Engine().IsOpen() == true)) return -1;
    const Integer current = dataSet->Engine().GetRecordNo().ToInteger();
    TColumnItem* first = columns_->Items(0);
    for (int r = 0; r < first->DataCellCount(); ++r) {
        const TCustomGridCell* cell = first->AnyDataCell(r);
        const Integer n = cell->RecNo() == -1 ? cell->FilterPos() : cell->RecNo();
        if (n == current) return r;
    }
    return -1;
}

bool TVelmoDBGrid::RowDiffersFromRecord(int row) const {
    if (row < 0 || row > kLastComparedRow) return false;
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet || !(dataSet->Engine().IsOpen() == true)) return false;
    const IFileDataSetPtr& engine = dataSet->Engine();
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnItem* column = columns_->Items(i);
        // A column of blanks names no field (emptiness tests trim the name).
        if (Trim(column->DataField()).empty()) continue;
        const TCustomGridCell* cell = column->AnyDataCell(row);
        if (cell && cell->DiffersFromEngine(engine, column->DataField())) return true;
    }
    return false;
}

void TVelmoDBGrid::Collect(TCollectPass pass) {
    TVelmoDataSet* dataSet = DataSet();
    if (isReadOnly_ || editRow_ < 0 || !dataSet) return;
    const IFileDataSetPtr& engine = dataSet->Engine();
    // What is typed into the current cell counts too, though no key took it into the cell yet.
    if (TCustomGridCell* current = CurrentAnyCell();
        current && current->Row() == editRow_ && current->IsModify())
        current->TakeEditorText();
    for (int i = 0; i < columns_->Count(); ++i) {
        TColumnItem* column = columns_->Items(i);
        const TCustomGridCell* cell = column->AnyDataCell(editRow_);
        if (!cell) continue;
        // Insert: every cell of the row counts, modified or not; Edit: the modified ones.
        if (pass == TCollectPass::Edit && !cell->IsModify()) continue;
        cell->CollectInto(engine, column->DataField(), pass);
    }
    if (pass != TCollectPass::ClearBlanks) editRow_ = -1;
}

} // namespace velmo
