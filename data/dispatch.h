// Dispatch rules: what a data source does with each kind of control in its registry.
//
// The data source and the dataset serve the controls linked to them (field controls, navigators, grids)
// without knowing their classes: each module registers, for each of its classes, the rules that serve an
// object of exactly that class. A dispatch looks the rules up by the entry's exact class, so a class
// derived from a served class is not served unless it registers rules of its own. A rule left empty means
// that the walk it belongs to skips the control.
//
// Every rule runs on the user-interface thread inside a dispatch (often inside an engine callback, so it
// may only call engine operations that report nothing: reads, GoToRecord, StepNext, SetFieldValue ...),
// gets a control of its registered class, and may raise: the exception leaves the dispatch at that
// control. A rule may free controls; the walk skips those not yet served.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "platform/core/classinfo.h"
#include "platform/core/component.h"

namespace velmo {

class TVelmoDataSource;

// The passes of a dataset's collect before a post (data/collectrule.h): in "Insert" ClearBlanks, then
// Insert; in "Edit" the Edit pass. ClearBlanks comes first so that a blank control never clears what a
// filled control of the same field writes in the Insert pass.
enum class TCollectPass { ClearBlanks, Insert, Edit };

// The engine states the grids react to, in the order the data source tests them (data/recordstate.h).
enum class TGridStateBranch { InActive, Browse, Insert, Cancel };

// The navigator's ten buttons in order: First, Prior, Next, Last, Insert, Edit, Delete, Query, Post, Cancel.
using TNavigatorButtonStates = std::array<bool, 10>;

struct TDispatchRules {
    // RefreshControls (record changes, open, close, linking): a field control shows the current record
    // by its refresh rule; a grid refills its page. Never run while the record is in "Edit".
    std::function<void(TComponent& control)> RefreshControls;
    // RefreshFieldControls (after a grid moved the engine itself): single-field desktop controls only.
    std::function<void(TComponent& control)> RefreshFieldControls;
    // CollectControlValues, before the engine writes a record: the control writes its value(s) into the
    // record buffer by the collect rule of data/collectrule.h, once per pass.
    std::function<void(TComponent& control, TCollectPass pass)> Collect;

    // Navigators, RefreshNavigators: set the ten buttons' enabled states, First to Cancel.
    std::function<void(TComponent& navigator, const TNavigatorButtonStates& states)> SetButtonStates;

    // Grids.
    // UpdateGridsForState: the grid's reaction to one engine state; may run for several branches in one
    // walk when a branch changes the state.
    std::function<void(TComponent& grid, TGridStateBranch branch)> ApplyEngineState;
    // Asked by the Next and Prior notices: the row of the grid's current ANSI cell, or nothing when it has
    // none (then the grid re-anchors).
    std::function<std::optional<int>(TComponent& grid)> CurrentAnsiCellRow;
    // The move notices, before the navigator's engine call: prepare the page for the move or post,
    // re-anchoring it when `reanchor` is set.
    std::function<void(TComponent& grid, bool reanchor)> PrepareForMove;
    // ResetGridPages (page reset, close): forget the page anchor.
    std::function<void(TComponent& grid)> ResetPage;
    // SyncOtherGrids: move this grid's current cell to (col, row), as another grid of the data source just
    // did. Never run for the grid that asked.
    std::function<void(TComponent& grid, int col, int row)> SyncCell;
    // RememberTopRecords: take the record of the first row as the page anchor.
    std::function<void(TComponent& grid)> RememberTopRecord;
};

// Registers (or replaces) the rules serving objects of exactly class `cls`; a module does so once, before
// its controls are linked. `cls` must live as long as the program (a class's static description does).
void RegisterDispatchRules(const TClassInfo& cls, TDispatchRules rules);
// The rules for exactly this class, or nullptr. The pointer stays valid while other classes register;
// registering `cls` again replaces what it points at.
const TDispatchRules* FindDispatchRules(const TClassInfo& cls);

} // namespace velmo
