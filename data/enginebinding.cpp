/*
 * Sends the engine calls down one path: Engine() yields the shared engine or raises, the engine
 * fills a local Variant and answers a status, and Check turns that status into the value or an
 * EEngineError. The VELMO_FORWARD macros stamp out this path by argument count, while AddField
 * spells it out. The five setters stop after the first step, having no status to check.
 * CoFileDataSet::Create supplies the engines and registers their class on first use.
 */
#include "data/enginebinding.h"

#include <mutex>

#include "platform/core/exception.h"

namespace velmo {

namespace {

// Gives the second argument of EEngineError: the five codes listed answer true, so a Conflict is
// raised as a refusal, and any other failed code answers false.
bool IsRefusal(TStatus::Code code) {
    using Code = TStatus::Code;
    return code == Code::Constraint || code == Code::Conflict || code == Code::InvalidArgument ||
           code == Code::InvalidState || code == Code::NotFound;
}

// Answers the operation's value, or raises the engine's message.
Variant Check(const TStatus& status, Variant&& result) {
    // The status is tested before the result is used, so whatever a failed operation left in it
    // never reaches the caller.
    if (!status.ok()) throw EEngineError(status.Message(), IsRefusal(status.code()));
    return std::move(result);
}

} // namespace

// An empty or released wrapper raises here instead of dereferencing null. The reference is mutable
// although the method is const, so a const wrapper can still change the engine it shares with its
// copies.
IFileDataSet& IFileDataSetPtr::Engine() const {
    if (!engine_) throw EEngineError("No record-file engine");
    return *engine_;
}

// The callback goes to the shared engine, not to this wrapper, so setting it through one copy
// applies to all of them.
void IFileDataSetPtr::SetOnRecordChange(TEngineCallback callback) const { Engine().SetOnRecordChange(std::move(callback)); }
void IFileDataSetPtr::SetOnCollectValues(TEngineCallback callback) const { Engine().SetOnCollectValues(std::move(callback)); }
void IFileDataSetPtr::SetOnStateChange(TEngineCallback callback) const { Engine().SetOnStateChange(std::move(callback)); }
void IFileDataSetPtr::SetOnPageReset(TEngineCallback callback) const { Engine().SetOnPageReset(std::move(callback)); }
void IFileDataSetPtr::SetDbMethods(TCollection* methods) const { Engine().SetDbMethods(methods); }

// Each operation forwards to the engine and checks its status.
#define VELMO_FORWARD0(Op)                                                                           \
    Variant IFileDataSetPtr::Op() const {                                                            \
        Variant result;                                                                              \
        TStatus status = Engine().Op(result);                                                        \
        return Check(status, std::move(result));                                                     \
    }
#define VELMO_FORWARD1(Op)                                                                           \
    Variant IFileDataSetPtr::Op(const Variant& a) const {                                            \
        Variant result;                                                                              \
        TStatus status = Engine().Op(a, result);                                                     \
        return Check(status, std::move(result));                                                     \
    }
#define VELMO_FORWARD2(Op)                                                                           \
    Variant IFileDataSetPtr::Op(const Variant& a, const Variant& b) const {                          \
        Variant result;                                                                              \
        TStatus status = Engine().Op(a, b, result);                                                  \
        return Check(status, std::move(result));                                                     \
    }

// Op names both the wrapper's member and the engine's method, so the two must match; the digit
// counts the inputs. VELMO_FORWARD1(GoToRecord) defines GoToRecord(a), which calls
// Engine().GoToRecord(a, result).
VELMO_FORWARD0(Open)
VELMO_FORWARD0(Close)
VELMO_FORWARD0(GetAccessUser)
VELMO_FORWARD1(SetAccessUser)
VELMO_FORWARD1(SetAccessFile)
VELMO_FORWARD0(IsFirstRecord)
VELMO_FORWARD0(IsLastRecord)
VELMO_FORWARD0(GetRecordCount)
VELMO_FORWARD0(GetFieldCount)
VELMO_FORWARD0(First)
VELMO_FORWARD0(Prior)
VELMO_FORWARD0(Next)
VELMO_FORWARD0(Last)
VELMO_FORWARD0(Insert)
VELMO_FORWARD0(Edit)
VELMO_FORWARD0(Delete)
VELMO_FORWARD0(Post)
VELMO_FORWARD0(GetState)
VELMO_FORWARD1(GetFieldName)
VELMO_FORWARD1(GetFieldValue)
VELMO_FORWARD2(SetFieldValue)
VELMO_FORWARD0(IsOpen)
VELMO_FORWARD0(GetMoveFollowUpCount)
VELMO_FORWARD0(IsSingleRecordMode)
VELMO_FORWARD0(GetFilterActive)
VELMO_FORWARD1(SetFilterActive)
VELMO_FORWARD1(IsKeyField)
VELMO_FORWARD0(Cancel)
VELMO_FORWARD0(GetRecordNo)
VELMO_FORWARD1(RefreshRecord)
VELMO_FORWARD0(StepNext)
VELMO_FORWARD0(StepPrior)
VELMO_FORWARD1(GoToRecord)
VELMO_FORWARD0(ClearFilter)
VELMO_FORWARD1(GetFieldSize)
VELMO_FORWARD1(SaveSchema)
VELMO_FORWARD1(AddFilterLine)
VELMO_FORWARD1(LoadSchema)
VELMO_FORWARD1(FieldExists)
VELMO_FORWARD1(SetStartupOptionA)
VELMO_FORWARD1(SetStartupOptionB)
VELMO_FORWARD0(MoveFollowUp)
VELMO_FORWARD0(GetDataReadOnly)
VELMO_FORWARD1(SetDataReadOnly)
VELMO_FORWARD0(IsRecordChanged)
VELMO_FORWARD0(GetSourceRecordNo)
VELMO_FORWARD1(SetSchemaFileName)
VELMO_FORWARD0(GetOrderByDesc)
VELMO_FORWARD1(SetOrderByDesc)
VELMO_FORWARD1(IsNotNullField)
VELMO_FORWARD0(ResumeInsert)
VELMO_FORWARD1(IsUnicodeField)
VELMO_FORWARD1(GetFieldValueW)
VELMO_FORWARD2(SetFieldValueW)

#undef VELMO_FORWARD0
#undef VELMO_FORWARD1
#undef VELMO_FORWARD2

Variant IFileDataSetPtr::AddField(const Variant& name, const Variant& size, const Variant& isKey,
                                  const Variant& allowNull, const Variant& isUnicode, const Variant& flag,
                                  IFileDataSet* link, const Variant& text1, const Variant& text2,
                                  const Variant& text3) const {
    // Written out because `link` is a plain engine pointer, which the Variant-only macros cannot
    // take. It is passed on without sharing ownership.
    Variant result;
    TStatus status =
        Engine().AddField(name, size, isKey, allowNull, isUnicode, flag, link, text1, text2, text3, result);
    return Check(status, std::move(result));
}

IFileDataSetPtr CoFileDataSet::Create() {
    // The engine registers its class once per process, like an installed in-process server; a test
    // that unregisters it afterwards sees the creation error.
    static std::once_flag registered;
    // Threads arriving together wait for the first registration to finish. If it throws, the flag
    // stays unset and the next Create tries again.
    std::call_once(registered, RegisterFileDataSetClass);
    return IFileDataSetPtr(CreateInstance<IFileDataSet>(CLSID_FileDataSet));
}

} // namespace velmo
