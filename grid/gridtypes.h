// Types the record grid's columns, cells and control share: the column enumerations and the event types.
//
// Every event's dbState argument is the engine's record state string at the moment of the call
// ("Browse", "Insert", "Edit" ...).
#pragma once

#include "platform/core/classinfo.h"
#include "platform/core/event.h"
#include "platform/core/types.h"

namespace velmo {

class TColumnItem;
class TGridCell;
class TGridCellW;
class TCanvas;
class TObject;

using TVelmoDbControlFieldStr = String;

// The questions before a row of a record being inserted or edited is left: by a key or the record bar
// (a cell's kind picks the text), and by a click (the same text for both kinds).
constexpr char kSaveQuestion[] = "Data is modified, Save this record ??";
constexpr char kSaveQuestionW[] = "Data is modified , save this record ??";
constexpr char kClickSaveQuestion[] = "Data is modified , Save this record ??";

// How a data cell places its text.
VELMO_ENUM(TColumnAlignType, CA_Left, CA_Center, CA_Right);
// How a title cell places the column's title.
VELMO_ENUM(TTitleAlignType, TA_Left, TA_Center, TA_Right);
// The in-place editor a cell of the column opens when it is entered.
VELMO_ENUM(TColumnEditStyle, CES_None, CES_PickList, CES_Ellipsis, CES_CheckBox, CES_Memo);

// Raised by ANSI cells: the ellipsis button, a pick-list choice, a value taken (CellGetValue).
using TCellBtnPressedEvent = TEvent<String, TColumnItem*, TGridCell*>;
// The same roles for Unicode cells.
using TCellWBtnPressedEvent = TEvent<String, TColumnItem*, TGridCellW*>;
// Fills an empty pick-list box in place of the column's PickList.
using TCellPickListInitEvent = TEvent<TColumnItem*>;

// Raised while a data cell paints (record flash): the handler sets IsRefreshRec and may hand back
// CompareData for the row's first cell.
using TGridCheckRecFlashEvent = TEvent<int, bool&, String&>;
// Paints a flash-marked first cell: ChkIsTrue (the handler's earlier answer), the CompareData it gave,
// the cell's canvas.
using TGridDoRecordFlashEvent = TEvent<bool, String, TCanvas*&>;
// A top-level item of the grid's popup menu was chosen: Sender the item, its caption.
using TGridPopUpMenuClickEvent = TEvent<TObject*, String>;

} // namespace velmo
