/*
 * Sets up the form, grid, navigator and sample students for the grid tests, and reads a grid back
 * as plain text and numbers. ShownGridTest opens its students before it calls AddGrid, which binds
 * a grid only if a source is already set, and shows the form last. The form owns the grids and
 * navigators, so tests do not delete them. Rows are counted from 0 at the top of the grid; RecNos
 * tells which record each one shows.
 */
#include "gridfixture.h"

#include "navigator/navigator.h"
#include "navigator/registration.h"
#include "platform/core/ansi.h"
#include "platform/ui/mask.h"
#include "platform/ui/widectrls.h"

#include <cstdio>

namespace velmo::gridtest {

std::vector<TStudent> Students(int n) {
    static const char* const kNames[] = {"王小明", "李美麗", "陳大文", "林志玲", "張學友"};
    std::vector<TStudent> students;
    for (int i = 1; i <= n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "S%03d", i);
        // Student 1 is S001 with the first name and "1"; student 6 has the first name again, since
        // (6 - 1) % 5 is 0, and "0" as an even number.
        students.push_back({id, kNames[(i - 1) % 5], i % 2 ? "1" : "0", "note " + std::to_string(i)});
    }
    return students;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i <= to; ++i) numbers.push_back(i);
    return numbers;
}

TWinControl& GridTest::TextEditorOf(const TVelmoDBGrid& grid, const TCustomGridCell& cell) {
    // A cell is edited in one of two controls, and IsWide decides which.
    return cell.IsWide() ? static_cast<TWinControl&>(*grid.CellEditW()) : *grid.CellEdit();
}

TWinControl& GridTest::FocusCell(const TVelmoDBGrid& grid, int col, int row) {
    TCustomGridCell* cell = Cell(grid, col, row);
    cell->EnterCell(false);
    TWinControl& editor = TextEditorOf(grid, *cell);
    // The focus may arrive only after messages are handled, so this waits for it.
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == &editor; }));
    return editor;
}

void GridTest::SetUp() {
    ControlsTest::SetUp();
    RegisterGrid();
    form->SetBounds(40, 40, 900, 420);
}

TVelmoDBGrid* GridTest::AddGrid(const char* name, int top) {
    auto* grid = new TVelmoDBGrid(form.get());
    grid->SetName(name);
    grid->SetBounds(4, top, 860, 280);
    grid->SetParent(form.get());
    if (source) grid->SetDataSource(source);
    return grid;
}

TVelmoDBNavigator* GridTest::AddNavigator() {
    RegisterNavigator();
    auto* nav = new TVelmoDBNavigator(form.get());
    nav->SetName("VelmoDBNavigator1");
    nav->SetBounds(4, 300, 630, 31);
    nav->SetParent(form.get());
    nav->SetDataSource(source);
    return nav;
}

String GridTest::CellText(const TVelmoDBGrid& grid, int col, int row) {
    const TCustomGridCell* cell = grid.Columns()->AnyCellAt(col, row);
    // "-" tells a place without a cell from a cell with empty text.
    return cell ? WideToAnsi(cell->WideCellText()) : String("-");
}

std::vector<int> GridTest::RecNos(const TVelmoDBGrid& grid) {
    std::vector<int> numbers;
    for (int r = 0; r < grid.RowCount(); ++r) numbers.push_back(grid.Columns()->AnyCellAt(0, r)->RecNo());
    return numbers;
}

std::vector<String> GridTest::Ids(const TVelmoDBGrid& grid) {
    std::vector<String> ids;
    for (int r = 0; r < grid.RowCount(); ++r) ids.push_back(CellText(grid, 0, r));
    return ids;
}

int GridTest::CurrentRecNo() const {
    return static_cast<int>(dataSet->Engine().GetRecordNo().ToInteger());
}

void ShownGridTest::SetUp() {
    GridTest::SetUp();
    OpenStudents(Students(25));
    grid = AddGrid();
    Show();
}

void GridTest::Show() {
    // A failed ASSERT leaves only this method; the caller goes on.
    ASSERT_TRUE(uitest::ShowAndActivate(*form));
}

} // namespace velmo::gridtest
