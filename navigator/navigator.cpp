#include "navigator/navigator.h"

#include "platform/ui/dialogs.h"

#include <optional>
#include <vector>

namespace velmo {

namespace {

struct TButtonEntry {
    const char* Prefix;  // of the published properties: "Btn" + Prefix + "Caption" ...
    const char* Caption; // a new button's caption
    const char* BtnName; // what the built-in handler reports, whatever the caption
    const char* Handler; // the built-in handler's name
    Word Key;            // the shortcut's key (0: none), pressed with Ctrl when `Ctrl`
    bool Ctrl;
    const char* KeyName; // the shortcut as the button's hint names it
};

constexpr std::array<TButtonEntry, kNavBtnCount> kButtons{{
    {"First", "First", "First", "BtnFirstClick", VK_HOME, true, "Ctrl+Home"},
    {"Prior", "Prior", "Prior", "BtnPriorClick", VK_UP, true, "Ctrl+Up"},
    {"Next", "Next", "Next", "BtnNextClick", VK_DOWN, true, "Ctrl+Down"},
    {"Last", "Last", "Last", "BtnLastClick", VK_END, true, "Ctrl+End"},
    {"Add", "Insert", "Add", "BtnAddClick", VK_INSERT, true, "Ctrl+Insert"},
    {"Edit", "Edit", "Edit", "BtnEditClick", VK_F1 + 1, false, "F2"},
    {"Delete", "Delete", "Delete", "BtnDeleteClick", VK_DELETE, true, "Ctrl+Delete"},
    {"Query", "Query", "Query", "BtnQueryClick", 0, false, ""},
    {"Save", "Post", "Post", "BtnSaveClick", VK_RETURN, true, "Ctrl+Enter"},
    {"Cancel", "Cancel", "Cancel", "BtnCancelClick", VK_ESCAPE, false, "Esc"},
}};

const TButtonEntry& Entry(TNavBtnKind kind) { return kButtons[kind]; }

// The button whose shortcut `key` with `shift` is; Shift and Alt belong to no shortcut.
std::optional<TNavBtnKind> KindOfShortCut(Word key, TShiftState shift) {
    if (key == 0 || shift.Contains(ssShift) || shift.Contains(ssAlt)) return std::nullopt;
    for (int i = 0; i < kNavBtnCount; ++i)
        if (kButtons[i].Key == key && kButtons[i].Ctrl == shift.Contains(ssCtrl)) return TNavBtnKind(i);
    return std::nullopt;
}

// Calls `f(kind)` for each button in order.
template <class F>
void ForEachKind(F&& f) {
    for (int i = 0; i < kNavBtnCount; ++i) f(static_cast<TNavBtnKind>(i));
}

// One published property per button, in button order, read and written through `get` and `set`.
template <class G, class S>
void PerButton(TClassBuilder<TVelmoDBNavigator>& c, const char* suffix, G get, S set, bool defaultValue) {
    ForEachKind([&](TNavBtnKind kind) {
        TPropInfo& p = c.Property(std::string("Btn") + Entry(kind).Prefix + suffix,
                                  [get, kind](const TVelmoDBNavigator& n) { return get(n, kind); },
                                  [set, kind](TVelmoDBNavigator& n, bool value) { set(n, kind, value); });
        p.Default(defaultValue);
    });
}

} // namespace

VELMO_DEFINE_CLASS(TVelmoDBNavigator, TPanel) {
    c.Property("ConfirmDelete", &TVelmoDBNavigator::ConfirmDelete, &TVelmoDBNavigator::SetConfirmDelete)
        .Default(true);
    c.Property("DataSource", &TVelmoDBNavigator::DataSource, &TVelmoDBNavigator::SetDataSource);
    c.Property("AllBtnHeight", &TVelmoDBNavigator::AllBtnHeight, &TVelmoDBNavigator::SetAllBtnHeight)
        .Default(28);
    ForEachKind([&](TNavBtnKind kind) {
        c.Property(std::string("Btn") + Entry(kind).Prefix + "Pic",
                   [kind](const TVelmoDBNavigator& n) { return n.Button(kind)->Glyph(); });
    });
    ForEachKind([&](TNavBtnKind kind) {
        c.Property(
             std::string("Btn") + Entry(kind).Prefix + "Caption",
             [kind](const TVelmoDBNavigator& n) { return n.Button(kind)->Caption(); },
             [kind](TVelmoDBNavigator& n, const String& value) { n.SetButtonCaption(kind, value); })
            .Default(String(Entry(kind).Caption));
    });
    PerButton(
        c, "IsCustomBtn", [](const TVelmoDBNavigator& n, TNavBtnKind k) { return n.IsCustomBtn(k); },
        [](TVelmoDBNavigator& n, TNavBtnKind k, bool v) { n.SetIsCustomBtn(k, v); }, false);
    PerButton(
        c, "Enabled", [](const TVelmoDBNavigator& n, TNavBtnKind k) { return n.Button(k)->Enabled(); },
        [](TVelmoDBNavigator& n, TNavBtnKind k, bool v) { n.Button(k)->SetEnabled(v); }, true);
    PerButton(
        c, "Visible", [](const TVelmoDBNavigator& n, TNavBtnKind k) { return n.Button(k)->Visible(); },
        [](TVelmoDBNavigator& n, TNavBtnKind k, bool v) { n.SetButtonVisible(k, v); }, true);
    c.Property("ShortCuts", &TVelmoDBNavigator::ShortCuts, &TVelmoDBNavigator::SetShortCuts).Default(true);
    c.Event("OnBeforeNavBtnClick", &TVelmoDBNavigator::OnBeforeNavBtnClick);
    c.Event("OnAfterNavBtnClick", &TVelmoDBNavigator::OnAfterNavBtnClick);
    c.Event("BeforeCustomBtnClick", &TVelmoDBNavigator::BeforeCustomBtnClick);
    c.Event("AfterCustomBtnClick", &TVelmoDBNavigator::AfterCustomBtnClick);
}

TVelmoDBNavigator::TVelmoDBNavigator(TComponent* owner) : TPanel(owner) {
    SetCaption(" ");
    SetColor(TColor(11859442));
    SetBounds(Left(), Top(), 630, 31);
    SetBevelInner(bvLowered);
    SetBevelOuter(bvRaised);
    ForEachKind([this](TNavBtnKind kind) {
        auto* button = new TNavBtn(nullptr);
        buttons_[kind] = button;
        button->SetCaption(Entry(kind).Caption);
        // Left-aligned controls line up by their Left: placed past the ones before, a new button takes
        // the next place instead of the first.
        button->SetLeft(2 + 60 * static_cast<int>(kind));
        button->SetParent(this);
        ConnectClick(kind);
        button->SetTabStop(false);
        UpdateHint(kind);
    });
}

TVelmoDBNavigator::~TVelmoDBNavigator() {
    // The data source hears of the navigator's end while the navigator is whole; the buttons go with it
    // wherever they stand.
    BeginDestroy();
    for (TNavBtn*& button : buttons_) {
        delete button;
        button = nullptr;
    }
}

void TVelmoDBNavigator::SetDataSource(TVelmoDataSource* value) {
    if (TVelmoDataSource* current = link_.DataSource()) current->RefreshNavigators();
    link_.Unlink();
    link_.Link(value);
    if (value) value->RefreshNavigators();
}

void TVelmoDBNavigator::SetAllBtnHeight(Integer value) {
    if (value == allBtnHeight_) return;
    allBtnHeight_ = value;
    if (Height() < value) SetHeight(value + 1);
    for (TNavBtn* button : buttons_)
        if (button) button->SetHeight(value);
}

void TVelmoDBNavigator::SetAllBtnEnabled(bool first, bool prior, bool next, bool last, bool add, bool edit,
                                         bool del, bool query, bool save, bool cancel) {
    const std::array<bool, kNavBtnCount> states{first, prior, next, last, add, edit, del, query, save, cancel};
    ForEachKind([&](TNavBtnKind kind) { Button(kind)->SetEnabled(states[kind]); });
}

void TVelmoDBNavigator::SetButtonVisible(TNavBtnKind kind, bool value) {
    // Left-aligned controls line up by their Left, and a hidden one keeps its old place: a button shown
    // again after others closed up would land behind them. Placing the visible ones in button order
    // first keeps that order.
    DisableAlign();
    Button(kind)->SetVisible(value);
    int left = 0;
    for (TNavBtn* button : buttons_) {
        if (!button->Visible()) continue;
        button->SetLeft(left);
        left += button->Width();
    }
    EnableAlign();
}

void TVelmoDBNavigator::SetButtonCaption(TNavBtnKind kind, const String& value) {
    Button(kind)->SetCaption(value);
    UpdateHint(kind);
}

void TVelmoDBNavigator::SetShortCuts(bool value) {
    shortCuts_ = value;
    ForEachKind([this](TNavBtnKind kind) { UpdateHint(kind); });
}

void TVelmoDBNavigator::UpdateHint(TNavBtnKind kind) {
    TNavBtn* button = Button(kind);
    const bool named = shortCuts_ && Entry(kind).Key != 0;
    button->SetHint(named ? button->Caption() + " (" + Entry(kind).KeyName + ")" : String());
    button->SetShowHint(named);
}

TShortCutClaim TVelmoDBNavigator::ClaimShortCut(Word key, TShiftState shift, const TWinControl* focused) const {
    if (!shortCuts_ || !KindOfShortCut(key, shift)) return TShortCutClaim::None;
    return Serves(focused) ? TShortCutClaim::ClaimedForFocus : TShortCutClaim::Claimed;
}

bool TVelmoDBNavigator::ShortCut(Word key, TShiftState shift) {
    const std::optional<TNavBtnKind> kind = KindOfShortCut(key, shift);
    if (!kind) return false;
    TNavBtn* button = Button(*kind);
    // Only a button the user could click: it and its parents up to the form visible and enabled.
    if (!button->CanFocus()) return false;
    button->Click();
    return true;
}

bool TVelmoDBNavigator::Serves(const TWinControl* focused) const {
    std::vector<TComponentPtr<TComponent>> linked;
    if (TVelmoDataSource* source = link_.DataSource()) linked = source->RegistrySnapshot();
    for (const TControl* c = focused; c; c = c->Parent()) {
        if (c == this) return true;
        for (const auto& entry : linked)
            if (entry.get() == c) return true;
    }
    return false;
}

void TVelmoDBNavigator::SetIsCustomBtn(TNavBtnKind kind, bool value) {
    Button(kind)->IsCustomBtn = value;
    ConnectClick(kind);
}

void TVelmoDBNavigator::ConnectClick(TNavBtnKind kind) {
    TNavBtn& button = *Button(kind);
    if (button.IsCustomBtn)
        button.OnClick = TNotifyEvent([this](TObject* sender) { CustomBtnClick(sender); }, "CustomBtnClick");
    else
        button.OnClick = TNotifyEvent([this, kind](TObject*) { BuiltInClick(kind); }, Entry(kind).Handler);
}

void TVelmoDBNavigator::CustomBtnClick(TObject* sender) {
    if (!link_.DataSet()) return;
    auto* button = dynamic_cast<TNavBtn*>(sender);
    if (!button) return;
    const std::weak_ptr<const void> alive = AliveToken();
    const std::weak_ptr<const void> buttonAlive = button->AliveToken();
    BeforeCustomBtnClick(button, button->Caption());
    // A handler may have closed the form; the caption is read anew for the second event.
    if (alive.expired() || buttonAlive.expired()) return;
    AfterCustomBtnClick(button, button->Caption());
}

void TVelmoDBNavigator::BuiltInClick(TNavBtnKind kind) {
    TVelmoDataSource* source = link_.DataSource();
    if (!source || !source->DataSet()) return;
    TNavBtn* button = Button(kind);
    const String btnName = Entry(kind).BtnName;
    const std::weak_ptr<const void> alive = AliveToken();
    const std::weak_ptr<const void> sourceAlive = source->AliveToken();

    switch (kind) {
    case nbFirst: source->NotifyGridsMoveFirst(); break;
    case nbPrior: source->NotifyGridsMovePrior(); break;
    case nbNext: source->NotifyGridsMoveNext(); break;
    case nbLast: source->NotifyGridsMoveLast(); break;
    case nbSave: source->NotifyGridsPost(); break;
    case nbDelete: source->NotifyGridsDelete(); break;
    case nbCancel: source->NotifyGridsCancel(); break;
    default: break;
    }
    OnBeforeNavBtnClick(button, btnName);
    // The Before handler may have freed the form, or unlinked the dataset: nothing is left to run on.
    if (alive.expired() || sourceAlive.expired() || !source->DataSet()) return;

    const IFileDataSetPtr& engine = source->DataSet()->Engine();
    switch (kind) {
    case nbFirst: engine.First(); break;
    case nbPrior: engine.Prior(); break;
    case nbNext: engine.Next(); break;
    case nbLast: engine.Last(); break;
    case nbAdd: engine.Insert(); break;
    case nbEdit: engine.Edit(); break;
    case nbDelete:
        if (!confirmDelete_ ||
            MessageDlg(String("Delete current record??"), mtConfirmation, {mbYes, mbNo}, 0) == mrYes)
            engine.Delete();
        break;
    case nbQuery: break;
    case nbSave: engine.Post(); break;
    case nbCancel: engine.Cancel(); break;
    }
    if (alive.expired()) return;
    OnAfterNavBtnClick(button, btnName);

    const bool move = kind == nbFirst || kind == nbPrior || kind == nbNext || kind == nbLast;
    if (move && !alive.expired() && !sourceAlive.expired()) source->RefreshNavigators();
}

} // namespace velmo
