/*
 * Gives typed access to one dataset field by funnelling the getters through Read and the setters
 * through Write. Read answers nothing when there is no field to read, and each getter then
 * supplies its own default. Write tests its conditions in turn and returns quietly at the first
 * that fails.
 */
#include "data/warpfield.h"

#include "data/dataset.h"
#include "data/recordstate.h"
#include "platform/core/ansi.h"

namespace velmo {

VELMO_DEFINE_CLASS(TWarpField, TComponent) {
    c.Property("AsString", &TWarpField::AsString, &TWarpField::SetAsString);
    c.Property("AsBoolean", &TWarpField::AsBoolean, &TWarpField::SetAsBoolean);
    c.Property("AsInteger", &TWarpField::AsInteger, &TWarpField::SetAsInteger);
    c.Property("AsFloat", &TWarpField::AsFloat, &TWarpField::SetAsFloat);
    c.Property("AsUniCodeStr", &TWarpField::AsUniCodeStr, &TWarpField::SetAsUniCodeStr);
    c.Property("AsVariant", &TWarpField::AsVariant, &TWarpField::SetAsVariant);
}

TWarpField::TWarpField(TComponent* owner) : TComponent(owner) {
    dataSet_ = nullptr;
    fieldName_.clear();
}

std::optional<Variant> TWarpField::Read() const {
    if (!dataSet_ || fieldName_.empty()) return std::nullopt;
    const IFileDataSetPtr& engine = dataSet_->Engine();
    if (!(engine.FieldExists(Variant(fieldName_)) == true)) return std::nullopt;
    return engine.GetFieldValue(Variant(fieldName_));
}

void TWarpField::Write(const Variant& value) {
    // Unlike Read, this also tests for a missing engine, so a write returns where a read would
    // raise EEngineError.
    if (!dataSet_ || fieldName_.empty() || !dataSet_->Engine()) return;
    const IFileDataSetPtr& engine = dataSet_->Engine();
    if (!(engine.IsOpen() == true)) return;
    // In "Edit" the first comparison is true and the second false, so the write goes on; in
    // "Browse" both are true and it returns.
    if (engine.GetState().ToString() != kStateInsert && engine.GetState().ToString() != kStateEdit) return;
    if (!(engine.FieldExists(Variant(fieldName_)) == true)) return;
    engine.SetFieldValue(Variant(fieldName_), value);
}

String TWarpField::AsString() const {
    auto v = Read();
    return v ? v->ToString() : String();
}
void TWarpField::SetAsString(const String& value) { Write(Variant(value)); }

bool TWarpField::AsBoolean() const {
    auto v = Read();
    return v ? v->ToBoolean() : false;
}
void TWarpField::SetAsBoolean(bool value) { Write(Variant(value)); }

Integer TWarpField::AsInteger() const {
    auto v = Read();
    return v ? v->ToInteger() : 0;
}
void TWarpField::SetAsInteger(Integer value) { Write(Variant(value)); }

double TWarpField::AsFloat() const {
    auto v = Read();
    return v ? v->ToDouble() : 0.0;
}
void TWarpField::SetAsFloat(double value) { Write(Variant(value)); }

Variant TWarpField::AsVariant() const {
    auto v = Read();
    return v ? *v : Variant(String());
}
void TWarpField::SetAsVariant(const Variant& value) {
    Write(value.Type() == TVarType::String ? Variant(value.ToWideString()) : value);
}

WideString TWarpField::AsUniCodeStr() const {
    auto v = Read();
    // The default has length 1, so a caller testing for an empty string does not recognise a
    // detached accessor or an unknown field by it.
    return v ? Utf8ToWide(v->ToString()) : WideString(1, u'\0');
}
void TWarpField::SetAsUniCodeStr(const WideString& value) { Write(Variant(WideToUtf8(value))); }

} // namespace velmo
