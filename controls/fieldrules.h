// The refresh and collect steps the editable field controls share, for ANSI and Unicode text alike.
//
// ANSI controls exchange String values through GetFieldValue/SetFieldValue, the Unicode edit WideString
// values through GetFieldValueW/SetFieldValueW; TTextKind picks the pair (TFieldText) and the events.
#pragma once

#include <functional>

#include "controls/fieldlink.h"
#include "controls/valueevents.h"
#include "data/collectrule.h"
#include "platform/core/ansi.h"

namespace velmo {

template <class S>
struct TTextKind;

template <>
struct TTextKind<String> : TFieldText<String> {
    using Events = TValueEvents;
};

template <>
struct TTextKind<WideString> : TFieldText<WideString> {
    using Events = TValueEventsW;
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

// A control's part of a dataset's collect before a post, by the collect rule (data/collectrule.h), in the
// Edit pass only when its text differs from what a refresh last showed in it (TFieldLink::NoteShown). A
// control that writes raises OnBeforeSetData (OldValue: the field's value in the Edit pass, empty for the
// new record of an insert), writes what the handler left in NewValue and raises OnAfterSetData; its own
// text stays. A blank control that clears a value a refused post left raises them too: every write of a
// control's text goes through its handlers, so they see the record as it will be stored.
template <class S>
void CollectFieldValue(TComponent& control, const TFieldLink& link,
                       const typename TTextKind<S>::Events& events, TCollectPass pass, const S& text) {
    if (!link.Linked()) return;
    const IFileDataSetPtr& engine = link.Engine();
    if (!CollectWrites(engine, link.DataField(), pass, text)) return;
    // An edit stores what the user changed: a control still showing the record's value writes nothing.
    if (pass == TCollectPass::Edit && link.StillShown(text)) return;
    const S oldValue = pass == TCollectPass::Edit ? TTextKind<S>::Get(engine, link.DataField()) : S();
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
inline bool InInsert(const TFieldLink& link) { return link.Engine().GetState().ToString() == kStateInsert; }

} // namespace velmo
