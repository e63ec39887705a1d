// Destruction in every order: no dispatch or callback reaches a freed object (run under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "fixture.h"

namespace velmo::testing {
namespace {

// Frees linked components in different orders and checks that the ones left neither reach nor
// still name a freed partner. Most tests hold a dataset, a data source and an edit control through
// TComponentPtr, which tests false once its object is gone, and pass them to Exercise after a
// deletion. Exercise moves the engine, dispatches from the source and checks that links to missing
// partners read as null. The remaining tests free a control during a dispatch and let two data
// sources compete for one dataset.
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
            // The cancel ends the insert, so the dataset is left browsing for the next round and
            // the file gains no record.
            dataSet->Engine().Cancel();
        }
        if (source) {
            source->RefreshControls();
            source->RefreshNavigators();
            source->UpdateGridsForState();
            // Checked after the dispatches above, which therefore also ran against a source whose
            // dataset is gone.
            if (!dataSet) {
                EXPECT_EQ(source->DataSet(), nullptr);
            }
            if (!edit) {
                // The edit is the only control the callers register, so its end must leave the
                // registry empty.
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

    // A dataset over the fixture file, owned by `owner`, open.
    TVelmoDataSet* OpenDataSet(TComponent* owner) const {
        auto* dataSet = new TVelmoDataSet(owner);
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(file);
        dataSet->SetActive(true);
        return dataSet;
    }

    String file;
};

TEST_F(LifetimeTest, ComponentsOfOneFormFreedOneByOneInEveryOrder) {
    // Must start sorted: next_permutation goes up from here and returns false after 2, 1, 0, which
    // gives all six orders.
    std::array<int, 3> order{0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        // Made anew in each round. Its components are all freed before it is, so its own
        // destruction must find none of them left.
        TComponent form(nullptr);
        auto* dataSet = OpenDataSet(&form);
        auto* source = new TVelmoDataSource(&form);
        auto* edit = new TFakeEdit(&form);
        edit->dataField = "學號";
        edit->SetDataSource(source);
        source->SetDataSet(dataSet);
        // Taken while all three are alive; after the first delete the raw pointers can no longer
        // tell whether their object exists.
        TComponentPtr<TVelmoDataSet> d(dataSet);
        TComponentPtr<TVelmoDataSource> s(source);
        TComponentPtr<TFakeEdit> e(edit);

        // 0 stands for the dataset, 1 for the source and 2 for the edit. With 1, 0, 2 the source
        // goes first, and the dataset then moves and inserts with no source to call.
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
        // Each form owns one component, so the links run between forms and no common owner can
        // clear them up.
        std::array<TComponent*, 3> forms{new TComponent(nullptr), new TComponent(nullptr), new TComponent(nullptr)};
        auto* dataSet = OpenDataSet(forms[0]);
        auto* source = new TVelmoDataSource(forms[1]);
        auto* edit = new TFakeEdit(forms[2]);
        edit->dataField = "學號";
        edit->SetDataSource(source);
        source->SetDataSet(dataSet);
        TComponentPtr<TVelmoDataSet> d(dataSet);
        TComponentPtr<TVelmoDataSource> s(source);
        TComponentPtr<TFakeEdit> e(edit);

        for (int which : order) {
            // Frees the component along with its form. As the order is a permutation, each form is
            // deleted exactly once.
            delete forms[static_cast<std::size_t>(which)];
            Exercise(d, s, e);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LifetimeTest, AControlFreedDuringADispatchIsNotReachedAfterwards) {
    TComponent form(nullptr);
    auto* dataSet = OpenDataSet(&form);
    auto* source = new TVelmoDataSource(&form);
    source->SetDataSet(dataSet);
    auto* first = new TFakeEdit(&form);
    auto* second = new TFakeEdit(&form);
    first->dataField = "學號";
    first->SetDataSource(source);
    // The second edit gets no field; it is only there to be freed, and the text of the first is
    // what gets checked.
    second->SetDataSource(source);
    // A trigger frees the second control in the middle of the walk's preparation.
    TDbProcItem* trigger = dataSet->DBMethods()->Add();
    trigger->SetBeATrigger(true);
    trigger->SetTriggerTime(trgBeforeScroll);
    // Should the trigger fire again, this pointer is already null and deleting null does nothing.
    TComponentPtr<TFakeEdit> victim(second);
    trigger->OnExecuteProc = [&](TDbProcItem*, String, bool&) { delete victim.get(); };

    // The before-scroll trigger runs ahead of the refreshes and takes the registry from two
    // controls to one. The walk must then skip the freed edit and still bring "S001" to the first.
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

    // The dataset names the second source by now, so the first may clear only its own side;
    // clearing the dataset's side too would cut a link that is not its own.
    first->SetDataSet(nullptr);
    EXPECT_EQ(dataSet->DataSource(), second);
    delete first;
    EXPECT_EQ(dataSet->DataSource(), second);
}

// Every removal notice drops the free notifications of the component removed, so after an owner change the
// dataset and its data source no longer hear of each other's end. Their links stay, and a freed partner is
// never reached: the owner change in both directions, to no owner or to another form, then either one freed.
TEST_F(LifetimeTest, TheDataSetAndItsDataSourceStayLinkedAcrossOwnerChangesAndNeverReachAFreedPartner) {
    enum TMoved { DataSetMoved, DataSourceMoved };
    enum THow { ToNoOwner, ToAnotherForm };
    enum TFreed { MovedOneFreed, OtherOneFreed };
    // Two choices in each of three loops give eight rounds, each with new forms and components.
    for (TMoved moved : {DataSetMoved, DataSourceMoved}) {
        for (THow how : {ToNoOwner, ToAnotherForm}) {
            for (TFreed freed : {MovedOneFreed, OtherOneFreed}) {
                SCOPED_TRACE(
                    ::testing::Message()
                    << (moved == DataSetMoved ? "dataset" : "data source")
                    << (how == ToNoOwner ? " left its form" : " went to another form")
                    << (freed == MovedOneFreed ? ", then it was freed" : ", then its partner was freed"));
                TComponent form(nullptr);
                // Declared after form and so destroyed before it: a component moved here ends
                // ahead of those left on the old form.
                TComponent otherForm(nullptr);
                auto* dataSet = OpenDataSet(&form);
                auto* source = new TVelmoDataSource(&form);
                source->SetDataSet(dataSet);
                auto* edit = new TFakeEdit(&form);
                edit->dataField = "學號";
                TComponentPtr<TVelmoDataSet> d(dataSet);
                TComponentPtr<TVelmoDataSource> s(source);
                TComponentPtr<TFakeEdit> e(edit);

                // The two pointers have different types, so one arm is cast to the common base for
                // the conditional to compile.
                TComponent* movedOne = moved == DataSetMoved ? static_cast<TComponent*>(dataSet) : source;
                if (how == ToNoOwner)
                    form.RemoveComponent(movedOne);
                else
                    otherForm.InsertComponent(movedOne);
                EXPECT_EQ(dataSet->DataSource(), source);
                EXPECT_EQ(source->DataSet(), dataSet);
                // Moves still reach the controls.
                edit->SetDataSource(source);
                // The edit was linked only after the owner change, so this move from the first
                // record to the second must pass through links that outlived it.
                dataSet->NextRecord();
                EXPECT_EQ(edit->text, "S002");

                // Both comparisons agreeing means the dataset. If the data source moved and its
                // partner is to be freed, both are false, hence equal, and the dataset goes; if
                // the dataset moved and its partner is to be freed, they differ and the source
                // goes.
                TComponent* freedOne = (moved == DataSetMoved) == (freed == MovedOneFreed)
                                           ? static_cast<TComponent*>(dataSet)
                                           : source;
                delete freedOne;
                Exercise(d, s, e);
                // Closing also notifies the data source, so a surviving dataset is closed once
                // more with its partner gone.
                if (d) d->SetActive(false);
                // Whatever is left without an owner is freed here; the forms free the rest.
                if (d && !d->Owner()) delete d.get();
                if (s && !s->Owner()) delete s.get();
            }
        }
    }
}

} // namespace
} // namespace velmo::testing
