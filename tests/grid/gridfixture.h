// Shared fixture of the grid tests: the field-control fixture (a form with a dataset over a small student
// file: 學號 key 10, 姓名 Unicode 20, 性別 1, 備註 100) plus grids on that form, and readers of what a grid
// shows.
#pragma once

#include "grid/UVelmoDataSet.h"
#include "navigator/navigator.h"
#include "tests/controls/fixture.h"

#include <string>
#include <vector>

namespace velmo::gridtest {

using controlstest::kId;
using controlstest::kName;
using controlstest::kNote;
using controlstest::kSex;
using controlstest::TStudent;

// `n` students "S001" ... with names, sexes "1"/"0" in turn and notes "note 1" ...
std::vector<TStudent> Students(int n);
// from, from + 1, ... to.
std::vector<int> Range(int from, int to);

class GridTest : public controlstest::ControlsTest {
protected:
    void SetUp() override;

    // A grid on the form (at the top, 860 wide), linked to the data source when there is one: its columns
    // are then built from the fields (學號, 姓名, 性別, 備註) and its page filled.
    TVelmoDBGrid* AddGrid(const char* name = "VelmoDBGrid1", int top = 0);

    // A navigator on the form below the grid, linked to the data source.
    TVelmoDBNavigator* AddNavigator();

    // The data cell (col, row) of the grid, or nullptr.
    static TCustomGridCell* Cell(const TVelmoDBGrid& grid, int col, int row) {
        return grid.Columns()->AnyCellAt(col, row);
    }
    // The editor a cell of that kind uses for plain text.
    static TWinControl& TextEditorOf(const TVelmoDBGrid& grid, const TCustomGridCell& cell);
    // Enters the cell and waits until its text editor has the focus; answers the editor.
    TWinControl& FocusCell(const TVelmoDBGrid& grid, int col, int row);
    // What a cell shows (UTF-8), "-" for no cell.
    static String CellText(const TVelmoDBGrid& grid, int col, int row);
    // The first column's record numbers, row by row.
    static std::vector<int> RecNos(const TVelmoDBGrid& grid);
    // The 學號 texts of the rows.
    static std::vector<String> Ids(const TVelmoDBGrid& grid);
    // The engine's current record number.
    int CurrentRecNo() const;
    // Shows the form and waits until it is active.
    void Show();
};

// A shown form with a grid over 25 students (page 1 to 10), for tests of keys and clicks.
class ShownGridTest : public GridTest {
protected:
    void SetUp() override;
    TCustomGridCell* Cell(int col, int row) const { return GridTest::Cell(*grid, col, row); }
    TWinControl& Focus(int col, int row) { return FocusCell(*grid, col, row); }

    TVelmoDBGrid* grid = nullptr;
};

} // namespace velmo::gridtest
