/*
 * Fills a table of callbacks through which data sources drive a grid, each casting the component
 * it receives and forwarding to the grid's own methods, then registers the grid and both cell
 * classes.
 */
#include "grid/registration.h"

#include <mutex>

#include "controls/longwaits.h"

#include "grid/dbgrid.h"

namespace velmo {

void RegisterGrid() {
    // If the block throws, the flag stays unset and the next call runs all of it again.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDataClasses();
        ShowLongWaits();
        // The cast is unchecked: it relies on these rules being registered for TVelmoDBGrid alone.
        auto grid = [](TComponent& c) -> TVelmoDBGrid& { return static_cast<TVelmoDBGrid&>(c); };
        TDispatchRules rules;
        rules.RefreshControls = [grid](TComponent& c) { grid(c).RefreshPage(); };
        rules.Collect = [grid](TComponent& c, TCollectPass pass) { grid(c).Collect(pass); };
        rules.ApplyEngineState = [grid](TComponent& c, TGridStateBranch branch) { grid(c).ApplyEngineState(branch); };
        rules.CurrentAnsiCellRow = [grid](TComponent& c) -> std::optional<int> {
            const TGridCell* cell = grid(c).CurrentCell();
            // A current Unicode cell gives no row, just like having no current cell.
            if (grid(c).CurrentIsW() || !cell) return std::nullopt;
            return cell->Row();
        };
        rules.PrepareForMove = [grid](TComponent& c, bool reanchor) { grid(c).PrepareForMove(reanchor); };
        rules.ResetPage = [grid](TComponent& c) { grid(c).ResetPage(); };
        rules.SyncCell = [grid](TComponent& c, int col, int row) { grid(c).SyncCell(col, row); };
        rules.RememberTopRecord = [grid](TComponent& c) { grid(c).RememberTopRecord(); };
        RegisterDispatchRules(TVelmoDBGrid::StaticClass(), std::move(rules));
        RegisterClasses({&TVelmoDBGrid::StaticClass(), &TGridCell::StaticClass(), &TGridCellW::StaticClass()});
    });
}

} // namespace velmo
