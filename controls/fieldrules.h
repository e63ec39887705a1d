// The refresh and collect steps the editable field controls share, for ANSI and Unicode text alike.
//
// ANSI controls exchange String values through GetFieldValue/SetFieldValue, the Unicode edit WideString
// values through GetFieldValueW/SetFieldValueW; TTextKind picks the pair.
#pragma once

#include <functional>

#include "controls/fieldlink.h"
#include "controls/valueevents.h"
#include "platform/core/ansi.h"

namespace velmo {

template <class S>
struct TTextKind;

template <>
struct TTextKind<String> {
    using Events = TValueEvents;
    static String Get(const IFileDataSetPtr& engine, const String& field) {
        return engine.GetFieldValue(Variant(field)).ToString();
    }
    static void Set(const IFileDataSetPtr& engine, const String& field, const String& value) {
        engine.SetFieldValue(Variant(field), Variant(value));
    }
};

template <>
struct TTextKind<WideString> {
    using Events = TValueEventsW;
    static WideString Get(const IFileDataSetPtr& engine, const String& field) {
        return engine.GetFieldValueW(Variant(field)).ToWideString();
    }
    static void Set(const IFileDataSetPtr& engine, const String& field, const WideString& value) {
        engine.SetFieldValueW(Variant(field), Variant(value));
    }
};

// Shows the field's value in a control: OnBeforeGetData, `show`, OnAfterGetData.
template <class S>
void ShowFieldValue(TComponent& control, const TFieldLink& link, const typename TTextKind<S>::Events& events,
                    const std::function<void(const S&)>& show) {
    const S value = TTextKind<S>::Get(link.Engine(), link.DataField());
    events.OnBeforeGetData(&control, value);
    show(value);
    events.OnAfterGetData(&control, value);
}

// A control's part of a dataset's collect before a post. Insert pass: a filled control writes its text
// (a blank text or field name writes nothing). Edit pass: a control of a non-key field writes its text,
// blank included. OnBeforeSetData may change what is written; the control's own text stays.
template <class S>
void CollectFieldValue(TComponent& control, const TFieldLink& link,
                       const typename TTextKind<S>::Events& events, TCollectPass pass, const S& text) {
    if (!link.Linked()) return;
    const IFileDataSetPtr& engine = link.Engine();
    S oldValue;
    if (pass == TCollectPass::Insert) {
        if (Trim(text).empty()) return;
    } else {
        if (!(engine.IsKeyField(Variant(link.DataField())) == false)) return;
        oldValue = TTextKind<S>::Get(engine, link.DataField());
    }
    S newValue = text;
    events.OnBeforeSetData(&control, oldValue, newValue);
    TTextKind<S>::Set(engine, link.DataField(), newValue);
    events.OnAfterSetData(&control, newValue);
}

inline bool EngineOpen(const TFieldLink& link) { return link.Engine().IsOpen() == true; }
// The record count says whether there is a record to show. A closed file has none; the engine refuses to
// count them then, and a dataset that closes refreshes its controls right after the close.
inline bool HasRecords(const TFieldLink& link) {
    return EngineOpen(link) && link.DataSet()->GetRecordCount() >= 1;
}
inline bool InInsert(const TFieldLink& link) { return link.Engine().GetState().ToString() == "Insert"; }

} // namespace velmo
