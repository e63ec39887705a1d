// The binding to the record-file engine: the creator of engine objects and the interface wrapper.
//
// `CoFileDataSet::Create()` makes a new engine object through the component runtime (the engine's class
// id, asked for IFileDataSet) and answers an IFileDataSetPtr. The wrapper has every engine operation
// under its own name, answers the operation's Variant, and raises EEngineError carrying the engine's
// message when the engine reports a failed status. The five registrations report nothing and raise
// nothing.
//
// The wrapper shares the engine object: copies point at the same engine, which lives while any copy
// does. An empty wrapper (default-constructed) is "no engine"; calling an operation on it raises
// EEngineError.
#pragma once

#include <memory>

#include "engine/filedataset.h"
#include "platform/core/variant.h"

namespace velmo {

class IFileDataSetPtr {
public:
    IFileDataSetPtr() = default;
    explicit IFileDataSetPtr(std::shared_ptr<IFileDataSet> engine) : engine_(std::move(engine)) {}

    explicit operator bool() const { return static_cast<bool>(engine_); }
    IFileDataSet* get() const { return engine_.get(); }
    void Release() { engine_.reset(); }

    void SetOnRecordChange(TEngineCallback callback) const;
    void SetOnCollectValues(TEngineCallback callback) const;
    void SetOnStateChange(TEngineCallback callback) const;
    void SetOnPageReset(TEngineCallback callback) const;
    void SetDbMethods(TCollection* methods) const;

    Variant Open() const;
    Variant Close() const;
    Variant GetAccessUser() const;
    Variant SetAccessUser(const Variant& user) const;
    Variant SetAccessFile(const Variant& path) const;
    Variant AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                     const Variant& isUnicode, const Variant& flag, IFileDataSet* link, const Variant& text1,
                     const Variant& text2, const Variant& text3) const;
    Variant IsFirstRecord() const;
    Variant IsLastRecord() const;
    Variant GetRecordCount() const;
    Variant GetFieldCount() const;
    Variant First() const;
    Variant Prior() const;
    Variant Next() const;
    Variant Last() const;
    Variant Insert() const;
    Variant Edit() const;
    Variant Delete() const;
    Variant Post() const;
    Variant GetState() const;
    Variant GetFieldName(const Variant& index) const;
    Variant GetFieldValue(const Variant& name) const;
    Variant SetFieldValue(const Variant& name, const Variant& value) const;
    Variant IsOpen() const;
    Variant GetMoveFollowUpCount() const;
    Variant IsSingleRecordMode() const;
    Variant GetFilterActive() const;
    Variant SetFilterActive(const Variant& active) const;
    Variant IsKeyField(const Variant& name) const;
    Variant Cancel() const;
    Variant GetRecordNo() const;
    Variant RefreshRecord(const Variant& recordNo) const;
    Variant StepNext() const;
    Variant StepPrior() const;
    Variant GoToRecord(const Variant& recordNo) const;
    Variant ClearFilter() const;
    Variant GetFieldSize(const Variant& name) const;
    Variant SaveSchema(const Variant& path) const;
    Variant AddFilterLine(const Variant& line) const;
    Variant LoadSchema(const Variant& path) const;
    Variant FieldExists(const Variant& name) const;
    Variant SetStartupOptionA(const Variant& value) const;
    Variant SetStartupOptionB(const Variant& value) const;
    Variant MoveFollowUp() const;
    Variant GetDataReadOnly() const;
    Variant SetDataReadOnly(const Variant& value) const;
    Variant IsRecordChanged() const;
    Variant GetSourceRecordNo() const;
    Variant SetSchemaFileName(const Variant& path) const;
    Variant GetOrderByDesc() const;
    Variant SetOrderByDesc(const Variant& value) const;
    Variant IsNotNullField(const Variant& name) const;
    Variant ResumeInsert() const;
    Variant IsUnicodeField(const Variant& name) const;
    Variant GetFieldValueW(const Variant& name) const;
    Variant SetFieldValueW(const Variant& name, const Variant& value) const;

private:
    IFileDataSet& Engine() const;
    std::shared_ptr<IFileDataSet> engine_;
};

struct CoFileDataSet {
    // A new engine object. Raises ERuntimeError when the engine's class is not registered, cannot be
    // created, or does not offer IFileDataSet; the calling thread must have initialised the runtime.
    static IFileDataSetPtr Create();
};

} // namespace velmo
