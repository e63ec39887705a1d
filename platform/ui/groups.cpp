/*
 * Wraps a QGroupBox as a captioned container and builds on it a group with one radio button for
 * each string of a list. A change to the list reaches ItemsChanged, which matches the buttons to
 * the strings, then applies the choice and places the buttons. A button's id in the QButtonGroup
 * is the index of its string, and the other methods look buttons up by that id. A choice made in
 * code goes through ApplyChoice, a user's through UserChose, and of the two only UserChose calls
 * Click.
 */
#include "platform/ui/groups.h"

#include "platform/ui/peer_qt.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <algorithm>

namespace velmo {

// --- TCustomGroupBox -----------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomGroupBox, TWinControl) {
    c.Property("Caption", &TCustomGroupBox::Caption, &TCustomGroupBox::SetCaption).Default("");
}

VELMO_DEFINE_CLASS(TGroupBox, TCustomGroupBox) {}

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TCustomGroupBox(owner, MakePeer<QGroupBox>()) {}

// The peer's widget has to be a QGroupBox, since Init uses it at once. Virtual calls made during
// Init stop at this class, so overrides in derived classes do not see the first SetBounds.
TCustomGroupBox::TCustomGroupBox(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TWinControl(owner, std::move(peer)) {
    Init();
}

void TCustomGroupBox::Init() {
    // The group shows its Color behind the frame.
    GroupBox()->setAutoFillBackground(true);
    SetBounds(0, 0, 185, 105);
}

QGroupBox* TCustomGroupBox::GroupBox() const {
    return Peer().WidgetAs<QGroupBox>();
}

void TCustomGroupBox::TextChanged() {
    TWinControl::TextChanged();
    GroupBox()->setTitle(ToQString(Caption()));
    // The caption's height decides where the client area begins.
    Realign();
}

void TCustomGroupBox::FontChanged() {
    TWinControl::FontChanged();
    Realign();
}

// Replaces the incoming rectangle instead of shrinking it. QGroupBox keeps its contents margins in
// step with its title and frame, so a new caption or font has to be followed by Realign.
void TCustomGroupBox::AdjustClientRect(TRect& rect) const {
    const QRect r = GroupBox()->contentsRect();
    rect = Bounds(r.x(), r.y(), r.width(), r.height());
}

// --- TCustomRadioGroup ---------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomRadioGroup, TCustomGroupBox) {
    c.Property("Columns", &TCustomRadioGroup::Columns, &TCustomRadioGroup::SetColumns).Default(1);
    c.Property("Items", &TCustomRadioGroup::Items, &TCustomRadioGroup::SetItems);
    c.Property("ItemIndex", &TCustomRadioGroup::ItemIndex, &TCustomRadioGroup::SetItemIndex).Default(-1);
}

VELMO_DEFINE_CLASS(TRadioGroup, TCustomRadioGroup) {}

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner)
    : TCustomGroupBox(owner), items_(std::make_unique<TStringList>()) {
    // The pointer is not stored: the group box owns the object as its Qt parent, and ButtonGroup
    // finds it again by type.
    new QButtonGroup(GroupBox());
    items_->OnChange = [this](TObject*) { ItemsChanged(); };
    SetTabStop(true);
}

TCustomRadioGroup::~TCustomRadioGroup() {
    // The callback captures this, so it is cut before the members go; a change notice during
    // teardown would otherwise run ItemsChanged on a half-destroyed group.
    items_->OnChange = nullptr;
}

QButtonGroup* TCustomRadioGroup::ButtonGroup() const {
    return GroupBox()->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

void TCustomRadioGroup::SetItems(const TStrings& value) {
    items_->Assign(&value);
}

// Keeps the buttons that still have a string: going from 5 strings to 3 removes ids 4 and 3 and
// only sets the text of the rest. The choice is kept by index, not by string, and is dropped when
// its index no longer exists.
void TCustomRadioGroup::ItemsChanged() {
    QButtonGroup* group = ButtonGroup();
    const int count = items_->Count();
    for (int i = static_cast<int>(group->buttons().size()) - 1; i >= count; --i) {
        QAbstractButton* button = group->button(i);
        // Leaves the group before it is deleted, because a button waiting for deleteLater would
        // otherwise still be found under its id.
        group->removeButton(button);
        // The button may be the one whose click is being handled.
        if (InEventDelivery()) {
            button->hide();
            button->deleteLater();
        } else {
            delete button;
        }
    }
    for (int i = 0; i < count; ++i) {
        QAbstractButton* button = group->button(i);
        if (!button) {
            button = new QRadioButton(GroupBox());
            group->addButton(button, i);
            button->setFocusPolicy(Qt::StrongFocus);
            // Keys and clicks on the button are the group's.
            Peer().AddEventSource(button);
            // The captured index stays right because a button keeps its id for life.
            Peer().Connect(button, &QAbstractButton::clicked, [this, i] { UserChose(i); });
            button->show();
        }
        button->setText(ToQString(items_->Get(i)));
    }
    if (itemIndex_ >= count) itemIndex_ = -1;
    ApplyChoice();
    LayoutButtons();
}

void TCustomRadioGroup::SetItemIndex(int value) {
    if (IsLoading()) {
        // The items may come later in the description.
        pendingIndex_ = value;
        indexPending_ = true;
        return;
    }
    if (value < -1 || value >= items_->Count()) value = -1;
    if (value == itemIndex_) return;
    itemIndex_ = value;
    ApplyChoice();
}

// Brings the buttons in line with itemIndex_. setChecked does not emit clicked, so this never
// comes back through UserChose and raises no Click.
void TCustomRadioGroup::ApplyChoice() {
    QButtonGroup* group = ButtonGroup();
    // An exclusive group cannot uncheck its last checked button.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(group->id(button) == itemIndex_);
    group->setExclusive(true);
    UpdateFocusTarget();
}

// Qt has already checked the button, so only the index and the focus target are updated. Clicking
// the chosen button again also emits clicked, and the first test drops it. Click comes last so
// that its handlers see the new index.
void TCustomRadioGroup::UserChose(int index) {
    if (index == itemIndex_) return;
    itemIndex_ = index;
    UpdateFocusTarget();
    Click();
}

void TCustomRadioGroup::UpdateFocusTarget() {
    QButtonGroup* group = ButtonGroup();
    // With nothing chosen the first button takes the focus. An empty group has no button 0, and
    // the null target then removes the focus proxy.
    QAbstractButton* target = group->button(std::max(itemIndex_, 0));
    GroupBox()->setFocusProxy(target);
}

void TCustomRadioGroup::SetColumns(Integer value) {
    columns_ = std::clamp<Integer>(value, 1, 16);
    LayoutButtons();
}

void TCustomRadioGroup::Resize() {
    LayoutButtons();
    TCustomGroupBox::Resize();
}

void TCustomRadioGroup::FontChanged() {
    TCustomGroupBox::FontChanged();
    // Before the constructor finished there are no items yet.
    if (items_) LayoutButtons();
}

// Fills column by column. Five items in 2 columns give (5 + 2 - 1) / 2 = 3 rows, so items 0 to 2
// stand in the first column and 3 and 4 in the second. Each item must have its button by now,
// which is why ItemsChanged calls this last.
void TCustomRadioGroup::LayoutButtons() {
    if (!items_) return;
    QButtonGroup* group = ButtonGroup();
    const int count = items_->Count();
    // An empty list would make rows 0, and the height is divided by it below.
    if (!group || count == 0) return;
    TRect area = ClientRect();
    AdjustClientRect(area);
    const int rows = (count + columns_ - 1) / columns_;
    const int columnWidth = area.Width() / columns_;
    const int rowHeight = std::max(area.Height() / rows, 0);
    for (int i = 0; i < count; ++i) {
        QAbstractButton* button = group->button(i);
        const int column = i / rows;
        const int row = i % rows;
        // A row lower than its button (a group a line high, under a tall caption font) keeps the button
        // whole: squeezed, Qt would clip its circle and text. It then reaches up beside the caption, but
        // not past the group's bottom.
        const int height = button->sizeHint().height();
        int top = area.Top + row * rowHeight + (rowHeight - height) / 2;
        if (height > rowHeight) top = std::max(std::min(top, Height() - height), 0);
        button->setGeometry(area.Left + column * columnWidth + 6, top, std::max(columnWidth - 8, 0), height);
    }
}

void TCustomRadioGroup::Loaded() {
    TCustomGroupBox::Loaded();
    if (indexPending_) {
        indexPending_ = false;
        // Relies on IsLoading being false by now; otherwise SetItemIndex would only store the
        // index again.
        SetItemIndex(pendingIndex_);
    }
}

} // namespace velmo
