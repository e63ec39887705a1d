#include "platform/ui/combo.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/widestrings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVariant>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <vector>

namespace velmo {

namespace {

// The widget: a QComboBox that tells its control when the list opens and closes.
class TQtComboBox : public QComboBox {
public:
    // Answers whether the list may open: false once OnDropDown freed the control.
    std::function<bool()> beforeShow;
    std::function<void()> afterHide;
    // The user may not choose another item (TCustomComboBox::SetTextLocked): the list stays shut and
    // the wheel turns no item up.
    bool locked = false;

    void showPopup() override {
        if (locked) return;
        // OnDropDown may free the control and, outside event delivery, this widget with it.
        const QPointer<QComboBox> self(this);
        const bool open = !beforeShow || beforeShow();
        if (self && open) QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (afterHide) afterHide();
    }
    void wheelEvent(QWheelEvent* e) override {
        if (locked)
            e->ignore();
        else
            QComboBox::wheelEvent(e);
    }
};

// While the list is open, the list view has the keyboard. Keys that edit text are handed to the combo
// box, where the control's key pipeline and the edit see them as if the list were closed.
class TOpenListKeys : public QObject {
public:
    explicit TOpenListKeys(QComboBox* box) : QObject(box), box_(box) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !box_->isEditable()) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        if (!EditsText(*e)) return false;
        QKeyEvent copy(QEvent::KeyPress, e->key(), e->modifiers(), e->text(), e->isAutoRepeat(),
                       static_cast<quint16>(e->count()));
        QCoreApplication::sendEvent(box_, &copy);
        return true;
    }

private:
    static bool EditsText(const QKeyEvent& e) {
        switch (e.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        default:
            break;
        }
        if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        const QString text = e.text();
        return !text.isEmpty() && text.at(0).isPrint();
    }

    QComboBox* box_;
};

// Keeps the edit's text across a change of the items, and the chosen item with it: none where there was
// none, unless the text is an item's, which becomes the current one as SetWideText makes it. QComboBox
// chooses the first item added to an empty list and copies item text into its edit; and, finding the
// edit naming an item other than its current one when the edit loses the focus, it would choose that
// item then and report it as the user's choice.
class TKeepChoice {
public:
    explicit TKeepChoice(QComboBox* box)
        : box_(box), index_(box->currentIndex()),
          text_(box->lineEdit() ? box->lineEdit()->text() : QString()) {}
    ~TKeepChoice() {
        const QSignalBlocker block(box_);
        if (index_ < 0 && box_->currentIndex() >= 0) box_->setCurrentIndex(-1);
        QLineEdit* edit = box_->lineEdit();
        if (!edit) return;
        if (box_->currentIndex() < 0 && !text_.isEmpty())
            box_->setCurrentIndex(box_->findText(text_, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (edit->text() != text_) edit->setText(text_);
    }
    TKeepChoice(const TKeepChoice&) = delete;
    TKeepChoice& operator=(const TKeepChoice&) = delete;

private:
    QComboBox* box_;
    int index_;
    QString text_;
};

[[noreturn]] void ItemIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

// --- The items -----------------------------------------------------------------------------------------

namespace {

template <class S> S FromItemText(const QString& text);
template <> String FromItemText<String>(const QString& text) {
    return AnsiFromQString(text);
}
template <> WideString FromItemText<WideString>(const QString& text) {
    return WideFromQString(text);
}

} // namespace

// The combo box's list as a TStrings (L = TStrings) or a TWideStrings: every call reads or writes the
// widget's items, converting each string on its way. Objects travel in the items' user data.
template <class L> class TComboBoxList : public L {
public:
    using S = typename L::StringType;

    explicit TComboBoxList(TCustomComboBox& combo) : combo_(combo) {}

    int Count() const override { return Box()->count(); }
    S Get(int index) const override {
        Check(index);
        return FromItemText<S>(Box()->itemText(index));
    }
    void Put(int index, const S& s) override {
        Check(index);
        const TKeepChoice keep(Box());
        Box()->setItemText(index, ToQString(s));
    }
    TObject* GetObject(int index) const override {
        Check(index);
        return reinterpret_cast<TObject*>(Box()->itemData(index).template value<quintptr>());
    }
    void PutObject(int index, TObject* object) override {
        Check(index);
        Box()->setItemData(index, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    }
    void Insert(int index, const S& s) override {
        if (index < 0 || index > Count()) ItemIndexError(index);
        combo_.InsertItem(index, ToQString(s));
    }
    int Add(const S& s) override {
        if (!combo_.sorted_) return L::Add(s);
        const QString text = ToQString(s);
        const int index = combo_.SortedIndex(text);
        combo_.InsertItem(index, text);
        return index;
    }
    void Delete(int index) override {
        Check(index);
        combo_.DeleteItem(index);
    }
    void Clear() override { combo_.ClearItems(); }

private:
    QComboBox* Box() const { return combo_.ComboBox(); }
    void Check(int index) const {
        if (index < 0 || index >= Count()) ItemIndexError(index);
    }

    TCustomComboBox& combo_;
};

// --- TCustomComboBox -----------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomComboBox, TWinControl) {
    c.Property("Style", &TCustomComboBox::Style, &TCustomComboBox::SetStyle).Default(csDropDown);
    c.Property("AutoComplete", &TCustomComboBox::AutoComplete, &TCustomComboBox::SetAutoComplete)
        .Default(true);
    c.Property("AutoDropDown", &TCustomComboBox::AutoDropDown, &TCustomComboBox::SetAutoDropDown)
        .Default(false);
    c.Property("CharCase", &TCustomComboBox::CharCase, &TCustomComboBox::SetCharCase).Default(ecNormal);
    c.Property("DropDownCount", &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount)
        .Default(8);
    c.Property("ImeName", &TCustomComboBox::ImeName, &TCustomComboBox::SetImeName).Default("");
    c.Property("MaxLength", &TCustomComboBox::MaxLength, &TCustomComboBox::SetMaxLength).Default(0);
    c.Property("Sorted", &TCustomComboBox::Sorted, &TCustomComboBox::SetSorted).Default(false);
    c.Property("Items", &TCustomComboBox::Items, &TCustomComboBox::SetItems);
    c.Property("ItemIndex", &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex).Default(-1);
    c.Property("Text", &TCustomComboBox::Text, &TCustomComboBox::SetText).Default("");
    c.Event("OnChange", &TCustomComboBox::OnChange);
    c.Event("OnSelect", &TCustomComboBox::OnSelect);
    c.Event("OnDropDown", &TCustomComboBox::OnDropDown);
    c.Event("OnCloseUp", &TCustomComboBox::OnCloseUp);
}

VELMO_DEFINE_CLASS(TComboBox, TCustomComboBox) {}

TCustomComboBox::TCustomComboBox(TComponent* owner) : TCustomComboBox(owner, MakePeer<TQtComboBox>()) {}

TCustomComboBox::TCustomComboBox(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TWinControl(owner, std::move(peer)), items_(std::make_unique<TComboBoxList<TStrings>>(*this)),
      itemsW_(std::make_unique<TComboBoxList<TWideStrings>>(*this)) {
    Init();
}

TCustomComboBox::~TCustomComboBox() {
    if (auto* box = dynamic_cast<TQtComboBox*>(ComboBox())) {
        box->beforeShow = nullptr;
        box->afterHide = nullptr;
    }
}

void TCustomComboBox::Init() {
    QComboBox* box = ComboBox();
    // Typed text never becomes an item, and Enter does not choose an item equal to the text.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setDuplicatesEnabled(true);
    box->setEditable(true);
    PrepareEdit();
    box->view()->installEventFilter(new TOpenListKeys(box));
    if (auto* qt = dynamic_cast<TQtComboBox*>(box)) {
        TWidgetFilter* filter = Peer().Filter();
        auto live = [filter]() -> TCustomComboBox* {
            auto* c = static_cast<TCustomComboBox*>(filter->Control());
            return c && !c->IsDestroying() ? c : nullptr;
        };
        qt->beforeShow = [live] {
            TCustomComboBox* c = live();
            if (!c) return false;
            const std::weak_ptr<const void> alive = c->AliveToken();
            Guarded(c, [c] { c->DropDown(); });
            return !alive.expired();
        };
        qt->afterHide = [live] {
            if (TCustomComboBox* c = live()) Guarded(c, [c] { c->CloseUp(); });
        };
    }
    Peer().Connect(box, &QComboBox::activated, [this] { UserChose(); });
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 145, 24);
}

void TCustomComboBox::PrepareEdit() {
    QLineEdit* edit = ComboBox()->lineEdit();
    if (!edit) return;
    // Completion is the control's own (AutoComplete), not the edit's.
    edit->setCompleter(nullptr);
    edit->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
    edit->setReadOnly(textLocked_);
    // The edit receives mouse clicks and context-menu requests itself.
    Peer().AddEventSource(edit);
    Peer().Connect(edit, &QLineEdit::textEdited, [this] { Change(); });
}

QComboBox* TCustomComboBox::ComboBox() const {
    return Peer().WidgetAs<QComboBox>();
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
    if (value == style_) return;
    const bool wasEditable = style_ != csDropDownList;
    style_ = value;
    const bool editable = style_ != csDropDownList;
    if (editable == wasEditable) return;
    ComboBox()->setEditable(editable);
    if (editable) PrepareEdit();
}

void TCustomComboBox::SetItems(const TStrings& value) {
    items_->Assign(&value);
}

void TCustomComboBox::InsertItem(int index, const QString& text) {
    const TKeepChoice keep(ComboBox());
    const QSignalBlocker block(ComboBox());
    ComboBox()->insertItem(index, text);
}

int TCustomComboBox::SortedIndex(const QString& text) const {
    // After the equal ones, so items added in order keep it.
    QComboBox* box = ComboBox();
    const WideString wide = WideFromQString(text);
    int index = 0;
    while (index < box->count() && WideCompareText(WideFromQString(box->itemText(index)), wide) <= 0)
        ++index;
    return index;
}

void TCustomComboBox::DeleteItem(int index) {
    QComboBox* box = ComboBox();
    const bool chosen = box->currentIndex() == index;
    const TKeepChoice keep(box);
    const QSignalBlocker block(box);
    box->removeItem(index);
    // QComboBox would choose a neighbour.
    if (chosen) box->setCurrentIndex(-1);
}

void TCustomComboBox::ClearItems() {
    const TKeepChoice keep(ComboBox());
    const QSignalBlocker block(ComboBox());
    ComboBox()->clear();
}

void TCustomComboBox::SetSorted(bool value) {
    if (value == sorted_) return;
    sorted_ = value;
    if (!sorted_ || itemsW_->Count() < 2) return;
    QComboBox* box = ComboBox();
    const QString chosen = box->currentIndex() >= 0 ? box->currentText() : QString();
    struct Item {
        WideString text;
        TObject* object;
    };
    std::vector<Item> items;
    for (int i = 0; i < itemsW_->Count(); ++i)
        items.push_back({itemsW_->Get(i), itemsW_->GetObject(i)});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return WideCompareText(a.text, b.text) < 0; });
    {
        const TKeepChoice keep(box);
        const QSignalBlocker block(box);
        box->clear();
        for (const Item& item : items)
            box->addItem(ToQString(item.text), QVariant::fromValue(reinterpret_cast<quintptr>(item.object)));
    }
    if (!chosen.isEmpty()) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(box->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

int TCustomComboBox::ItemIndex() const {
    QComboBox* box = ComboBox();
    if (!box->isEditable()) return box->currentIndex();
    const QString text = box->lineEdit()->text();
    const int current = box->currentIndex();
    if (current >= 0 && box->itemText(current) == text) return current;
    return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TCustomComboBox::SetItemIndex(int value) {
    if (IsLoading()) {
        // The items may come later in the description.
        pendingIndex_ = value;
        indexPending_ = true;
        return;
    }
    QComboBox* box = ComboBox();
    if (value < -1 || value >= box->count()) value = -1;
    const QSignalBlocker block(box);
    box->setCurrentIndex(value);
    if (QLineEdit* edit = box->lineEdit()) edit->setText(value >= 0 ? box->itemText(value) : QString());
}

String TCustomComboBox::Text() const {
    return AnsiFromQString(ComboBox()->currentText());
}

void TCustomComboBox::SetText(const String& value) {
    if (IsLoading() && style_ == csDropDownList) {
        pendingText_ = value;
        textPending_ = true;
        return;
    }
    SetWideText(AnsiToWide(value));
}

WideString TCustomComboBox::WideText() const {
    return WideFromQString(ComboBox()->currentText());
}

void TCustomComboBox::SetWideText(const WideString& value) {
    QComboBox* box = ComboBox();
    QString text = ApplyCharCase(ToQString(value));
    // The edit holds no more than MaxLength; the item shown as current is the one of the text it holds
    // (else the box, leaving the focus, would take an item of that text as chosen by the user).
    if (box->isEditable() && maxLength_ > 0 && text.size() > maxLength_) text.truncate(maxLength_);
    const QSignalBlocker block(box);
    if (!box->isEditable()) {
        // The item of that text, letter case ignored, or none.
        box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text, Qt::MatchFixedString));
        return;
    }
    // The list shows the item of that text, if any, as the current one when it opens, and none otherwise
    // (the keys step on from the current one).
    const int current = box->currentIndex();
    if (current < 0 || box->itemText(current) != text)
        box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (box->lineEdit()->text() != text) box->lineEdit()->setText(text);
}

QString TCustomComboBox::ApplyCharCase(const QString& text) const {
    if (charCase_ == ecUpperCase) return text.toUpper();
    if (charCase_ == ecLowerCase) return text.toLower();
    return text;
}

void TCustomComboBox::SetMaxLength(Integer value) {
    maxLength_ = std::max<Integer>(value, 0);
    if (QLineEdit* edit = ComboBox()->lineEdit()) edit->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TCustomComboBox::SetTextLocked(bool value) {
    textLocked_ = value;
    if (auto* box = dynamic_cast<TQtComboBox*>(ComboBox())) box->locked = value;
    if (QLineEdit* edit = ComboBox()->lineEdit(); edit && edit->isReadOnly() != value)
        edit->setReadOnly(value);
}

void TCustomComboBox::SetCharCase(TEditCharCase value) {
    charCase_ = value;
    if (ComboBox()->isEditable()) SetWideText(WideText());
}

Integer TCustomComboBox::DropDownCount() const {
    return ComboBox()->maxVisibleItems();
}

void TCustomComboBox::SetDropDownCount(Integer value) {
    ComboBox()->setMaxVisibleItems(std::max<Integer>(value, 1));
}

bool TCustomComboBox::DroppedDown() const {
    return ComboBox()->view()->isVisible();
}

void TCustomComboBox::SetDroppedDown(bool value) {
    if (value == DroppedDown()) return;
    if (value)
        ComboBox()->showPopup();
    else
        ComboBox()->hidePopup();
}

int TCustomComboBox::SelStart() const {
    QLineEdit* edit = ComboBox()->lineEdit();
    if (!edit) return 0;
    return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

void TCustomComboBox::SetSelStart(int value) {
    if (QLineEdit* edit = ComboBox()->lineEdit()) edit->setCursorPosition(value);
}

int TCustomComboBox::SelLength() const {
    QLineEdit* edit = ComboBox()->lineEdit();
    return edit ? static_cast<int>(edit->selectedText().size()) : 0;
}

void TCustomComboBox::SetSelLength(int value) {
    QLineEdit* edit = ComboBox()->lineEdit();
    if (!edit) return;
    const int start = SelStart();
    if (value <= 0)
        edit->setCursorPosition(start);
    else
        edit->setSelection(start, value);
}

void TCustomComboBox::SelectAll() {
    if (QLineEdit* edit = ComboBox()->lineEdit()) edit->selectAll();
}

void TCustomComboBox::Clear() {
    items_->Clear();
    SetWideText(WideString());
}

void TCustomComboBox::Loaded() {
    TWinControl::Loaded();
    if (textPending_) {
        textPending_ = false;
        SetText(pendingText_);
    }
    if (indexPending_) {
        indexPending_ = false;
        SetItemIndex(pendingIndex_);
    }
}

void TCustomComboBox::Change() {
    OnChange(this);
}
void TCustomComboBox::Select() {
    OnSelect(this);
}
void TCustomComboBox::DropDown() {
    OnDropDown(this);
}
void TCustomComboBox::CloseUp() {
    OnCloseUp(this);
}

void TCustomComboBox::UserChose() {
    const std::weak_ptr<const void> alive = AliveToken();
    Click();
    if (alive.expired()) return;
    Change();
    if (!alive.expired()) Select();
}

void TCustomComboBox::KeyDown(Word& key, TShiftState shift) {
    const std::weak_ptr<const void> alive = AliveToken();
    TWinControl::KeyDown(key, shift); // OnKeyDown may free the combo box
    if (alive.expired() || !textLocked_) return;
    // The keys that step through the items; Home and End do so only without an edit to move in.
    const bool editable = ComboBox()->isEditable();
    if (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT ||
        (!editable && (key == VK_HOME || key == VK_END)))
        key = 0;
}

void TCustomComboBox::KeyPress(char16_t& key) {
    const std::weak_ptr<const void> alive = AliveToken();
    TWinControl::KeyPress(key); // OnKeyPress may free the combo box
    if (alive.expired() || key < 32) return;
    if (textLocked_) {
        // Neither typed into the edit nor picking an item of csDropDownList.
        key = 0;
        return;
    }
    if (charCase_ != ecNormal) key = ApplyCharCase(QString(QChar(key))).at(0).unicode();
    if (autoDropDown_ && !DroppedDown()) {
        SetDroppedDown(true);
        if (alive.expired()) return;
    }
    if (autoComplete_ && ComboBox()->isEditable() && Complete(key)) {
        key = 0;
        Change();
    }
}

bool TCustomComboBox::Complete(char16_t key) {
    QComboBox* box = ComboBox();
    QLineEdit* edit = box->lineEdit();
    if (edit->isReadOnly()) return false;
    const QString text = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end = edit->hasSelectedText() ? start + static_cast<int>(edit->selectedText().size()) : start;
    // Only typing at the end completes; typing inside the text edits it.
    if (end != text.size()) return false;
    const QString typed = text.left(start) + QChar(key);
    if (maxLength_ > 0 && typed.size() > maxLength_) return false;
    for (int i = 0; i < box->count(); ++i) {
        const QString item = ApplyCharCase(box->itemText(i));
        if (!item.startsWith(typed, Qt::CaseInsensitive)) continue;
        {
            const QSignalBlocker block(box);
            box->setCurrentIndex(i);
        }
        edit->setText(item);
        if (item.size() > typed.size())
            edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(item.size() - typed.size()));
        else
            edit->setCursorPosition(static_cast<int>(item.size()));
        // An open list follows the completion.
        if (box->view()->isVisible())
            box->view()->setCurrentIndex(box->model()->index(i, box->modelColumn()));
        return true;
    }
    return false;
}

} // namespace velmo
