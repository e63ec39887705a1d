// TVelmoDBNavigator: a panel of ten buttons that move through and change the records of the dataset
// behind one data source: First, Prior, Next, Last, Insert, Edit, Delete, Query, Post and Cancel, side
// by side from the left in that order (a hidden button leaves no gap), each 60 wide and as high as the
// panel inside its two bevels.
//
// Clicking a button runs its record operation on the dataset's engine, between OnBeforeNavBtnClick and
// OnAfterNavBtnClick (Sender: the button; BtnName: its fixed name, "Add" for the Insert button whatever
// its caption says). Before a move (First, Prior, Next, Last), a post, a cancel and a delete the data
// source prepares its grids (their focus follows the current record); after a move it applies the
// button-state rule again. Insert, Edit, Delete, Post and Cancel leave that to the engine's record and
// state notices. Delete asks "Delete current record??" first when ConfirmDelete is set (any answer but
// Yes keeps the record; the After event follows either way); without ConfirmDelete it deletes without
// asking. Query has no operation: it only raises its events.
// A button made custom (BtnXxxIsCustomBtn) runs no operation and raises BeforeCustomBtnClick and
// AfterCustomBtnClick instead, each with the button's caption as it is then.
//
// A click does nothing at all, no event included, without a data source or without a dataset behind it.
// An engine operation that fails raises its error out of the click: the After event is not raised, and a
// move does not refresh the buttons.
//
// The navigator never decides which buttons are usable: the data source sets them through
// SetAllBtnEnabled (the button-state rule, data/datasource.cpp) whenever the record state may have
// changed. The BtnXxxEnabled properties set a button in between, until the rule runs again.
//
// Shortcuts (ShortCuts, on by default; a description stores the property only when it is off): keys that
// click a button wherever the focus is in the navigator's form, exactly as the mouse does (the events,
// a custom button's included), and only while the button could be clicked (it, the navigator and their
// parents visible and enabled):
//     First Ctrl+Home, Prior Ctrl+Up, Next Ctrl+Down, Last Ctrl+End, Insert Ctrl+Insert, Edit F2,
//     Delete Ctrl+Delete (its question included), Post Ctrl+Enter, Cancel Esc; Query has none.
// Each button's hint names its key: "Next (Ctrl+Down)". A key whose button cannot be clicked, or pressed
// with Shift or Alt, goes on to the focused control as if there were no shortcut, so Esc in "Browse" is
// typing and plain arrows, Home, End and Enter keep the meanings the controls give them. With several
// navigators on one form a key goes to one of them only: the first (in the form's tab order) linked to
// the data source of the focused control or of a control it lies in (a grid's editor), else the first
// with ShortCuts on; when that one's button cannot be clicked, no other is tried.
//
// The navigator creates and frees its buttons; they have no owner, the navigator is their parent.
#pragma once

#include <array>

#include "data/UVelmoDataSet.h"
#include "navigator/navbtn.h"
#include "platform/ui/extctrls.h"

namespace velmo {

// Sender: the navigator button concerned, never the navigator.
using TNavBtnPressedEvent = TEvent<TComponent*, String>;

// The ten buttons, in their order on the panel and in every per-button list.
enum TNavBtnKind { nbFirst, nbPrior, nbNext, nbLast, nbAdd, nbEdit, nbDelete, nbQuery, nbSave, nbCancel };
inline constexpr int kNavBtnCount = 10;

// The per-button property prefixes with their kinds, for the accessors below.
#define VELMO_NAV_BUTTONS(X)                                                                                \
    X(First, nbFirst) X(Prior, nbPrior) X(Next, nbNext) X(Last, nbLast) X(Add, nbAdd) X(Edit, nbEdit)       \
        X(Delete, nbDelete) X(Query, nbQuery) X(Save, nbSave) X(Cancel, nbCancel)

// BtnFirstPic, BtnFirstCaption, BtnFirstIsCustomBtn, BtnFirstEnabled, BtnFirstVisible (and their
// setters), and the built-in click handler BtnFirstClick; the same for each button.
#define VELMO_NAV_BUTTON_MEMBERS(Name, Kind)                                                                \
    TBitmap* Btn##Name##Pic() const { return Button(Kind)->Glyph(); }                                       \
    void SetBtn##Name##Pic(const TBitmap& value) { Button(Kind)->SetGlyph(value); }                         \
    String Btn##Name##Caption() const { return Button(Kind)->Caption(); }                                   \
    void SetBtn##Name##Caption(const String& value) { SetButtonCaption(Kind, value); }                      \
    bool Btn##Name##IsCustomBtn() const { return IsCustomBtn(Kind); }                                       \
    void SetBtn##Name##IsCustomBtn(bool value) { SetIsCustomBtn(Kind, value); }                             \
    bool Btn##Name##Enabled() const { return Button(Kind)->Enabled(); }                                     \
    void SetBtn##Name##Enabled(bool value) { Button(Kind)->SetEnabled(value); }                             \
    bool Btn##Name##Visible() const { return Button(Kind)->Visible(); }                                     \
    void SetBtn##Name##Visible(bool value) { SetButtonVisible(Kind, value); }                               \
    void Btn##Name##Click(TObject* /*sender*/) { BuiltInClick(Kind); }

class TVelmoDBNavigator : public TPanel {
    VELMO_CLASS(TVelmoDBNavigator, TPanel)

public:
    explicit TVelmoDBNavigator(TComponent* owner);
    ~TVelmoDBNavigator() override;

    // Published.
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool value) { confirmDelete_ = value; }
    TVelmoDataSource* DataSource() const { return link_.DataSource(); }
    // Leaves the linked data source (which first applies the button-state rule), then registers with
    // `value` (again, when it is the same) and lets it apply the rule.
    void SetDataSource(TVelmoDataSource* value);
    // The height all ten buttons share. Writing a new value grows a panel lower than it to the value + 1;
    // the buttons keep the panel's inner height.
    Integer AllBtnHeight() const { return allBtnHeight_; }
    void SetAllBtnHeight(Integer value);

    VELMO_NAV_BUTTONS(VELMO_NAV_BUTTON_MEMBERS)

    TNavBtnPressedEvent OnBeforeNavBtnClick;
    TNavBtnPressedEvent OnAfterNavBtnClick;
    TNavBtnPressedEvent BeforeCustomBtnClick;
    TNavBtnPressedEvent AfterCustomBtnClick;

    // The data source's button-state rule: each button's enabled state, from First to Cancel.
    void SetAllBtnEnabled(bool first, bool prior, bool next, bool last, bool add, bool edit, bool del,
                          bool query, bool save, bool cancel);

    TNavBtn* Button(TNavBtnKind kind) const { return buttons_[kind]; }
    // The custom flag of one button (what BtnFirstIsCustomBtn ... read and write). Writing it points the
    // button's click to CustomBtnClick or back to its built-in handler, and changes nothing else.
    bool IsCustomBtn(TNavBtnKind kind) const { return Button(kind)->IsCustomBtn; }
    void SetIsCustomBtn(TNavBtnKind kind, bool value);
    // Shows or hides one button; the visible ones close up in button order.
    void SetButtonVisible(TNavBtnKind kind, bool value);
    // Sets one button's caption; its hint follows.
    void SetButtonCaption(TNavBtnKind kind, const String& value);
    // Published, after the visibility flags: the keyboard shortcuts are on (see the header comment).
    bool ShortCuts() const { return shortCuts_; }
    void SetShortCuts(bool value);
    // The click handler of a custom button: its two custom events.
    void CustomBtnClick(TObject* sender);

protected:
    // Raises no OnResize; the buttons' alignment still follows the panel's size.
    void Resize() override {}
    // The shortcuts, claimed for the focused control when it is one of the buttons or when it, or a
    // control it lies in, is linked to the navigator's data source.
    TShortCutClaim ClaimShortCut(Word key, TShiftState shift, const TWinControl* focused) const override;
    bool ShortCut(Word key, TShiftState shift) override;

private:
    bool Serves(const TWinControl* focused) const;
    // The button's hint: its caption and its shortcut while ShortCuts is on; none otherwise.
    void UpdateHint(TNavBtnKind kind);
    // Points the button's click to its built-in handler or, when custom, to CustomBtnClick.
    void ConnectClick(TNavBtnKind kind);
    void BuiltInClick(TNavBtnKind kind);

    std::array<TNavBtn*, kNavBtnCount> buttons_{};
    Integer allBtnHeight_ = 28;
    bool confirmDelete_ = true;
    bool shortCuts_ = true;
    TDataSourceLink link_{*this};
};

} // namespace velmo
