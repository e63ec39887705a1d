// The grid control's links: its popup menu, its data source going away, the grid going away, and a
// change of data source.
#include "gridfixture.h"

#include "platform/ui/mask.h"
#include "platform/ui/menus.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

using Control = GridTest;

TEST_F(Control, ThePopupMenuReportsItsItemsAndShowsOnTheGridsSurface) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    auto* menu = new TPopupMenu(form.get());
    for (const char* caption : {"Copy", "Paste"}) {
        auto* item = new TMenuItem(form.get());
        item->SetCaption(caption);
        menu->Items()->Add(item);
    }
    std::vector<String> chosen;
    grid->OnGridPopUpMenuClick = [&](TObject* sender, String caption) {
        chosen.push_back(caption + (sender == menu->Items()->Items(1) ? " (sender)" : ""));
    };
    grid->SetPopUpMenu(menu);
    EXPECT_EQ(grid->CellEdit()->PopupMenu(), menu);
    EXPECT_EQ(grid->CellComboBox()->PopupMenu(), menu);
    EXPECT_EQ(grid->CellBtn()->PopupMenu(), menu);
    menu->Items()->Items(1)->Click();
    EXPECT_EQ(chosen, (std::vector<String>{"Paste (sender)"}));

    Show();
    std::vector<TPoint> shown;
    TPopupHandlerScope popups([&](TPopupMenu& m, int x, int y) {
        if (&m == menu) shown.push_back(Point(x, y));
    });
    // Below the last row, on the grid itself: at the parent's and the grid's positions plus the point.
    uitest::ClickMouse(*grid, 30, 240, mbRight);
    EXPECT_EQ(shown, (std::vector<TPoint>{Point(form->Left() + grid->Left() + 30, form->Top() + grid->Top() + 240)}));
    uitest::ClickMouse(*grid, 30, 240, mbLeft);
    EXPECT_EQ(shown.size(), 1u);

    delete menu;
    EXPECT_EQ(grid->PopUpMenu(), nullptr);
    EXPECT_EQ(grid->CellEdit()->PopupMenu(), nullptr);
}

TEST_F(Control, ADataSourceThatGoesIsForgotten) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    delete source;
    source = nullptr;
    EXPECT_EQ(grid->DataSource(), nullptr);
    EXPECT_NO_THROW(grid->RefreshPage());
    EXPECT_EQ(grid->RowCount(), 3) << "the page stays as it was";
    // Without a dataset a cell entered is current and nothing more.
    grid->Columns()->AnyCellAt(0, 1)->EnterCell(false);
    EXPECT_EQ(grid->CurrentAnyCell(), grid->Columns()->AnyCellAt(0, 1));
    EXPECT_FALSE(grid->CellEdit()->Visible());
}

TEST_F(Control, AGridThatGoesLeavesTheRegistry) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    grid->Columns()->AnyCellAt(0, 2)->EnterCell(false);
    delete grid;
    EXPECT_TRUE(Registry().empty());
    EXPECT_NO_THROW(dataSet->Engine().Next());
}

TEST_F(Control, AnotherDataSourceTakesTheGrid) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    auto* other = new TVelmoDataSource(form.get());
    other->SetName("Other");
    grid->SetDataSource(other);
    EXPECT_TRUE(Registry().empty());
    EXPECT_EQ(other->Registry().Count(), 1);
    EXPECT_EQ(grid->Columns()->Count(), 4) << "the columns stay outside design mode";
    // Setting the same data source again keeps one entry.
    grid->SetDataSource(other);
    EXPECT_EQ(other->Registry().Count(), 1);
}

} // namespace
} // namespace velmo::gridtest
