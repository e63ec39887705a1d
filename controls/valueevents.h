// The value events of the single-field controls, raised around every exchange of a value with the
// record: Get when the data source shows a record's value in the control, Set when the dataset writes the
// control's text into the record before a post. `Sender` is the control concerned.
#pragma once

#include "platform/core/component.h"
#include "platform/core/event.h"

namespace velmo {

// OldValue: the field's value before (empty for a new record); NewValue arrives holding the control's
// text, and whatever the handler leaves in it is written.
using TEditBeforeSetDataEvent = TEvent<TComponent*, String, String&>;
using TEditAfterSetDataEvent = TEvent<TComponent*, String>;
using TEditBeforeGetDataEvent = TEvent<TComponent*, String>;
using TEditAfterGetDataEvent = TEvent<TComponent*, String>;

using TEditWBeforeSetDataEvent = TEvent<TComponent*, WideString, WideString&>;
using TEditWAfterSetDataEvent = TEvent<TComponent*, WideString>;
using TEditWBeforeGetDataEvent = TEvent<TComponent*, WideString>;
using TEditWAfterGetDataEvent = TEvent<TComponent*, WideString>;

// The four events of an ANSI control, and of the Unicode edit.
struct TValueEvents {
    TEditBeforeSetDataEvent OnBeforeSetData;
    TEditAfterSetDataEvent OnAfterSetData;
    TEditBeforeGetDataEvent OnBeforeGetData;
    TEditAfterGetDataEvent OnAfterGetData;
};

struct TValueEventsW {
    TEditWBeforeSetDataEvent OnBeforeSetData;
    TEditWAfterSetDataEvent OnAfterSetData;
    TEditWBeforeGetDataEvent OnBeforeGetData;
    TEditWAfterGetDataEvent OnAfterGetData;
};

} // namespace velmo
