// The page shift: a page that moved by one record is repainted by moving the drawn rows (dbgrid.h).
//
// Text is nearly all of what a page costs to paint, and after Next in the last row nine of ten rows show
// what the row below showed before. Moving the pixels and repainting only the cells whose looks changed
// (the row the move uncovered, the rows whose focus colour changed) gives the pixels of a full repaint.
//
// What makes it sound: every data cell knows the look it shows (PaintedLook). The move first has the
// window draw what is pending, so the pixels moved are the looks recorded; a cell then shows the look of
// the cell that moved over it, or an unknown look when that cell had a child shown on it (an editor,
// drawn over the look) or stood elsewhere. The fill only sets texts; EndPageShift compares each cell's
// look with what it shows and repaints where they differ.
#include "grid/dbgrid.h"

#include <vector>

namespace velmo {

namespace {

// A child shown on the cell covers part of its look.
bool ShowsOnlyItsLook(const TCustomGridCell& cell) {
    for (int i = 0; i < cell.ControlCount(); ++i)
        if (cell.Controls(i)->Visible()) return false;
    return true;
}

} // namespace

TRect TVelmoDBGrid::DataRowsRect(int rows) const {
    const TCustomGridCell* first = columns_->Items(0)->AnyDataCell(0);
    const TCustomGridCell* last = columns_->Items(0)->AnyDataCell(rows - 1);
    const int right = scrollBar_->Visible() ? scrollBar_->Left() : ClientWidth();
    return Rect(0, first->Top(), right, last->Top() + last->Height());
}

bool TVelmoDBGrid::BeginPageShift(Integer top, int rows) {
    if (OnChkRecFlash || rows < 2 || columns_->Count() == 0) return false;
    for (int c = 0; c < columns_->Count(); ++c)
        for (int r = 0; r < rows; ++r)
            if (!columns_->Items(c)->AnyDataCell(r)) return false;
    const TCustomGridCell& topCell = *columns_->Items(0)->AnyDataCell(0);
    const Integer shown = topCell.RecNo() > 0 ? topCell.RecNo() : topCell.FilterPos();
    if (shown <= 0 || (top != shown + 1 && top != shown - 1)) return false;
    // +1: the rows move up and the last row is uncovered; -1: down, uncovering row 0.
    const int step = top > shown ? 1 : -1;
    if (!ScrollPixels(0, -step * dataCellHeight_, DataRowsRect(rows))) return false;

    for (int c = 0; c < columns_->Count(); ++c) {
        const TColumnItem& column = *columns_->Items(c);
        std::vector<std::optional<TCellLook>> moved(rows);
        for (int r = 0; r < rows; ++r) {
            const TCustomGridCell* source = r + step >= 0 && r + step < rows ? column.AnyDataCell(r + step) : nullptr;
            const TCustomGridCell& cell = *column.AnyDataCell(r);
            if (source && ShowsOnlyItsLook(*source) && source->Left() == cell.Left() &&
                source->Width() == cell.Width() && source->Height() == cell.Height())
                moved[r] = source->PaintedLook();
        }
        for (int r = 0; r < rows; ++r) column.AnyDataCell(r)->paintedLook_ = std::move(moved[r]);
    }
    uncoveredRow_ = step > 0 ? rows - 1 : 0;
    shiftingPage_ = true;
    return true;
}

void TVelmoDBGrid::EndPageShift() {
    shiftingPage_ = false;
    for (int c = 0; c < columns_->Count(); ++c)
        for (int r = 0; r < RowCount(); ++r) {
            if (r == uncoveredRow_) continue;
            TCustomGridCell* cell = columns_->Items(c)->AnyDataCell(r);
            if (cell && (!cell->PaintedLook() || *cell->PaintedLook() != cell->Look())) cell->Invalidate();
        }
}

} // namespace velmo
