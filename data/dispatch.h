// Dispatch rules: what a data source does with each kind of control in its registry.
//
// The data source and the dataset serve the controls linked to them (field controls, navigators, grids)
// without knowing their classes: each module registers, for each of its classes, the rules that serve an
// object of exactly that class. A dispatch looks the rules up by the entry's exact class, so a class
// derived from a served class is not served unless it registers rules of its own. A rule left empty means
// that the walk it belongs to skips the control.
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

// The engine states the grids react to, in the order the data source tests them.
enum class TGridStateBranch { InActive, Browse, Insert, Cancel };

// The navigator's ten buttons in order: First, Prior, Next, Last, Insert, Edit, Delete, Query, Post, Cancel.
using TNavigatorButtonStates = std::array<bool, 10>;

struct TDispatchRules {
    // RefreshControls: a field control shows the current record; a grid refreshes its page.
    std::function<void(TComponent& control)> RefreshControls;
    // RefreshFieldControls: single-field desktop controls only.
    std::function<void(TComponent& control)> RefreshFieldControls;
    // CollectControlValues: the control writes its value(s) into the record being posted.
    std::function<void(TComponent& control, TCollectPass pass)> Collect;

    // Navigators: set the ten buttons' enabled states.
    std::function<void(TComponent& navigator, const TNavigatorButtonStates& states)> SetButtonStates;

    // Grids.
    std::function<void(TComponent& grid, TGridStateBranch branch)> ApplyEngineState;
    // The row of the grid's current ANSI cell, or nothing when it has none.
    std::function<std::optional<int>(TComponent& grid)> CurrentAnsiCellRow;
    std::function<void(TComponent& grid, bool reanchor)> PrepareForMove;
    std::function<void(TComponent& grid)> ResetPage;
    // Move this grid's current cell to (col, row), as another grid of the data source just did.
    std::function<void(TComponent& grid, int col, int row)> SyncCell;
    std::function<void(TComponent& grid)> RememberTopRecord;
};

// Registers (or replaces) the rules serving objects of exactly class `cls`.
void RegisterDispatchRules(const TClassInfo& cls, TDispatchRules rules);
// The rules for exactly this class, or nullptr.
const TDispatchRules* FindDispatchRules(const TClassInfo& cls);

} // namespace velmo
