/*
 * Holds the methods stored with a dataset: each TDbProcItem carries a description, trigger
 * settings, a parameter collection and the handler that ExecuteProc runs. Both item classes keep a
 * display text built from their other fields, so whatever changes one of those fields has to end
 * in ComposeDisplayName. Assign makes an independent copy, parameters included.
 */
#include "data/dbmethods.h"

#include <array>

namespace velmo {

VELMO_DEFINE_CLASS(TDbProcParamItem, TCollectionItem) {
    c.Property("Descrip", &TDbProcParamItem::Descrip, &TDbProcParamItem::SetDescrip);
    c.Property("Value", &TDbProcParamItem::Value, &TDbProcParamItem::SetValue);
    c.Property("InOutType", &TDbProcParamItem::InOutType, &TDbProcParamItem::SetInOutType).Default(pmInput);
}

VELMO_DEFINE_CLASS(TDbProcParams, TOwnedCollection) {}

VELMO_DEFINE_CLASS(TDbProcItem, TCollectionItem) {
    c.Property("TriggerTime", &TDbProcItem::TriggerTime, &TDbProcItem::SetTriggerTime).Default(trgDisabled);
    c.Property("BeATrigger", &TDbProcItem::BeATrigger, &TDbProcItem::SetBeATrigger).Default(false);
    c.Property("ProcDescrip", &TDbProcItem::ProcDescrip, &TDbProcItem::SetProcDescrip);
    c.Property("ProcParams", &TDbProcItem::ProcParams);
    c.Event("OnExecuteProc", &TDbProcItem::OnExecuteProc);
}

VELMO_DEFINE_CLASS(TDbMethods, TOwnedCollection) {}

const String& TriggerTimingLabel(TCallTriggerTiming timing) {
    // Indexed by the numeric value of the timing, so the labels must stay in the order of the
    // enum: value 9 gives the BeforeScroll label. A value outside 0 to 10 makes at() throw
    // std::out_of_range.
    static const std::array<String, 11> labels{
        "[ *Disabled* ] : ", "[ BeforeInsert ] : ", "[ AfterInsert  ] : ", "[ BeforeEdit   ] : ",
        "[ AfterEdit    ] : ", "[ BeforeDelete ] : ", "[ AfterDelete  ] : ", "[ BeforePost   ] : ",
        "[ AfterPost    ] : ", "[ BeforeScroll ] : ", "[ AfterScroll  ] : ",
    };
    return labels.at(static_cast<std::size_t>(timing));
}

// --- TDbProcParamItem -----------------------------------------------------------------------------------

TDbProcParamItem::TDbProcParamItem(TCollection* collection) : TCollectionItem(collection) {
    // Set before the display text is composed, which reads it.
    inOutType_ = pmInput;
    ComposeDisplayName();
}

void TDbProcParamItem::SetDescrip(const String& value) {
    descrip_ = value;
    ComposeDisplayName();
}

void TDbProcParamItem::SetInOutType(TProcParamIOType value) {
    inOutType_ = value;
    ComposeDisplayName();
}

void TDbProcParamItem::ComposeDisplayName() {
    // Anything other than pmResult is shown as input. A new item reads "< Input > Param :
    // NewProcParam"; a result described as Total reads "( Result ) Param : Total".
    displayText_ = String(inOutType_ == pmResult ? "( Result ) " : "< Input > ") + "Param : " +
                   (descrip_.empty() ? String("NewProcParam") : descrip_);
}

void TDbProcParamItem::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TDbProcParamItem*>(source);
    if (!other) {
        // A null source or one of another class fails the cast and is left to the base class.
        TCollectionItem::Assign(source);
        return;
    }
    // The fields are copied directly instead of through the setters, so the text is composed once,
    // at the end.
    descrip_ = other->descrip_;
    value_ = other->value_;
    inOutType_ = other->inOutType_;
    ComposeDisplayName();
}

// --- TDbProcParams --------------------------------------------------------------------------------------

TDbProcParams::TDbProcParams(TPersistent* owner, const TClassInfo& itemClass)
    : TOwnedCollection(owner, itemClass), owner_(owner) {}

TDbProcParams::~TDbProcParams() { owner_ = nullptr; }

// --- TDbProcItem ----------------------------------------------------------------------------------------

TDbProcItem::TDbProcItem(TCollection* collection) : TCollectionItem(collection) {
    ComposeDisplayName();
    // The parameters name the dataset (the owner of the collection holding this item) as their owner.
    procParams_ = std::make_unique<TDbProcParams>(collection ? collection->GetOwner() : nullptr,
                                                  TDbProcParamItem::StaticClass());
}

TDbProcItem::~TDbProcItem() { procParams_.reset(); }

void TDbProcItem::SetTriggerTime(TCallTriggerTiming value) {
    triggerTime_ = value;
    ComposeDisplayName();
}

void TDbProcItem::SetBeATrigger(bool value) {
    beATrigger_ = value;
    ComposeDisplayName();
}

void TDbProcItem::SetProcDescrip(const String& value) {
    procDescrip_ = value;
    ComposeDisplayName();
}

void TDbProcItem::ComposeDisplayName() {
    // The timing shows only for triggers; a plain procedure keeps its TriggerTime unseen. A
    // BeforePost trigger described as Check reads "DB Trigger - [ BeforePost   ] : Check( )", and
    // an undescribed procedure "DB Procedure : NewProcedure( )".
    String prefix = beATrigger_ ? "DB Trigger - " + TriggerTimingLabel(triggerTime_) : String("DB Procedure : ");
    String name = !procDescrip_.empty() ? procDescrip_ + "( )"
                                        : String(beATrigger_ ? "NewTrigger( )" : "NewProcedure( )");
    displayText_ = prefix + name;
}

void TDbProcItem::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TDbProcItem*>(source);
    if (!other) {
        TCollectionItem::Assign(source);
        return;
    }
    procDescrip_ = other->procDescrip_;
    beATrigger_ = other->beATrigger_;
    triggerTime_ = other->triggerTime_;
    while (procParams_->Count() > 0) procParams_->Delete(0);
    // The old parameters are gone by now, so the result has exactly the source's count and order.
    // Each one is a new item of this collection, filled by TDbProcParamItem::Assign, and none is
    // shared.
    for (int i = 0; i < other->procParams_->Count(); ++i) procParams_->Add()->Assign(other->procParams_->Items(i));
    OnExecuteProc = other->OnExecuteProc;
    ComposeDisplayName();
}

bool TDbProcItem::ExecuteProc(bool& abortNextStep) {
    const String callUser = "System";
    // Having no handler counts as success and leaves abortNextStep as the caller set it.
    if (!OnExecuteProc) return true;
    try {
        OnExecuteProc(this, callUser, abortNextStep);
    } catch (...) {
        // False means only that the handler raised; the exception goes no further. A wish to abort
        // travels separately through abortNextStep, which keeps whatever the handler wrote before
        // raising.
        return false;
    }
    return true;
}

} // namespace velmo
