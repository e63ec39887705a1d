// Ownership, names, notices and destruction of components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/stringlist.h"

namespace velmo {
namespace {

// Records every notice it hears and, like a data-aware control, drops its link to a component that is
// removed.
class TWatcher : public TComponent {
public:
    TWatcher(TComponent* owner, std::vector<std::string>* log, const char* name = "") : TComponent(owner), log_(log) {
        SetName(name);
    }
    ~TWatcher() override {
        BeginDestroy();
        if (log_) log_->push_back("free " + Name());
    }
    void Notification(TComponent* component, TOperation operation) override {
        if (log_ && component != this)
            log_->push_back(Name() + (operation == opInsert ? " insert " : " remove ") + component->Name());
        if (operation == opRemove && component == link) link = nullptr;
        TComponent::Notification(component, operation);
    }
    // Reads the linked component, as a control reads its data source during a dispatch.
    std::string LinkName() const { return link ? link->Name() : "(none)"; }

    TComponent* link = nullptr;

private:
    std::vector<std::string>* log_;
};

TEST(ComponentOwnership, OwnerFreesItsComponentsLastFirstAndTheRestHearEachRemoval) {
    std::vector<std::string> log;
    auto* form = new TWatcher(nullptr, &log, "Form");
    auto* a = new TWatcher(form, &log, "A");
    auto* b = new TWatcher(form, &log, "B");
    new TWatcher(form, &log, "C");
    a->link = b;
    log.clear();

    delete form;

    const std::vector<std::string> expected{
        "free Form",                          // the form's own destructor body runs first
        "A remove C", "B remove C", "free C", // then C goes first; A and B hear it
        "A remove B", "free B",               // A hears B leave and drops its link
        "free A"};
    // The form's own override is gone by then; its removal notices come from the base.
    std::vector<std::string> withoutForm;
    for (const auto& line : log)
        if (line.rfind("Form ", 0) != 0) withoutForm.push_back(line);
    EXPECT_EQ(withoutForm, expected);
}

TEST(ComponentOwnership, InsertNoticeReachesEveryComponentOfTheOwnerIncludingTheNewOne) {
    std::vector<std::string> log;
    TWatcher form(nullptr, &log, "Form");
    auto* a = new TWatcher(&form, &log, "A");
    log.clear();

    auto* b = new TWatcher(nullptr, &log);
    b->SetName("B");
    form.InsertComponent(b);

    EXPECT_EQ(log, (std::vector<std::string>{"Form insert B", "A insert B"}));
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.Components(0), a);
    EXPECT_EQ(form.Components(1), b);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_THROW(form.Components(2), EListError);
}

TEST(ComponentOwnership, DeletingOneComponentRemovesItFromItsOwnerAndTellsTheOthers) {
    std::vector<std::string> log;
    TWatcher form(nullptr, &log, "Form");
    auto* a = new TWatcher(&form, &log, "A");
    auto* b = new TWatcher(&form, &log, "B");
    a->link = b;
    log.clear();

    delete b;

    EXPECT_EQ(a->LinkName(), "(none)");
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.FindComponent("B"), nullptr);
}

TEST(ComponentOwnership, MovingToAnotherOwnerSendsRemoveThenInsert) {
    std::vector<std::string> log;
    TWatcher first(nullptr, &log, "First");
    TWatcher second(nullptr, &log, "Second");
    auto* a = new TWatcher(&first, &log, "A");
    log.clear();

    second.InsertComponent(a);

    EXPECT_EQ(log, (std::vector<std::string>{"First remove A", "Second insert A"}));
    EXPECT_EQ(a->Owner(), &second);
    EXPECT_EQ(first.ComponentCount(), 0);
}

TEST(ComponentFreeNotification, PartnersOnOtherOwnersHearDestructionEitherWay) {
    std::vector<std::string> log;
    TWatcher form1(nullptr, &log, "Form1");
    TWatcher form2(nullptr, &log, "Form2");
    auto* control = new TWatcher(&form1, &log, "Control");
    auto* source = new TWatcher(&form2, &log, "Source");
    control->link = source;
    control->FreeNotification(source);

    delete source;
    EXPECT_EQ(control->LinkName(), "(none)");

    // The other direction: the watcher dies first; the watched one must not reach it later.
    auto* source2 = new TWatcher(&form2, &log, "Source2");
    auto* control2 = new TWatcher(&form1, &log, "Control2");
    control2->FreeNotification(source2);
    delete control2;
    log.clear();
    delete source2; // ASan: no access to control2
    EXPECT_EQ(log, (std::vector<std::string>{"Form2 remove Source2", "free Source2"}));
}

TEST(ComponentFreeNotification, ComponentPtrReadsNullOnceItsComponentIsDestroyed) {
    auto* owner = new TComponent(nullptr);
    auto* c = new TComponent(owner);
    TComponentPtr<TComponent> watched(c);
    EXPECT_EQ(watched.get(), c);

    delete owner;

    EXPECT_EQ(watched.get(), nullptr);
    EXPECT_FALSE(watched);
}

// A component that frees another one when it hears of an insertion: the notice walk must survive it.
class TFreesOnInsert : public TComponent {
public:
    using TComponent::TComponent;
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opInsert && victim) {
            TComponent* v = victim;
            victim = nullptr;
            delete v;
        }
    }
    TComponent* victim = nullptr;
};

TEST(ComponentNotification, AComponentFreedDuringTheWalkIsNotReachedAgain) {
    TComponent form(nullptr);
    auto* killer = new TFreesOnInsert(&form);
    std::vector<std::string> log;
    killer->victim = new TWatcher(&form, &log, "Victim");

    new TComponent(&form);

    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(log, std::vector<std::string>{"free Victim"});
}

TEST(ComponentNames, NamesAreIdentifiersUniqueWithinTheOwnerInAnyLetterCase) {
    TComponent form(nullptr);
    auto* a = new TComponent(&form);
    a->SetName("VelmoDataSet1");
    auto* b = new TComponent(&form);

    struct Case {
        const char* name;
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        {"Button_2", nullptr},
        {"_hidden", nullptr},
        {"", nullptr},
        {"1Button", "'1Button' is not a valid component name"},
        {"Two words", "'Two words' is not a valid component name"},
        {"Grid-1", "'Grid-1' is not a valid component name"},
        {"學號", "'學號' is not a valid component name"},
        {"velmodataset1", "A component named velmodataset1 already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String before = b->Name();
        if (!c.error) {
            EXPECT_NO_THROW(b->SetName(c.name));
            EXPECT_EQ(b->Name(), c.name);
        } else {
            try {
                b->SetName(c.name);
                ADD_FAILURE() << "accepted";
            } catch (const EComponentError& e) {
                EXPECT_EQ(e.Message(), c.error);
                EXPECT_EQ(b->Name(), before);
            }
        }
    }
    EXPECT_EQ(form.FindComponent("VELMODATASET1"), a);
    EXPECT_NO_THROW(a->SetName("VelmoDataSet1")); // its own name again

    // Inserting a component whose name is taken is refused before anything changes.
    auto* stray = new TComponent(nullptr);
    stray->SetName("VELMODATASET1");
    EXPECT_THROW(form.InsertComponent(stray), EComponentError);
    EXPECT_EQ(stray->Owner(), nullptr);
    delete stray;
}

TEST(ComponentState, DesigningPassesToInsertedComponentsAndDestroyingIsVisibleToTheirDestructors) {
    TComponent form(nullptr);
    form.SetDesigning(true);
    auto* a = new TComponent(&form);
    EXPECT_TRUE(a->IsDesigning());

    form.BeginLoading();
    EXPECT_TRUE(form.IsLoading());
    EXPECT_TRUE(form.ComponentState().Contains(csReading));
    form.EndReading();
    form.Loaded();
    EXPECT_FALSE(form.IsLoading());
    EXPECT_TRUE(form.ComponentState().Empty() == false); // still designing

    struct TProbe : TComponent {
        TProbe(TComponent* owner, bool* sawDestroying) : TComponent(owner), saw(sawDestroying) {}
        ~TProbe() override { *saw = IsDestroying(); }
        bool* saw;
    };
    bool sawDestroying = false;
    {
        TComponent owner(nullptr);
        new TProbe(&owner, &sawDestroying);
    }
    EXPECT_TRUE(sawDestroying);
}

TEST(PersistentAssign, UnrelatedClassesRaiseTheAssignmentErrorNamingBoth) {
    TComponent component(nullptr);
    TStringList list;
    try {
        component.Assign(&list);
        ADD_FAILURE() << "accepted";
    } catch (const EAssignError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TStringList to a TComponent");
    }
    try {
        list.Assign(nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const EAssignError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a nil to a TStringList");
    }
    EXPECT_THROW(list.Assign(&component), EConvertError);
}

} // namespace
} // namespace velmo

namespace velmo {
namespace {

// Raises when it hears of any insertion, as a dataset whose deferred open fails does.
class TRaisesOnInsert : public TComponent {
public:
    using TComponent::TComponent;
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opInsert && component != this && armed) throw EComponentError("open failed");
    }
    bool armed = false;
};

TEST(ComponentOwnership, AComponentWhoseInsertNoticeRaisesLeavesItsOwnerAgain) {
    std::vector<std::string> log;
    TWatcher form(nullptr, &log, "Form");
    auto* raiser = new TRaisesOnInsert(&form);
    auto* watcher = new TWatcher(&form, &log, "Watcher");
    raiser->armed = true;

    EXPECT_THROW(new TComponent(&form), EComponentError);

    EXPECT_EQ(form.ComponentCount(), 2); // the half-made component is not in the list
    EXPECT_EQ(form.Components(1), watcher);
    raiser->armed = false;
    // Freeing the form walks its list and sends notices: nothing may reach the half-made component.
}

} // namespace
} // namespace velmo
