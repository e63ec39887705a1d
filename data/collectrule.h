// The collect rule: which texts a data-aware control (a field control, a grid's edit row) writes into the
// record when the dataset collects the controls' values before a post. Every kind of control follows it,
// ANSI and Unicode text alike; each adds only its own events or skips around it.
//
// In "Insert" the collect makes two passes:
//   ClearBlanks  a blank text clears its field when the record buffer holds a value for it. A refused
//                post keeps the buffer with every value the collect wrote; at the next post what the
//                controls show is what is stored. On a fresh record the buffer holds nothing, so a blank
//                control writes nothing.
//   Insert       a text that is not blank is written.
// A field no control shows keeps whatever code set in it.
// In "Edit", the Edit pass: every field that is not a key field is written, a blank text included; a
// key field never. What a control writes is what the user changed in it: a grid its modified cells, a
// field control a text that differs from what it last showed of the record; so a control left alone
// never overwrites what was typed into another one showing the same field.
// Every pass: a blank field name writes nothing. "Blank" means empty once surrounding blanks and control
// characters are removed.
#pragma once

#include "data/dispatch.h"
#include "data/enginebinding.h"
#include "platform/core/ansi.h"

namespace velmo {

// A field's value as text of kind S: String through GetFieldValue/SetFieldValue, WideString through
// GetFieldValueW/SetFieldValueW. Engine failures raise EEngineError.
template <class S>
struct TFieldText;

template <>
struct TFieldText<String> {
    static String Get(const IFileDataSetPtr& engine, const String& field) {
        return engine.GetFieldValue(Variant(field)).ToString();
    }
    static void Set(const IFileDataSetPtr& engine, const String& field, const String& value) {
        engine.SetFieldValue(Variant(field), Variant(value));
    }
};

template <>
struct TFieldText<WideString> {
    static WideString Get(const IFileDataSetPtr& engine, const String& field) {
        return engine.GetFieldValueW(Variant(field)).ToWideString();
    }
    static void Set(const IFileDataSetPtr& engine, const String& field, const WideString& value) {
        engine.SetFieldValueW(Variant(field), Variant(value));
    }
};

// True when `text`, shown for `field`, is written in `pass`. Asks the engine only what the rule needs: the
// buffer's value in ClearBlanks, IsKeyField in the Edit pass.
template <class S>
bool CollectWrites(const IFileDataSetPtr& engine, const String& field, TCollectPass pass, const S& text) {
    if (Trim(field).empty()) return false;
    switch (pass) {
    case TCollectPass::ClearBlanks: return Trim(text).empty() && !TFieldText<S>::Get(engine, field).empty();
    case TCollectPass::Insert: return !Trim(text).empty();
    case TCollectPass::Edit: return engine.IsKeyField(Variant(field)) == false;
    }
    return false;
}

} // namespace velmo
