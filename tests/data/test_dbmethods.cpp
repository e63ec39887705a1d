// Stored procedures and triggers: display texts, assignment, firing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "data/Korrin_TLB.h"
#include "fixture.h"
#include "platform/core/exception.h"

namespace velmo::testing {
namespace {

// Checks stored procedure and trigger items, first on their own and then inside a dataset. The
// first two tests build a TDbMethods collection directly and read its items back through
// DisplayName, Assign and ExecuteProc. The TriggerTest cases use a dataset's DBMethods() instead
// and run the items with FireTriggers, where a handler that sets its abort argument ends the run
// and the caller's flag reports it. Handlers are lambdas that write to locals of the test, so what
// ran, and in which order, can be compared afterwards.
TEST(DbMethods, DisplayTextsFollowTheItemsValues) {
    TComponent owner(nullptr);
    TDbMethods methods(&owner, TDbProcItem::StaticClass());
    TDbProcItem* item = methods.Add();
    EXPECT_EQ(item->DisplayName(), "DB Procedure : NewProcedure( )");
    // The text follows the current values: the default name changes from NewProcedure to
    // NewTrigger, and a trigger without a timing shows as disabled.
    item->SetBeATrigger(true);
    EXPECT_EQ(item->DisplayName(), "DB Trigger - [ *Disabled* ] : NewTrigger( )");
    item->SetTriggerTime(trgAfterScroll);
    item->SetProcDescrip("Log");
    EXPECT_EQ(item->DisplayName(), "DB Trigger - [ AfterScroll  ] : Log( )");
    // The timing is still trgAfterScroll here, but a procedure's text leaves it out.
    item->SetBeATrigger(false);
    EXPECT_EQ(item->DisplayName(), "DB Procedure : Log( )");
    item->SetDisplayName("anything"); // stored as it is, nothing else
    EXPECT_EQ(item->DisplayName(), "anything");
    EXPECT_EQ(item->ProcDescrip(), "Log");

    TDbProcParamItem* param = item->ProcParams()->Add();
    EXPECT_EQ(param->DisplayName(), "< Input > Param : NewProcParam");
    param->SetInOutType(pmResult);
    param->SetDescrip("Total");
    EXPECT_EQ(param->DisplayName(), "( Result ) Param : Total");
    param->SetValue("42"); // the value does not show
    EXPECT_EQ(param->DisplayName(), "( Result ) Param : Total");
    // The nested collection answers with the component that owns the outer collection, not with
    // the item it hangs from.
    EXPECT_EQ(item->ProcParams()->GetOwner(), &owner);

    // Names are padded to the width of the longest, such as BeforeInsert with 12 characters, so
    // AfterEdit with 9 gets three extra blanks before the closing one.
    const struct {
        TCallTriggerTiming timing;
        const char* label;
    } labels[] = {{trgBeforeInsert, "[ BeforeInsert ] : "}, {trgAfterInsert, "[ AfterInsert  ] : "},
                  {trgBeforeEdit, "[ BeforeEdit   ] : "},   {trgAfterEdit, "[ AfterEdit    ] : "},
                  {trgBeforeDelete, "[ BeforeDelete ] : "}, {trgAfterDelete, "[ AfterDelete  ] : "},
                  {trgBeforePost, "[ BeforePost   ] : "},   {trgAfterPost, "[ AfterPost    ] : "},
                  {trgBeforeScroll, "[ BeforeScroll ] : "}, {trgAfterScroll, "[ AfterScroll  ] : "}};
    for (const auto& l : labels) EXPECT_EQ(TriggerTimingLabel(l.timing), l.label);
}

TEST(DbMethods, AssignCopiesValuesParametersAndHandlerAndRefusesOtherClasses) {
    TComponent owner(nullptr);
    TDbMethods methods(&owner, TDbProcItem::StaticClass());
    TDbProcItem* source = methods.Add();
    source->SetBeATrigger(true);
    source->SetTriggerTime(trgBeforePost);
    source->SetProcDescrip("Audit");
    source->ProcParams()->Add()->SetDescrip("First");
    TDbProcParamItem* second = source->ProcParams()->Add();
    second->SetDescrip("Second");
    second->SetValue("2");
    second->SetInOutType(pmResult);
    int calls = 0;
    source->OnExecuteProc = [&](TDbProcItem*, String, bool&) { ++calls; };

    TDbProcItem* target = methods.Add();
    // Three old parameters against the source's two show that Assign replaces the list: appending
    // would leave 5, not 2.
    for (int i = 0; i < 3; ++i) target->ProcParams()->Add()->SetDescrip("old");
    target->Assign(source);

    EXPECT_EQ(target->DisplayName(), "DB Trigger - [ BeforePost   ] : Audit( )");
    ASSERT_EQ(target->ProcParams()->Count(), 2);
    EXPECT_EQ(target->ProcParams()->Items(0)->Descrip(), "First");
    EXPECT_EQ(target->ProcParams()->Items(1)->Value(), "2");
    EXPECT_EQ(target->ProcParams()->Items(1)->DisplayName(), "( Result ) Param : Second");
    bool abort = false;
    // Only the source was given a handler, so a count of 1 after running the target proves that
    // Assign carried it over.
    EXPECT_TRUE(target->ExecuteProc(abort));
    EXPECT_EQ(calls, 1);

    TStringList other;
    EXPECT_THROW(target->Assign(&other), EAssignError);
    // Both are collection items, yet a parameter refuses a procedure: sharing a base class is not
    // enough.
    EXPECT_THROW(target->ProcParams()->Items(0)->Assign(source), EAssignError);
}

class TriggerTest : public DataTest {};

TEST_F(TriggerTest, FireTriggersRunsMatchingTriggersInOrderSkipsFailuresAndStopsAtAnAbort) {
    TVelmoDataSet dataSet(nullptr);
    std::vector<std::string> ran;
    // Returns the item so that a handler can be attached in the same statement, or left out as for
    // "no handler".
    auto add = [&](const char* name, bool trigger, TCallTriggerTiming timing) {
        TDbProcItem* item = dataSet.DBMethods()->Add();
        item->SetProcDescrip(name);
        item->SetBeATrigger(trigger);
        item->SetTriggerTime(timing);
        return item;
    };
    add("procedure", false, trgBeforeScroll)->OnExecuteProc = [&](TDbProcItem*, String, bool&) { ran.push_back("procedure"); };
    add("raises", true, trgBeforeScroll)->OnExecuteProc = [&](TDbProcItem* sender, String user, bool&) {
        // No access user was set on this dataset, so the handler is given "System".
        ran.push_back(sender->ProcDescrip() + " as " + user);
        // Thrown after the entry is recorded, so the log shows that the handler ran while the run
        // went on past its failure.
        throw std::runtime_error("handler failed");
    };
    add("no handler", true, trgBeforeScroll);
    add("after", true, trgAfterScroll)->OnExecuteProc = [&](TDbProcItem*, String, bool&) { ran.push_back("after"); };
    add("aborts", true, trgBeforeScroll)->OnExecuteProc = [&](TDbProcItem*, String, bool& abort) {
        ran.push_back("aborts");
        abort = true;
    };
    add("too late", true, trgBeforeScroll)->OnExecuteProc = [&](TDbProcItem*, String, bool&) { ran.push_back("too late"); };

    bool aborted = false;
    EXPECT_NO_THROW(dataSet.FireTriggers(trgBeforeScroll, aborted));
    EXPECT_TRUE(aborted);
    // Of the six items, "procedure" is no trigger, "no handler" leaves no entry, "after" has
    // another timing, and "too late" comes behind the abort.
    EXPECT_EQ(ran, (std::vector<std::string>{"raises as System", "aborts"}));

    ran.clear();
    aborted = true; // never set back to False
    // A flag that is already true on entry does not keep the matching trigger from running.
    dataSet.FireTriggers(trgAfterScroll, aborted);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(ran, std::vector<std::string>{"after"});

    bool result = false;
    // Items count from 0 in the order added: 1 is "raises" and 2 is "no handler". Called directly,
    // a raising handler is reported as False instead of an exception.
    TDbProcItem* raising = dataSet.DBMethods()->Items(1);
    EXPECT_FALSE(raising->ExecuteProc(result));
    EXPECT_TRUE(dataSet.DBMethods()->Items(2)->ExecuteProc(result)); // no handler counts as run
}

// A trigger's handler may free the dataset that runs it: the run ends there, as at an abort, and reads
// nothing of the freed dataset.
TEST_F(TriggerTest, AHandlerThatFreesTheDatasetEndsTheRun) {
    // On the heap and without an owner, because the handler below deletes it.
    auto* dataSet = new TVelmoDataSet(nullptr);
    std::vector<std::string> ran;
    auto add = [&](const char* name) {
        TDbProcItem* item = dataSet->DBMethods()->Add();
        item->SetProcDescrip(name);
        item->SetBeATrigger(true);
        item->SetTriggerTime(trgBeforeScroll);
        return item;
    };
    add("frees")->OnExecuteProc = [&](TDbProcItem*, String, bool&) {
        // Recorded before the delete, which also ends the item whose handler is running; nothing
        // captured is used after it.
        ran.push_back("frees");
        delete dataSet;
    };
    add("next")->OnExecuteProc = [&](TDbProcItem*, String, bool&) { ran.push_back("next"); };
    bool aborted = false;
    dataSet->FireTriggers(trgBeforeScroll, aborted);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(ran, std::vector<std::string>{"frees"});
}

} // namespace
} // namespace velmo::testing
