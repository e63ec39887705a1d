// TWarpField: typed access to one field of a dataset's current record.
//
// An accessor holds no value: each read asks the engine (FieldExists, then GetFieldValue), each write goes
// to the engine at once (IsOpen, GetState, FieldExists, then SetFieldValue). Reads answer a default when
// the accessor is detached or the engine does not report the field; writes are silently refused outside
// "Insert" and "Edit", on a closed engine, for an unknown field or a detached accessor. Engine failures and
// conversion errors of reads are raised to the caller.
//
// Text of a Unicode field travels as UTF-8 bytes: `AsString` reads and writes those bytes, `AsUniCodeStr`
// decodes and encodes them.
//
// Accessors are made and freed by their dataset (one per field, for one opening); application code must
// not keep one across a close.
#pragma once

#include <optional>

#include "platform/core/component.h"
#include "platform/core/variant.h"

namespace velmo {

class TVelmoDataSet;

class TWarpField : public TComponent {
    VELMO_CLASS(TWarpField, TComponent)

public:
    explicit TWarpField(TComponent* owner);

    TVelmoDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TVelmoDataSet* value) { dataSet_ = value; }
    const String& FieldName() const { return fieldName_; }
    void SetFieldName(const String& value) { fieldName_ = value; }

    // Defaults: "", False, 0, 0.0, a String variant "", and a wide string of one U+0000.
    String AsString() const;
    void SetAsString(const String& value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    Integer AsInteger() const;
    void SetAsInteger(Integer value);
    double AsFloat() const;
    void SetAsFloat(double value);
    Variant AsVariant() const;
    // An 8-bit string value is passed on as a wide string; other kinds unchanged.
    void SetAsVariant(const Variant& value);
    WideString AsUniCodeStr() const;
    void SetAsUniCodeStr(const WideString& value);

private:
    // The field's value when the accessor is attached and the engine reports the field, else nothing.
    std::optional<Variant> Read() const;
    // Writes when the engine is open, in "Insert" or "Edit", and knows the field.
    void Write(const Variant& value);

    TVelmoDataSet* dataSet_ = nullptr;
    String fieldName_;
};

} // namespace velmo
