// A grid read from a form description as the demo stores one (the grid before the dataset and the data
// source, every column value stored), and written back.
#include "gridfixture.h"

#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmo::gridtest {
namespace {

// One column as the demo stores it.
std::string ColumnJson(const char* field, int width, const char* align, bool useColor, const char* color,
                       const char* style, const char* pickList) {
    return std::string(R"({ "SelectColumnCaption": "", "BeARecordSelectColumn": false, "ImeName": "",)") +
           R"( "ColumnWidth": )" + std::to_string(width) + R"(, "ColumnAlign": ")" + align +
           R"(", "ColumnEditMask": "", "ColumnColor": )" + color +
           R"(, "ColumnCharCase": "ecNormal", "ColumnFontColor": "clBlack", "ColumnFontStyles": [],)" +
           R"( "ColumnWithOutFocus": false, "ColumnUseSelfComboBox": false, "UseColumnColor": )" +
           (useColor ? "true" : "false") + R"(, "Title": ")" + field +
           R"(", "TitleHint": "", "TitleAlign": "TA_Center", "TitleColor": 16243148, "HaveLinkControl": false,)" +
           R"( "LinkControlWidth": 0, "LinkControlHeight": 0, "LinkControlColor": "clBlack",)" +
           R"( "LinkControlCaption": "", "LinkControlAlignment": "taLeftJustify", "EditStyle": ")" + style +
           R"(", "PickListEditStyle": "csDropDown", "ShowPickUpListItem": false, "PickList": )" + pickList +
           R"(, "DataField": ")" + field + R"(" })";
}

std::string GridForm() {
    const std::string columns = "[" + ColumnJson("學號", 64, "CA_Left", true, "7923673", "CES_None", "[]") + ", " +
                                ColumnJson("姓名", 140, "CA_Left", false, "\"clBlack\"", "CES_None", "[]") + ", " +
                                ColumnJson("性別", 64, "CA_Center", true, "7923673", "CES_PickList",
                                           R"(["0 - 男", "1 - 女"])") +
                                ", " + ColumnJson("備註", 350, "CA_Left", false, "\"clBlack\"", "CES_None", "[]") + "]";
    return R"({ "class": "TGridForm", "name": "GridForm",
      "properties": { "Left": 120, "Top": 106, "Width": 881, "Height": 489, "Caption": "GridForm" },
      "components": [
        { "class": "TVelmoDBGrid", "name": "VelmoDBGrid1",
          "properties": { "Left": 4, "Top": 8, "Width": 855, "Height": 273, "Color": "clSilver", "TabOrder": 0,
            "AutoSize": true, "DataSource": "VelmoDataSource1", "Columns": )" +
           columns + R"(,
            "TitleCellHeight": 25, "TitleCellStartY": 1, "IsReadOnly": false, "MaxGridRow": 10,
            "RecordFocusColor": 15305571, "KeyFieldColor": 7923673, "UseIntervalColor": false,
            "DataCellStartY": 27, "DataCellHeight": 25 } },
        { "class": "TVelmoDataSet", "name": "VelmoDataSet1",
          "properties": { "Active": true, "AccessFile": "C:\\data\\students.XDB", "AccessUser": "Test" } },
        { "class": "TVelmoDataSource", "name": "VelmoDataSource1", "properties": { "DataSet": "VelmoDataSet1" } }
      ] })";
}

class TGridForm : public TForm {
    VELMO_CLASS(TGridForm, TForm)

public:
    TGridForm(TComponent* owner, const std::string& description) : TForm(owner) { ReadForm(*this, description); }
    TVelmoDBGrid* Grid() const { return dynamic_cast<TVelmoDBGrid*>(FindComponent("VelmoDBGrid1")); }
};

VELMO_DEFINE_CLASS(TGridForm, TForm) {}

using FormStream = GridTest;

TEST_F(FormStream, TheDemosGridLoadsItsColumnsAndItsFirstPage) {
    MakeStudentFile(Students(25));
    TGridForm loaded(nullptr, GridForm());
    TVelmoDBGrid* grid = loaded.Grid();
    ASSERT_NE(grid, nullptr);
    TGridColumns& columns = *grid->Columns();
    ASSERT_EQ(columns.Count(), 4) << "the stored columns, none built from the fields";
    EXPECT_EQ(columns.Items(0)->TitleCell()->Left(), 3);
    EXPECT_EQ(columns.Items(1)->TitleCell()->Left(), 67);
    EXPECT_EQ(columns.Items(2)->TitleCell()->Left(), 207);
    EXPECT_EQ(columns.Items(3)->TitleCell()->Left(), 271);
    EXPECT_EQ(columns.Items(2)->ColumnAlign(), CA_Center);
    EXPECT_EQ(columns.Items(2)->EditStyle(), CES_PickList);
    EXPECT_EQ(columns.Items(2)->PickList()->Count(), 2);
    EXPECT_EQ(columns.Items(2)->PickList()->Strings(1), "1 - 女");
    EXPECT_EQ(columns.Items(0)->ColumnColor(), TColor(7923673));
    EXPECT_EQ(columns.Items(0)->TitleAlign(), TA_Center);
    EXPECT_EQ(columns.Items(1)->DisplayName(), "[ 姓名 ]");
    // The first page: ten rows, the Unicode column with Unicode cells.
    EXPECT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(Ids(*grid).front(), "S001");
    EXPECT_EQ(Ids(*grid).back(), "S010");
    EXPECT_TRUE(columns.Items(1)->AnyDataCell(0)->IsWide());
    EXPECT_EQ(CellText(*grid, 1, 1), "李美麗");
    // AutoSize: wide enough for the last column and the scroll bar.
    EXPECT_EQ(grid->Width(), 855);

    // Browsing with the focus in row 3, then inserting with the pick list open in row 0: for a look.
    ASSERT_TRUE(uitest::ShowAndActivate(loaded));
    columns.Items(1)->AnyDataCell(3)->EnterCell(false);
    uitest::SaveScreenshot(loaded, "/tmp/velmo-grid-browse.png");
    loaded.Grid()->DataSource()->DataSet()->InsertRecord();
    columns.Items(2)->AnyDataCell(0)->EnterCell(false);
    EXPECT_EQ(grid->CellComboBox()->Items()->Count(), 2);
    uitest::SaveScreenshot(loaded, "/tmp/velmo-grid-insert.png");
}

// The demo stores a grid 273 high for ten rows of 25 from y 27: loaded, it grows to show the tenth row
// whole with the one-pixel margin the titles have above them, and keeps its stored width (the last
// column runs past it; the contents scroll to a cell entered there).
TEST_F(FormStream, AnAutoSizedGridGrowsToShowAllItsRowsAndKeepsItsStoredWidth) {
    MakeStudentFile(Students(25));
    TGridForm loaded(nullptr, GridForm());
    TVelmoDBGrid* grid = loaded.Grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->RowCount(), 10);
    const int rowsBottom = 27 + 10 * 25;
    EXPECT_EQ(grid->Height(), rowsBottom + 1);
    EXPECT_EQ(grid->Width(), 855);
    const TCustomGridCell* last = Cell(*grid, 0, 9);
    EXPECT_EQ(last->Top() + last->Height(), rowsBottom);
    EXPECT_EQ(grid->ScrollBar()->Height(), grid->Height()) << "the record bar runs the grid's height";

    // A resize follows the rule too: lower grows back, higher stays.
    grid->SetHeight(200);
    EXPECT_EQ(grid->Height(), rowsBottom + 1);
    grid->SetHeight(300);
    EXPECT_EQ(grid->Height(), 300);
}

TEST_F(FormStream, AGridIsWrittenBackAsItWasRead) {
    MakeStudentFile(Students(3));
    TGridForm loaded(nullptr, GridForm());
    const std::string written = WriteForm(loaded);
    TGridForm again(nullptr, written);
    EXPECT_EQ(WriteForm(again), written);
    const auto json = nlohmann::ordered_json::parse(written);
    const auto& grid = json["components"][0];
    EXPECT_EQ(grid["class"], "TVelmoDBGrid");
    EXPECT_EQ(grid["properties"]["Columns"].size(), 4u);
    EXPECT_EQ(grid["properties"]["Columns"][2]["PickList"][0], "0 - 男");
    EXPECT_EQ(grid["properties"]["DataSource"], "VelmoDataSource1");
}

} // namespace
} // namespace velmo::gridtest
