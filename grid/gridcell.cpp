/*
 * Carries a grid cell's value from the engine to the screen and, through borrowed editors, back
 * again. Entering a cell runs BeginEnter, which makes it current and moves the engine to its
 * record, then lays the editor for the column's EditStyle over it. CommitEditorText, which acts
 * only on a modified cell, copies the editor's text into text_ and raises the value event;
 * CollectInto and WriteToEngine pass text_ on to the engine. One template serves both kinds of
 * text and picks its calls at compile time. Engine calls and events may free the cell, so several
 * methods test an alive token before going on.
 */
#include "grid/gridcell.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "grid/columns.h"
#include "grid/dbgrid.h"
#include "platform/core/ansi.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/widectrls.h"

namespace velmo {

namespace {

// The texts that check a check-box cell, compared exactly.
constexpr std::array<const char*, 7> kTrueTexts{"Y", "y", "YES", "yes", "TRUE", "true", "True"};
// Width of the ellipsis button at the cell's right edge. The edit beside it is aligned to the
// client area and gets the rest, so a cell 64 wide leaves 44 for the text.
constexpr int kEllipsisWidth = 20;

// Used with `if constexpr`, so the branch for the other kind is discarded when a template is
// instantiated. That is what lets one function body name calls that exist for only one kind of
// editor or column.
template <class S>
constexpr bool kWide = std::is_same_v<S, WideString>;

// ASCII text as a value of kind S.
template <class S>
S Ascii(const char* text) {
    if constexpr (kWide<S>)
        return AnsiToWide(text);
    else
        return String(text);
}

// An editor's text in kind S; editors have both Text and WideText.
template <class S, class E>
S TextOf(const E& editor) {
    if constexpr (kWide<S>)
        return editor.WideText();
    else
        return editor.Text();
}

template <class S, class E>
void SetTextOf(E& editor, const S& text) {
    if constexpr (kWide<S>)
        editor.SetWideText(text);
    else
        editor.SetText(text);
}

// Without a dataset the state is an empty string, so event handlers of a detached cell receive ""
// rather than a state name.
String StateOf(const TVelmoDataSet* dataSet) {
    return dataSet ? dataSet->GetState() : String();
}

// The maximum length of the field's editor: its size, or no limit for a blank or unknown field.
int FieldSize(const IFileDataSetPtr& engine, const String& field) {
    // A blank name is ruled out first, so the engine is only asked about real names. The 0
    // returned here reaches SetMaxLength, where it means unlimited.
    if (Trim(field).empty() || !(engine.FieldExists(Variant(field)) == true)) return 0;
    return static_cast<int>(engine.GetFieldSize(Variant(field)).ToInteger());
}

// Takes the focus when it can: an editor over a cell that shows.
void FocusIfShowing(TWinControl& editor, const TControl& cell) {
    if (cell.Showing() && editor.CanFocus()) editor.SetFocus();
}

} // namespace

// --- TCustomGridCell ------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomGridCell, TCustomPanel) {
    c.Property("IsTitleCell", &TCustomGridCell::IsTitleCell, &TCustomGridCell::SetIsTitleCell);
    c.Property("IsModify", &TCustomGridCell::IsModify, &TCustomGridCell::SetIsModify);
    c.Property("Col", &TCustomGridCell::Col, &TCustomGridCell::SetCol);
    c.Property("Row", &TCustomGridCell::Row, &TCustomGridCell::SetRow);
}

TCustomGridCell::TCustomGridCell(TComponent* owner) : TCustomPanel(owner) {
    SetBounds(0, 0, 64, 26);
    // A tab stop only while current (TVelmoDBGrid::SetCurrent).
    SetTabStop(false);
}

// Each detached control leaves the list, so the loop takes the last one until the count reaches
// zero.
TCustomGridCell::~TCustomGridCell() {
    // The editors are the grid's (or a column's): a cell only lends itself as their parent.
    while (ControlCount() > 0) Controls(ControlCount() - 1)->SetParent(nullptr);
}

// Works in one direction only: passing false resets the flag but brings back neither the tab stop
// nor the cleared handlers.
void TCustomGridCell::SetIsTitleCell(bool value) {
    isTitleCell_ = value;
    if (!value) return;
    SetTabStop(false);
    OnEnter.Clear();
    OnExit.Clear();
}

// The column is the cell's only path to the grid. Once SetColumn(nullptr) has run, the grid, its
// dataset and the shared editors are all out of reach, and callers have to expect nullptr here.
TVelmoDBGrid* TCustomGridCell::Grid() const {
    return column_ ? column_->Grid() : nullptr;
}

void TCustomGridCell::SetRecordPosition(Integer recNo, Integer filterPos, Integer sourceRecNo) {
    recNo_ = recNo;
    filterPos_ = filterPos;
    sourceRecNo_ = sourceRecNo;
}

// IsWide picks the set, so shared code in the base class gets the editors matching the concrete
// cell. Without a grid the set is empty, which is why callers test a member such as Edit before
// using it.
TCellEditors TCustomGridCell::Editors() const {
    TVelmoDBGrid* grid = Grid();
    return grid ? grid->Editors(IsWide()) : TCellEditors{};
}

// Being the parent is not enough, since a hidden shared editor can still be parented to the cell
// it last served; it must be visible too. The column's own combo boxes are not part of the shared
// set and are checked separately.
bool TCustomGridCell::EditorServes() const {
    const TCellEditors e = Editors();
    const std::array<TControl*, 5> editors{e.CheckBox, e.Memo, e.Edit, e.ComboBox, e.Btn};
    auto serves = [this](const TControl* c) { return c && c->Parent() == this && c->Visible(); };
    if (std::any_of(editors.begin(), editors.end(), serves)) return true;
    return column_ && (serves(column_->OwnComboBox()) || serves(column_->OwnComboBoxW()));
}

// Requires a column, since the field name is read from it unconditionally. A missing grid or
// dataset simply answers false.
bool TCustomGridCell::ShowsStoredKey() const {
    TVelmoDBGrid* grid = Grid();
    TVelmoDataSet* dataSet = grid ? grid->DataSet() : nullptr;
    // A column may name a field the file does not have; it shows no key.
    const String& field = column_->DataField();
    return dataSet && !Trim(field).empty() && dataSet->Engine().FieldExists(Variant(field)) == true &&
           dataSet->IsStoredKey(field);
}

// Assigning the handlers replaces those of the cell the editor served before, so keys reach only
// the latest cell. The key is passed by reference, which lets the cell change or swallow it before
// the editor goes on with it.
void TCustomGridCell::AttachKeyForwarders(TWinControl& editor) {
    // The editor may outlive this cell (it is detached when the cell goes): the forwarders check.
    TComponentPtr<TCustomGridCell> cell(this);
    editor.OnKeyDown = [cell](TObject*, Word& key, TShiftState shift) {
        if (cell) cell->KeyDown(key, shift);
    };
    editor.OnKeyPress = [cell](TObject*, char16_t& key) {
        if (cell) cell->KeyPress(key);
    };
}

// The cell becomes current and the edit row is set before the engine moves, so whatever the move
// triggers already sees the new position. IsModify is reset here, which means an edit not
// committed by now is no longer picked up by CommitEditorText.
bool TCustomGridCell::BeginEnter(bool viaEnterKey) {
    if (isTitleCell_ || !column_) return false;
    TVelmoDBGrid* grid = Grid();
    grid->SetCurrent(this);
    isModify_ = false;
    grid->SetEditRow(row_);

    TVelmoDataSet* dataSet = grid->DataSet();
    if (dataSet && dataSet->Engine().IsOpen() == true) {
        // Taken before the first engine call, because moving or refreshing can rebuild the rows
        // and destroy this cell. After that no member may be touched, and the token is the only
        // way left to find out.
        const std::weak_ptr<const void> alive = AliveToken();
        const IFileDataSetPtr& engine = dataSet->Engine();
        TVelmoDataSource* source = grid->DataSource();
        // Another record than the engine's current one may show in the row: in "Browse" the engine moves
        // to the row's record before re-reading it, so that what the row shows is what edits go to. The
        // page stays where it is while the re-read refreshes it.
        auto reread = [&](Integer position) {
            // Outside "Browse" the engine is not moved, only asked to refresh the record at that
            // position; the rest of the re-read is for browsing.
            if (dataSet->GetState() != kStateBrowse) {
                engine.RefreshRecord(Variant(position));
                return;
            }
            grid->HoldingPage([&] {
                engine.GoToRecord(Variant(position));
                const bool reported = engine.RefreshRecord(Variant(position)) == true;
                if (reported) return;
                // The file holds what the engine read: a row showing something else shows it again.
                if (grid->RowDiffersFromRecord(row_)) grid->ReloadRow(row_);
                if (source) source->RefreshFieldControls();
            });
        };
        // Exactly one position is expected to be non-negative: filterPos_ while a filter is
        // active, recNo_ otherwise. A row showing no record has -1 in both, so neither branch runs
        // and the engine stays where it is.
        if (recNo_ < 0 && filterPos_ >= 0) {
            if (viaEnterKey) {
                reread(filterPos_);
            } else {
                // With no records there is nothing to move to, but the field controls are still
                // refreshed so that they follow the grid.
                if (dataSet->GetRecordCount() > 0) engine.GoToRecord(Variant(filterPos_));
                if (source) source->RefreshFieldControls();
            }
        } else if (recNo_ >= 0) {
            if (viaEnterKey) {
                reread(recNo_);
            } else {
                engine.GoToRecord(Variant(recNo_));
                if (source) source->RefreshFieldControls();
            }
        }
        // The refreshes may have rebuilt the rows.
        if (alive.expired()) return false;
    }
    // In design mode the cell has become current by now, yet the false answer keeps EnterCell from
    // opening an editor. EnterCell also relies on the dataset being non-null once true is
    // returned.
    if (IsDesigning() || !dataSet) return false;
    // Contents wider than the grid scroll to show a cell entered out of sight; one whose left part shows
    // (a wide last column) leaves the contents where they are.
    if (Left() < 0 || Left() >= grid->ClientWidth() - grid->ScrollBar()->Width()) grid->ScrollInView(this);
    return true;
}

// The title is measured first because it can enlarge the cell: a title 64 wide in a cell 64 wide
// asks the column for 76. For a title 40 wide in a cell 100 wide, centring starts the text at 50 -
// 20 = 30 and right alignment at 100 - 40 - 2 = 58.
void TCustomGridCell::PaintTitle() {
    TCanvas& canvas = *Canvas();
    const String& title = column_ ? column_->Title() : String();
    const int w = canvas.TextWidth(title);
    if (column_ && w >= Width()) column_->WidenTitleTo(w + 12);
    const int th = canvas.TextHeight(title);
    if (th > Height()) SetHeight(th);
    TCustomPanel::Paint();
    if (Trim(title).empty()) return;
    int x = 2;
    if (column_ && column_->TitleAlign() == TA_Center) x = Width() / 2 - w / 2;
    if (column_ && column_->TitleAlign() == TA_Right) x = Width() - w - 2;
    canvas.Brush()->SetStyle(bsClear);
    canvas.TextOut(x, Height() / 2 - th / 2, title);
}

// The title cell's width is the column's reference width. If the text fits it, the cell takes
// exactly that width. Otherwise the whole column grows: with title and cell at 64 and text 100
// wide, the new width is 105, later columns move by 105 - 64 = 41, and the title and the data
// cells all become 105. Height only ever grows here, and only for this cell.
void TCustomGridCell::FitToText(int textWidth, int textHeight) {
    TGridCell* title = column_->TitleCell();
    if (Width() < title->Width()) SetWidth(title->Width());
    if (Height() < textHeight) SetHeight(textHeight);
    const int t = title->Width();
    if (t >= textWidth) {
        SetWidth(t);
    } else if (Width() < textWidth) {
        const int widened = textWidth + 5;
        SetWidth(widened);
        // The shift is computed from the title's old width, held in t, so the title may be resized
        // only after that value was read.
        column_->ShiftLaterColumns(widened - t);
        title->SetWidth(widened);
        column_->SetDataCellWidths(widened);
    }
}

void TCustomGridCell::Redraw() {
    if (TVelmoDBGrid* grid = Grid(); grid && grid->ShiftingPage()) return;
    Invalidate();
}

// Later choices override earlier ones: column colour or white, then the interval colour, then the
// focus colour. Rows count from 0, so the interval colour falls on rows 1, 3, 5 and so on, while
// row 0 keeps the column's brush. Both the column and the grid must exist; Paint checks this
// before asking for the look.
TColor TCustomGridCell::BrushColor() const {
    TVelmoDBGrid* grid = Grid();
    TColor brush = column_->UseColumnColor() ? column_->ColumnColor() : clWhite;
    if (grid->UseIntervalColor() && (row_ + 1) % 2 == 0) brush = TColor(14808540);
    const int current = grid->CurrentRow();
    if (current >= 0 && row_ < grid->RowCount() && row_ == current) brush = grid->RecordFocusColor();
    return brush;
}

// --- TGridCellOf<S> -------------------------------------------------------------------------------------

// The kind-specific pieces, named by the cell class of each kind.
template <class S>
using CellOfKind = std::conditional_t<kWide<S>, TGridCellW, TGridCell>;

template <class S>
bool TGridCellOf<S>::IsWide() const {
    return kWide<S>;
}

template <class S>
WideString TGridCellOf<S>::WideCellText() const {
    if constexpr (kWide<S>)
        return text_;
    else
        return AnsiToWide(text_);
}

template <class S>
WideString TGridCellOf<S>::SaveQuestion() const {
    return AnsiToWide(kWide<S> ? kSaveQuestionW : kSaveQuestion);
}

// A cell its column has let go raises nothing. The cast to the concrete class holds because
// TGridCell and TGridCellW are the classes built on the two instantiations, and the handlers
// expect that type.
template <class S>
void TGridCellOf<S>::Raise(TRole role, const String& state) {
    TColumnItem* column = Column();
    if (!column) return;
    auto* cell = static_cast<CellOfKind<S>*>(this);
    if constexpr (kWide<S>) {
        const TCellWBtnPressedEvent& event = role == TRole::BtnPressed         ? column->CellBtnPressedW
                                             : role == TRole::ComboBoxSelected ? column->CellComboBoxSelectedW
                                                                               : column->CellGetValueW;
        event(state, column, cell);
    } else {
        const TCellBtnPressedEvent& event = role == TRole::BtnPressed         ? column->CellBtnPressed
                                            : role == TRole::ComboBoxSelected ? column->CellComboBoxSelected
                                                                              : column->CellGetValue;
        event(state, column, cell);
    }
}

template <class S>
void TGridCellOf<S>::EnterCell(bool viaEnterKey) {
    if (!BeginEnter(viaEnterKey)) return;
    TVelmoDBGrid* grid = Grid();
    TColumnItem* column = Column();
    TVelmoDataSet* dataSet = grid->DataSet();
    const TCellEditors editors = Editors();

    // The shared box may still hold the text and selection of the cell it served last, so both are
    // emptied before it is hidden and possibly laid over this cell.
    if (editors.ComboBox->Parent()) {
        editors.ComboBox->SetText("");
        editors.ComboBox->SetItemIndex(-1);
    }
    grid->HideEditors();
    if constexpr (kWide<S>) {
        if (column->OwnComboBox()) column->OwnComboBox()->Hide();
        if (column->OwnComboBoxW()) column->OwnComboBoxW()->Hide();
    }
    // Size and saved text are taken before the read-only exit, so SavedText reflects the latest
    // entry even when no editor opens.
    const int size = FieldSize(dataSet->Engine(), column->DataField());
    savedText_ = text_;
    if (grid->IsReadOnly() || column->ColumnWithOutFocus()) return;

    switch (column->EditStyle()) {
    case CES_None: ShowTextEditor(*editors.Edit, size, true); break;
    case CES_PickList: {
        // The column's own box is opened only outside "Browse", and it keeps its items between
        // uses. In every other case the shared box serves; its items belong to whichever column
        // used it last, so they are cleared first.
        const bool browsing = dataSet->GetState() == kStateBrowse;
        TCustomComboBox* box = PickListBox();
        if (!browsing && box != editors.ComboBox) {
            SetUpComboBox(*box, true, true, size);
        } else {
            // The limit includes 10: while browsing, a list of 10 entries is filled in, but with
            // 11 the freshly cleared box stays without items and shows just the cell's text.
            int entries = 0;
            if constexpr (kWide<S>)
                entries = column->PickListW()->Count();
            else
                entries = column->PickList()->Count();
            // While browsing a long list is not offered: the box shows the value only.
            SetUpComboBox(*editors.ComboBox, false, !browsing || entries <= 10, size);
        }
        break;
    }
    case CES_Ellipsis: {
        TButton& button = *editors.Btn;
        button.SetWidth(kEllipsisWidth);
        button.SetAlign(alRight);
        button.SetParent(this);
        button.Show();
        // The button is shared and may outlive this cell, so the handler holds a pointer that
        // turns null when the cell goes instead of a bare `this`.
        TComponentPtr<TCustomGridCell> cell(this);
        button.OnClick = [cell](TObject*) {
            if (cell) static_cast<TGridCellOf<S>*>(cell.get())->EllipsisClick();
        };
        // The edit is set up afterwards and asks for the focus as well, so it ends up with the
        // focus whenever it can take it.
        FocusIfShowing(button, *this);
        // The edit keeps the mask it last had.
        ShowTextEditor(*editors.Edit, size, false);
        break;
    }
    case CES_CheckBox: SetUpCheckBox(*editors.CheckBox); break;
    case CES_Memo: {
        TCustomMemo& memo = *editors.Memo;
        memo.SetImeName(column->ImeName());
        memo.SetParent(this);
        memo.Show();
        AttachKeyForwarders(memo);
        memo.Font()->Assign(Font());
        SetTextOf(memo, text_);
        memo.SetAlign(alClient);
        memo.SetMaxLength(size);
        FocusIfShowing(memo, *this);
        break;
    }
    }
}

// The edit is shared between cells, so limits, font, case and the read-only flag are set again at
// each showing; otherwise the previous cell's settings would carry over. Read-only is what blocks
// typing into the key of a stored record.
template <class S>
void TGridCellOf<S>::ShowTextEditor(TCustomEdit& edit, int maxLength, bool assignMask) {
    TColumnItem* column = Column();
    if constexpr (!kWide<S>) {
        // The cast relies on the ANSI editor set supplying a mask edit, which is why this line is
        // compiled for ANSI cells only.
        if (assignMask) static_cast<TMaskEdit&>(edit).SetEditMask(column->ColumnEditMask());
    }
    edit.SetImeName(column->ImeName());
    edit.SetCharCase(column->ColumnCharCase());
    edit.SetParent(this);
    edit.Show();
    AttachKeyForwarders(edit);
    edit.Font()->Assign(Font());
    SetTextOf(edit, text_);
    edit.SetAlign(alClient);
    edit.SetMaxLength(maxLength);
    edit.SetReadOnly(ShowsStoredKey());
    FocusIfShowing(edit, *this);
}

template <class S>
void TGridCellOf<S>::SetUpComboBox(TCustomComboBox& box, bool keepItems, bool fill, int maxLength) {
    TColumnItem* column = Column();
    box.SetParent(this);
    box.SetAutoDropDown(!kWide<S>);
    box.SetAutoComplete(!kWide<S>);
    box.SetStyle(column->PickListEditStyle());
    box.SetImeName(column->ImeName());
    box.SetCharCase(column->ColumnCharCase());
    if (!keepItems) box.Items()->Clear();
    box.Font()->Assign(Font());
    box.SetAlign(alClient);
    SetTextOf(box, text_);
    AttachKeyForwarders(box);
    TComponentPtr<TCustomGridCell> cell(this);
    box.OnChange = [cell](TObject*) {
        if (cell) static_cast<TGridCellOf<S>*>(cell.get())->ComboBoxChange();
    };
    box.Show();
    box.SetMaxLength(maxLength);
    // A box that kept its items is filled just once, on first use. A CellPickListInit handler
    // replaces the column's list entirely: when one is assigned, PickList and PickListW are not
    // read.
    if (fill && box.Items()->Count() == 0) {
        if (column->CellPickListInit) {
            column->CellPickListInit(column);
        } else if constexpr (kWide<S>) {
            static_cast<TComboBoxW&>(box).SetItemsW(*column->PickListW());
        } else {
            box.Items()->AddStrings(*column->PickList());
        }
    }
    FocusIfShowing(box, *this);
}

template <class S>
void TGridCellOf<S>::SetUpCheckBox(TCheckBox& box) {
    TColumnItem* column = Column();
    // The shared box may still carry the handler of the cell it served before. Were it left in
    // place, a click raised by SetChecked below could overwrite that other cell's mark.
    box.OnClick.Clear();
    box.SetChecked(false);
    const bool selectColumn = !kWide<S> && column->BeARecordSelectColumn();
    if (selectColumn) {
        box.SetCaption(column->SelectColumnCaption());
        box.SetChecked(selected_);
    } else {
        box.SetCaption("");
    }
    // The handler stores the box's state in selected_ straight away, so a record-select mark does
    // not wait for a commit. Unicode cells get no handler and leave selected_ alone.
    if constexpr (!kWide<S>) {
        TComponentPtr<TCustomGridCell> cell(this);
        TCheckBox* checkBox = &box;
        box.OnClick = [cell, checkBox](TObject*) {
            if (cell) static_cast<TGridCellOf<S>*>(cell.get())->selected_ = checkBox->Checked();
        };
    }
    box.SetParent(this);
    box.Show();
    AttachKeyForwarders(box);
    box.Font()->Assign(Font());
    if (!selectColumn) {
        // The match is exact, so "Yes" or " TRUE" leaves the box unchecked. TakeEditorText writes
        // "TRUE" for a checked box, which is in the list, so a taken value checks the box again on
        // the next entry.
        const bool checked =
            std::any_of(kTrueTexts.begin(), kTrueTexts.end(), [this](const char* t) { return text_ == Ascii<S>(t); });
        box.SetChecked(checked);
    }
    box.SetAlign(alClient);
    FocusIfShowing(box, *this);
}

template <class S>
void TGridCellOf<S>::ComboBoxChange() {
    // Read before the commit, because committing may switch a browsing dataset to "Edit"; the
    // handler is told the state in which the choice was made. The modified flag must be set first,
    // or CommitEditorText would return at once.
    const String state = StateOf(Grid() ? Grid()->DataSet() : nullptr);
    SetIsModify(true);
    const std::weak_ptr<const void> alive = AliveToken();
    CommitEditorText();
    if (alive.expired()) return;
    Raise(TRole::ComboBoxSelected, state);
}

template <class S>
void TGridCellOf<S>::EllipsisClick() {
    Raise(TRole::BtnPressed, StateOf(Grid() ? Grid()->DataSet() : nullptr));
}

template <class S>
void TGridCellOf<S>::TakeEditorText() {
    TColumnItem* column = Column();
    const TCellEditors editors = Editors();
    // A shared editor not shown on this cell holds another cell's text (or this one's from before a
    // refresh): the cell keeps its own.
    if (!column || !editors.Edit || !EditorServes()) return;
    switch (column->EditStyle()) {
    case CES_None:
    case CES_Ellipsis: text_ = TextOf<S>(*editors.Edit); break;
    case CES_PickList: text_ = TextOf<S>(*ShownPickListBox()); break;
    case CES_CheckBox:
        // A record-select column keeps its mark in selected_, so its text is left as it was.
        if (kWide<S> || !column->BeARecordSelectColumn())
            text_ = Ascii<S>(editors.CheckBox->Checked() ? "TRUE" : "FALSE");
        break;
    case CES_Memo: text_ = TextOf<S>(*editors.Memo); break;
    }
}

template <class S>
TCustomComboBox* TGridCellOf<S>::OwnComboBox() const {
    if constexpr (kWide<S>)
        return Column()->OwnComboBoxW();
    else
        return Column()->OwnComboBox();
}

template <class S>
TCustomComboBox* TGridCellOf<S>::PickListBox() const {
    TCustomComboBox* own = OwnComboBox();
    return Column()->ColumnUseSelfComboBox() && own ? own : Editors().ComboBox;
}

template <class S>
TCustomComboBox* TGridCellOf<S>::ShownPickListBox() const {
    // In "Browse" the shared box is shown even for a column with a box of its own; what was chosen or
    // typed there is what counts.
    for (TCustomComboBox* box : {OwnComboBox(), Editors().ComboBox})
        if (box && box->Parent() == this && box->Visible()) return box;
    return PickListBox();
}

template <class S>
void TGridCellOf<S>::TakeClickedEditorText() {
    if (!EditorServes()) return;
    TColumnItem* column = Column();
    // Only ANSI pick lists are cut at the colon; everything else takes the text as a commit would.
    if (kWide<S> || !column || column->EditStyle() != CES_PickList) {
        TakeEditorText();
        return;
    }
    // For "12 : north" the part before the colon is "12 ", trimmed to "12". When there is no
    // colon, find returns npos and the whole text is kept, trimmed.
    const S text = TextOf<S>(*ShownPickListBox());
    text_ = Trim(text.substr(0, text.find(':')));
}

template <class S>
void TGridCellOf<S>::AppendToEditor(const WideString& text) {
    // Changes the editor alone: text_ follows when the editor's text is next taken, and setting
    // the modified flag is left to the caller.
    TColumnItem* column = Column();
    const TCellEditors editors = Editors();
    if (!column || !editors.Edit) return;
    auto append = [&](auto& editor) {
        if constexpr (kWide<S>)
            editor.SetWideText(editor.WideText() + text);
        else
            editor.SetText(editor.Text() + WideToAnsi(text));
        // The caret position is counted in UTF-16 units even for ANSI text. A character stored in
        // two bytes counts once here, whereas the byte length would put the caret too far along.
        editor.SetSelStart(static_cast<int>(editor.WideText().size()));
    };
    switch (column->EditStyle()) {
    case CES_None:
    case CES_Ellipsis: append(*editors.Edit); break;
    case CES_PickList: append(*ShownPickListBox()); break;
    case CES_Memo: append(*editors.Memo); break;
    case CES_CheckBox: break;
    }
}

template <class S>
void TGridCellOf<S>::CommitEditorText() {
    // The flag is not reset here, so a second call commits again; entering a cell is what clears
    // it.
    if (!IsModify()) return;
    TVelmoDBGrid* grid = Grid();
    TVelmoDataSet* dataSet = grid ? grid->DataSet() : nullptr;
    const std::weak_ptr<const void> alive = AliveToken();
    // Edit runs before the text is taken, so a reload it sets off cannot overwrite text_ with the
    // old field value afterwards. It may also free the cell, hence the check that follows.
    if (dataSet && dataSet->GetState() == kStateBrowse) dataSet->Engine().Edit();
    if (alive.expired()) return;
    TakeEditorText();
    Raise(TRole::GetValue, StateOf(dataSet));
}

template <class S>
void TGridCellOf<S>::SetCellText(const S& text) {
    const String state = StateOf(Grid() ? Grid()->DataSet() : nullptr);
    // Compared before the assignment, as the old text is gone afterwards. The event is raised even
    // for an unchanged value, and since its handler may free the cell, the token is tested before
    // repainting.
    const bool changed = text_ != text;
    text_ = text;
    const std::weak_ptr<const void> alive = AliveToken();
    Raise(TRole::GetValue, state);
    if (changed && !alive.expired()) Redraw();
}

// Unlike SetCellText this raises no value event. With both positions at -1, entering the cell no
// longer moves the engine; the source record number and the selected mark are kept.
template <class S>
void TGridCellOf<S>::ClearCell() {
    SetRecordPosition(-1, -1, SourceRecNo());
    text_.clear();
    savedText_.clear();
    Redraw();
}

template <class S>
void TGridCellOf<S>::LoadFromEngine(const IFileDataSetPtr& engine, const String& field) {
    SetCellText(TFieldText<S>::Get(engine, field));
}

template <class S>
bool TGridCellOf<S>::DiffersFromEngine(const IFileDataSetPtr& engine, const String& field) const {
    if constexpr (kWide<S>)
        return engine.GetFieldValueW(Variant(field)).ToWideString() != text_;
    else
        return !(engine.GetFieldValue(Variant(field)) == Variant(text_));
}

template <class S>
void TGridCellOf<S>::CollectInto(const IFileDataSetPtr& engine, const String& field, TCollectPass pass) const {
    if (CollectWrites(engine, field, pass, text_)) TFieldText<S>::Set(engine, field, text_);
}

// Writes unconditionally, whereas CollectInto first asks the collect rule.
template <class S>
void TGridCellOf<S>::WriteToEngine(const IFileDataSetPtr& engine, const String& field) const {
    TFieldText<S>::Set(engine, field, text_);
}

// The first entry in list order that begins with the stored text wins: "1" with the entries "0 -
// 男" and "1 - 女" shows "1 - 女". With no match the stored text itself is shown. Only the display
// changes; text_ still holds the code.
template <class S>
S TGridCellOf<S>::DisplayText() const {
    if constexpr (!kWide<S>) {
        const TColumnItem* column = Column();
        if (column->EditStyle() == CES_PickList && column->ShowPickUpListItem() && !text_.empty()) {
            const TStrings& list = *column->PickList();
            for (int i = 0; i < list.Count(); ++i)
                if (list[i].starts_with(text_)) return list[i];
        }
    }
    return text_;
}

template <class S>
void TGridCellOf<S>::Paint() {
    if (IsTitleCell()) {
        PaintTitle();
        return;
    }
    TColumnItem* column = Column();
    TVelmoDBGrid* grid = Grid();
    if (!column || !grid) {
        TCustomPanel::Paint();
        return;
    }
    TCanvas& canvas = *Canvas();
    if constexpr (!kWide<S>) {
        auto* self = static_cast<TGridCell*>(this);
        String compareData;
        // Each ANSI cell asks the handler about its row when it paints, but the answer is stored
        // on the row's cell in the first column. That cell alone is then handed to the
        // application, and as the mark is not cleared here, it stays so on later paints.
        if (grid->OnChkRecFlash) {
            bool isRefreshRec = false;
            const std::weak_ptr<const void> alive = AliveToken();
            grid->OnChkRecFlash(Row(), isRefreshRec, compareData);
            if (alive.expired()) return;
            if (TGridCell* first = grid->Columns()->Count() > 0 ? grid->Columns()->CellAt(0, Row()) : nullptr) {
                first->flashMarked_ = true;
                first->flashResult_ = isRefreshRec;
            }
        }
        if (self->flashMarked_) {
            // What the application draws cannot be described by a TCellLook, so the remembered
            // look is dropped instead of keeping one that no longer matches the screen.
            paintedLook_.reset();
            TCustomPanel::Paint();
            TCanvas* target = &canvas;
            grid->OnDoRecFlash(self->flashResult_, compareData, target);
            return;
        }
    }
    // The size is fitted before Look is taken, because Look reads the cell's width and height. The
    // same look is painted and remembered, so PaintedLook matches what was drawn.
    const S text = DisplayText();
    FitToText(canvas.TextWidth(text), canvas.TextHeight(text));
    const TCellLook look = Look();
    PaintCellLook(canvas, look);
    paintedLook_ = look;
}

template <class S>
TCellLook TGridCellOf<S>::Look() const {
    const TColumnItem* column = Column();
    TCellLook look;
    if constexpr (kWide<S>)
        look.Text = DisplayText();
    else
        look.Text = AnsiToWide(DisplayText());
    look.Brush = BrushColor();
    look.Pen = clSilver;
    look.FontColor = column->ColumnFontColor();
    look.FontStyle = column->ColumnFontStyles();
    // The canvas paints in the cell's font.
    look.FontName = Font()->Name();
    look.FontHeight = Font()->Height();
    look.Width = Width();
    look.Height = Height();
    look.Align = column->ColumnAlign();
    look.SelectedMark = !kWide<S> && column->BeARecordSelectColumn() && selected_;
    return look;
}

// The template's members are defined in this source file and the header declares both
// instantiations extern, so these two lines provide the code for every user. A third kind of text
// would need its own line here and in the header.
template class TGridCellOf<String>;
template class TGridCellOf<WideString>;

// --- TGridCell, TGridCellW ------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TGridCell, TCustomGridCell) {}
VELMO_DEFINE_CLASS(TGridCellW, TCustomGridCell) {}

TGridCell::TGridCell(TComponent* owner) : TGridCellOf<String>(owner) {}
TGridCellW::TGridCellW(TComponent* owner) : TGridCellOf<WideString>(owner) {}

} // namespace velmo
