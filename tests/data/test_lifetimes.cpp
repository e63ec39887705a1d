// Destruction in every order: no dispatch or callback reaches a freed object (run under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "fixture.h"

namespace velmo::testing {
namespace {

class LifetimeTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        file = MakeStudentFile({{"S001", "王小明", "1", ""}, {"S002", "李美麗", "2", ""}});
    }

    // Exercises whatever is still alive: engine moves (callbacks), dispatches, the control's link.
    static void Exercise(TComponentPtr<TVelmoDataSet>& dataSet, TComponentPtr<TVelmoDataSource>& source,
                         TComponentPtr<TFakeEdit>& edit) {
        if (dataSet) {
            dataSet->NextRecord();
            dataSet->PriorRecord();
            dataSet->InsertRecord();
            dataSet->Engine().Cancel();
        }
        if (source) {
            source->RefreshControls();
            source->RefreshNavigators();
            source->UpdateGridsForState();
            if (!dataSet) {
                EXPECT_EQ(source->DataSet(), nullptr);
            }
            if (!edit) {
                EXPECT_EQ(source->Registry().Count(), 0);
            }
        }
        if (edit && !source) {
            EXPECT_EQ(edit->DataSource(), nullptr);
        }
        if (dataSet && !source) {
            EXPECT_EQ(dataSet->DataSource(), nullptr);
        }
    }

    String file;
};

TEST_F(LifetimeTest, ComponentsOfOneFormFreedOneByOneInEveryOrder) {
    std::array<int, 3> order{0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        TComponent form(nullptr);
        auto* dataSet = new TVelmoDataSet(&form);
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(file);
        dataSet->SetActive(true);
        auto* source = new TVelmoDataSource(&form);
        auto* edit = new TFakeEdit(&form);
        edit->dataField = "學號";
        edit->SetDataSource(source);
        source->SetDataSet(dataSet);
        TComponentPtr<TVelmoDataSet> d(dataSet);
        TComponentPtr<TVelmoDataSource> s(source);
        TComponentPtr<TFakeEdit> e(edit);

        for (int which : order) {
            if (which == 0) delete d.get();
            if (which == 1) delete s.get();
            if (which == 2) delete e.get();
            Exercise(d, s, e);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LifetimeTest, ComponentsOnThreeFormsFreedWithTheirFormsInEveryOrder) {
    std::array<int, 3> order{0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        std::array<TComponent*, 3> forms{new TComponent(nullptr), new TComponent(nullptr), new TComponent(nullptr)};
        auto* dataSet = new TVelmoDataSet(forms[0]);
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(file);
        dataSet->SetActive(true);
        auto* source = new TVelmoDataSource(forms[1]);
        auto* edit = new TFakeEdit(forms[2]);
        edit->dataField = "學號";
        edit->SetDataSource(source);
        source->SetDataSet(dataSet);
        TComponentPtr<TVelmoDataSet> d(dataSet);
        TComponentPtr<TVelmoDataSource> s(source);
        TComponentPtr<TFakeEdit> e(edit);

        for (int which : order) {
            delete forms[static_cast<std::size_t>(which)];
            Exercise(d, s, e);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LifetimeTest, AControlFreedDuringADispatchIsNotReachedAfterwards) {
    TComponent form(nullptr);
    auto* dataSet = new TVelmoDataSet(&form);
    dataSet->SetAccessUser("Test");
    dataSet->SetAccessFile(file);
    dataSet->SetActive(true);
    auto* source = new TVelmoDataSource(&form);
    source->SetDataSet(dataSet);
    auto* first = new TFakeEdit(&form);
    auto* second = new TFakeEdit(&form);
    first->dataField = "學號";
    first->SetDataSource(source);
    second->SetDataSource(source);
    // A trigger frees the second control in the middle of the walk's preparation.
    TDbProcItem* trigger = dataSet->DBMethods()->Add();
    trigger->SetBeATrigger(true);
    trigger->SetTriggerTime(trgBeforeScroll);
    TComponentPtr<TFakeEdit> victim(second);
    trigger->OnExecuteProc = [&](TDbProcItem*, String, bool&) { delete victim.get(); };

    source->RefreshControls();
    EXPECT_FALSE(victim);
    EXPECT_EQ(source->Registry().Count(), 1);
    EXPECT_EQ(first->text, "S001");
}

TEST_F(LifetimeTest, ADataSetMovedToASecondDataSourceKeepsThatLinkWhenTheFirstLetsGo) {
    TComponent form(nullptr);
    auto* dataSet = new TVelmoDataSet(&form);
    auto* first = new TVelmoDataSource(&form);
    auto* second = new TVelmoDataSource(&form);
    first->SetDataSet(dataSet);
    second->SetDataSet(dataSet);
    EXPECT_EQ(dataSet->DataSource(), second);
    EXPECT_EQ(first->DataSet(), dataSet); // the first still names it

    first->SetDataSet(nullptr);
    EXPECT_EQ(dataSet->DataSource(), second);
    delete first;
    EXPECT_EQ(dataSet->DataSource(), second);
}

} // namespace
} // namespace velmo::testing
