#include "gridfixture.h"

#include "platform/core/ansi.h"

#include <cstdio>

namespace velmo::gridtest {

std::vector<TStudent> Students(int n) {
    static const char* const kNames[] = {"王小明", "李美麗", "陳大文", "林志玲", "張學友"};
    std::vector<TStudent> students;
    for (int i = 1; i <= n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "S%03d", i);
        students.push_back({id, kNames[(i - 1) % 5], i % 2 ? "1" : "0", "note " + std::to_string(i)});
    }
    return students;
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

String GridTest::CellText(const TVelmoDBGrid& grid, int col, int row) {
    const TCustomGridCell* cell = grid.Columns()->AnyCellAt(col, row);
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

void GridTest::Show() {
    ASSERT_TRUE(uitest::ShowAndActivate(*form));
}

} // namespace velmo::gridtest
