// Stored procedures and triggers: the collection a dataset carries in `DBMethods`.
//
// A stored method's behaviour is the application's handler on `OnExecuteProc`; the item only describes
// it: a procedure (with named parameters) or a trigger (with a timing). Display texts are derived from
// the item's values and kept up to date by the setters:
//   procedure  "DB Procedure : " + (ProcDescrip + "( )" or "NewProcedure( )")
//   trigger    "DB Trigger - " + timing label + (ProcDescrip + "( )" or "NewTrigger( )")
//   parameter  "( Result ) " or "< Input > ", then "Param : ", then Descrip or "NewProcParam"
#pragma once

#include <memory>

#include "platform/core/collection.h"
#include "platform/core/event.h"

namespace velmo {

VELMO_ENUM(TProcParamIOType, pmInput, pmResult);
VELMO_ENUM(TCallTriggerTiming, trgDisabled, trgBeforeInsert, trgAfterInsert, trgBeforeEdit, trgAfterEdit,
           trgBeforeDelete, trgAfterDelete, trgBeforePost, trgAfterPost, trgBeforeScroll, trgAfterScroll);

class TDbProcItem;
class TDbProcParamItem;

// Sender, CallUser, AbortNextStep (set it to ask that nothing more be run).
using TDbProcItemEvent = TEvent<TDbProcItem*, String, bool&>;

// The label a trigger's display text shows for its timing ("[ BeforePost   ] : ").
const String& TriggerTimingLabel(TCallTriggerTiming timing);

class TDbProcParamItem : public TCollectionItem {
    VELMO_CLASS(TDbProcParamItem, TCollectionItem)

public:
    explicit TDbProcParamItem(TCollection* collection);

    const String& Descrip() const { return descrip_; }
    void SetDescrip(const String& value);
    const String& Value() const { return value_; }
    void SetValue(const String& value) { value_ = value; }
    TProcParamIOType InOutType() const { return inOutType_; }
    void SetInOutType(TProcParamIOType value);

    void Assign(const TPersistent* source) override;
    String GetDisplayName() const override { return displayText_; }
    // Stores the text as the display text and does nothing else.
    void SetDisplayName(const String& value) override { displayText_ = value; }

private:
    void ComposeDisplayName();

    String displayText_;
    String descrip_;
    String value_;
    TProcParamIOType inOutType_ = pmInput;
};

class TDbProcParams : public TOwnedCollection {
    VELMO_CLASS(TDbProcParams, TOwnedCollection)

public:
    // `owner` (not owned) must outlive the list; a procedure item passes its collection's owner.
    TDbProcParams(TPersistent* owner, const TClassInfo& itemClass);
    ~TDbProcParams() override;

    TDbProcParamItem* Add() { return static_cast<TDbProcParamItem*>(TCollection::Add()); }
    TDbProcParamItem* Items(int index) const { return static_cast<TDbProcParamItem*>(TCollection::Items(index)); }

private:
    TPersistent* owner_;
};

class TDbProcItem : public TCollectionItem {
    VELMO_CLASS(TDbProcItem, TCollectionItem)

public:
    explicit TDbProcItem(TCollection* collection);
    ~TDbProcItem() override;

    TCallTriggerTiming TriggerTime() const { return triggerTime_; }
    void SetTriggerTime(TCallTriggerTiming value);
    bool BeATrigger() const { return beATrigger_; }
    void SetBeATrigger(bool value);
    const String& ProcDescrip() const { return procDescrip_; }
    void SetProcDescrip(const String& value);
    TDbProcParams* ProcParams() const { return procParams_.get(); }

    TDbProcItemEvent OnExecuteProc;

    // Copies another item's values, parameters and handler; other classes raise the assignment error.
    void Assign(const TPersistent* source) override;
    String GetDisplayName() const override { return displayText_; }
    void SetDisplayName(const String& value) override { displayText_ = value; }

    // Runs the handler once as the user "System" with the caller's abort flag. Answers false when the
    // handler raised (the error is dropped), true otherwise, also without a handler.
    bool ExecuteProc(bool& abortNextStep);

private:
    void ComposeDisplayName();

    String displayText_;
    String procDescrip_;
    bool beATrigger_ = false;
    TCallTriggerTiming triggerTime_ = trgDisabled;
    std::unique_ptr<TDbProcParams> procParams_;
};

class TDbMethods : public TOwnedCollection {
    VELMO_CLASS(TDbMethods, TOwnedCollection)

public:
    // `owner` is the dataset (not owned); it must outlive the collection.
    TDbMethods(TPersistent* owner, const TClassInfo& itemClass) : TOwnedCollection(owner, itemClass) {}

    TDbProcItem* Items(int index) const { return static_cast<TDbProcItem*>(TCollection::Items(index)); }
    TDbProcItem* Add() { return static_cast<TDbProcItem*>(TCollection::Add()); }
};

} // namespace velmo
