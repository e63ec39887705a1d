/*
 * Presents a QListWidget as a list box whose strings live in the widget itself, with TListBoxItems
 * translating each string-list call into a call on the widget's rows. Qt reports selection changes
 * in the same way whether the user or code caused them, so code that changes the rows or the
 * selection raises changingInCode_ meanwhile, and SelectionChanged calls Click only when that
 * count is 0. Such code must also refresh lastIndex_ afterwards, because SelectionChanged compares
 * against it. A click on the row already selected changes no selection, and MouseDown and
 * RowClicked recognise it together.
 */
#include "platform/ui/listbox.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QListWidget>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace velmo {

namespace {

// Rows of at least `height` pixels, and never lower than the font's text.
class TRowHeightDelegate : public QStyledItemDelegate {
public:
    explicit TRowHeightDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    int height = 13;

    // With a height of 13 and a font 16 pixels high the row gets 16. The result does not depend on
    // the row's own text, which the uniform item sizes set in Init require.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(height, option.fontMetrics.height()));
        return size;
    }
};

[[noreturn]] void ItemIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The object's address is stored as a plain integer, so the row does not own the object and
// deleting the row leaves it alone. The caller owns the new item until it inserts it into a list.
QListWidgetItem* NewItem(const String& s, TObject* object = nullptr) {
    auto* item = new QListWidgetItem(ToQString(s));
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    return item;
}

} // namespace

// --- The items -----------------------------------------------------------------------------------------

// The list box's rows as TStrings: every call reads or writes the widget's items. Objects travel in the
// items' user data. Changes made here raise no OnClick.
class TListBoxItems : public TStrings {
public:
    // Only stores the reference, since the box is still being constructed when it creates this
    // object.
    explicit TListBoxItems(TCustomListBox& box) : box_(box) {}

    int Count() const override { return List()->count(); }
    String Get(int index) const override { return AnsiFromQString(Item(index)->text()); }
    void Put(int index, const String& s) override { Item(index)->setText(ToQString(s)); }
    TObject* GetObject(int index) const override {
        return reinterpret_cast<TObject*>(Item(index)->data(Qt::UserRole).value<quintptr>());
    }
    void PutObject(int index, TObject* object) override {
        Item(index)->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    }
    void Insert(int index, const String& s) override {
        // An index equal to Count is allowed and appends.
        if (index < 0 || index > Count()) ItemIndexError(index);
        InCode([&] { List()->insertItem(index, NewItem(s)); });
    }
    // Sorted rows are found by a linear scan: adding "bob" to "apple", "Bob" passes both rows, as
    // "Bob" compares equal, and returns 2. Each call rereads the rows it passes, so filling a long
    // sorted list gets slower as it grows.
    int Add(const String& s) override {
        if (!box_.sorted_) return TStrings::Add(s);
        // After the equal ones, so rows added in order keep it.
        int index = 0;
        while (index < Count() && AnsiCompareText(Get(index), s) <= 0)
            ++index;
        InCode([&] { List()->insertItem(index, NewItem(s)); });
        return index;
    }
    void Delete(int index) override {
        // Called only for its range check, so a bad index throws before anything changes.
        Item(index);
        InCode([&] {
            // Has to be read before the row is taken, since the selection may have moved
            // afterwards.
            const bool selected = box_.ItemIndex() == index;
            delete List()->takeItem(index);
            // The view would make a neighbour current; nothing is selected after the selected row goes.
            if (selected) {
                List()->clearSelection();
                List()->setCurrentItem(nullptr);
            }
        });
    }
    void Clear() override {
        InCode([&] { List()->clear(); });
    }

private:
    QListWidget* List() const { return box_.ListWidget(); }
    QListWidgetItem* Item(int index) const {
        if (index < 0 || index >= Count()) ItemIndexError(index);
        return List()->item(index);
    }
    // Runs a change to the rows with Click held back. A count instead of a flag lets such changes
    // nest, and it is lowered on an exception too, or user clicks would stay silent from then on.
    template <class F> void InCode(F&& change) {
        ++box_.changingInCode_;
        try {
            change();
        } catch (...) {
            --box_.changingInCode_;
            throw;
        }
        --box_.changingInCode_;
        // Rows can shift without a selection signal. With row 2 selected, an insert at 0 makes the
        // selected row 3; if lastIndex_ stayed 2, the user's next move to row 2 would look like no
        // change and raise no Click.
        box_.lastIndex_ = box_.ItemIndex();
    }

    TCustomListBox& box_;
};

// --- TCustomListBox ------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomListBox, TWinControl) {
    c.Property("ItemHeight", &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight).Default(13);
    c.Property("Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted).Default(false);
    c.Property("Items", &TCustomListBox::Items, &TCustomListBox::SetItems);
    c.Property("ItemIndex", &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex).Default(-1);
}

VELMO_DEFINE_CLASS(TListBox, TCustomListBox) {}

TCustomListBox::TCustomListBox(TComponent* owner) : TCustomListBox(owner, MakePeer<QListWidget>()) {}

TCustomListBox::TCustomListBox(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TWinControl(owner, std::move(peer)), items_(std::make_unique<TListBoxItems>(*this)) {
    Init();
}

TCustomListBox::~TCustomListBox() = default;

void TCustomListBox::Init() {
    QListWidget* list = ListWidget();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    // Parented to the list because setItemDelegate does not take ownership.
    auto* delegate = new TRowHeightDelegate(list);
    delegate->height = itemHeight_;
    list->setItemDelegate(delegate);
    // The viewport receives the mouse clicks (OnMouseDown, OnDblClick, context-menu requests).
    Peer().AddEventSource(list->viewport());
    Peer().Connect(list, &QListWidget::itemSelectionChanged, [this] { SelectionChanged(); });
    // Emitted when the button goes up on the row it went down on.
    Peer().Connect(list, &QListWidget::itemClicked, [this] { RowClicked(); });
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
}

QListWidget* TCustomListBox::ListWidget() const {
    return Peer().WidgetAs<QListWidget>();
}

void TCustomListBox::SetItems(const TStrings& value) {
    items_->Assign(&value);
}

// Reads the selection and not the current row, since Qt can have a current row that is not
// selected. Single selection mode makes the first entry the only one.
int TCustomListBox::ItemIndex() const {
    const QList<QListWidgetItem*> selected = ListWidget()->selectedItems();
    return selected.isEmpty() ? -1 : ListWidget()->row(selected.first());
}

// An index outside the rows selects nothing: with 3 rows, 3 has the same effect as -1.
void TCustomListBox::SetItemIndex(int value) {
    if (IsLoading()) {
        // The items may come later in the description.
        pendingIndex_ = value;
        indexPending_ = true;
        return;
    }
    QListWidget* list = ListWidget();
    ++changingInCode_;
    if (value < 0 || value >= list->count()) {
        list->clearSelection();
        list->setCurrentItem(nullptr);
    } else {
        list->setCurrentRow(value);
        list->scrollToItem(list->item(value));
    }
    --changingInCode_;
    lastIndex_ = ItemIndex();
}

void TCustomListBox::SelectionChanged() {
    const int index = ItemIndex();
    // Qt may signal although the selected row is the same. lastIndex_ is then updated before
    // Click, so a handler that changes the selection again is compared with the new row.
    if (index == lastIndex_) return;
    lastIndex_ = index;
    if (changingInCode_ == 0) Click();
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // Runs before the widget moves the selection.
    if (button == mbLeft) {
        indexAtPress_ = ItemIndex();
        rowAtPress_ = ItemAtPos(Point(x, y), true);
    }
    TWinControl::MouseDown(button, shift, x, y);
}

void TCustomListBox::RowClicked() {
    // A click that moved the selection raised OnClick when it did.
    const bool stayed = rowAtPress_ >= 0 && rowAtPress_ == indexAtPress_ && rowAtPress_ == ItemIndex();
    indexAtPress_ = rowAtPress_ = -1;
    if (stayed) Click();
}

void TCustomListBox::SetItemHeight(Integer value) {
    itemHeight_ = std::max<Integer>(value, 1);
    RelayoutRows();
}

void TCustomListBox::FontChanged() {
    TWinControl::FontChanged();
    RelayoutRows();
}

// The delegate's new height alone changes nothing on screen; the view has to lay the rows out to
// ask for it.
void TCustomListBox::RelayoutRows() {
    QListWidget* list = ListWidget();
    if (auto* delegate = dynamic_cast<TRowHeightDelegate*>(list->itemDelegate())) delegate->height = itemHeight_;
    list->doItemsLayout();
}

// Switching sorting off leaves the rows as they stand. Switching it on sorts them once, and later
// additions are placed by TListBoxItems::Add.
void TCustomListBox::SetSorted(bool value) {
    if (value == sorted_) return;
    sorted_ = value;
    if (!sorted_ || Count() < 2) return;
    QListWidget* list = ListWidget();
    // Remembered as an item, because its row number changes with the sort.
    QListWidgetItem* selected = ItemIndex() >= 0 ? list->item(ItemIndex()) : nullptr;
    std::vector<QListWidgetItem*> rows;
    ++changingInCode_;
    // takeItem passes ownership to this function, so the vector holds the only pointers to the
    // rows until addItem returns them to the list. Emptying the list also loses the selection,
    // which is restored below.
    while (list->count() > 0)
        rows.push_back(list->takeItem(0));
    // A stable sort leaves rows that differ only in letter case in their old order, matching how
    // Add places equal strings.
    std::stable_sort(rows.begin(), rows.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
        return AnsiCompareText(AnsiFromQString(a->text()), AnsiFromQString(b->text())) < 0;
    });
    for (QListWidgetItem* row : rows)
        list->addItem(row);
    if (selected) list->setCurrentItem(selected);
    --changingInCode_;
    lastIndex_ = ItemIndex();
}

// Probes a point just inside the viewport's corner; an empty list gives 0.
int TCustomListBox::TopIndex() const {
    const QModelIndex index = ListWidget()->indexAt(QPoint(1, 1));
    return index.isValid() ? index.row() : 0;
}

// An index outside the rows is ignored. A row near the end may stay below the top, since the view
// scrolls no further than its range.
void TCustomListBox::SetTopIndex(int value) {
    QListWidget* list = ListWidget();
    if (value >= 0 && value < list->count())
        list->scrollToItem(list->item(value), QAbstractItemView::PositionAtTop);
}

TRect TCustomListBox::ItemRect(int index) const {
    QListWidget* list = ListWidget();
    if (index < 0 || index >= list->count()) return TRect{};
    const QRect r = list->visualItemRect(list->item(index));
    // visualItemRect answers in viewport coordinates, which start inside the list's frame. With a
    // frame 1 pixel wide, a row at (0, 0) there is at (1, 1) here. ItemAtPos maps the other way.
    const QPoint topLeft = list->viewport()->mapTo(list, r.topLeft());
    return Bounds(topLeft.x(), topLeft.y(), r.width(), r.height());
}

int TCustomListBox::ItemAtPos(TPoint pos, bool existing) const {
    QListWidget* list = ListWidget();
    const QPoint p = list->viewport()->mapFrom(list, QPoint(pos.X, pos.Y));
    const QModelIndex index = list->indexAt(p);
    if (index.isValid()) return index.row();
    return existing ? -1 : list->count();
}

void TCustomListBox::Loaded() {
    TWinControl::Loaded();
    // Runs after the base class, and needs IsLoading to be false by then, or SetItemIndex would
    // just store the index again.
    if (indexPending_) {
        indexPending_ = false;
        SetItemIndex(pendingIndex_);
    }
}

} // namespace velmo
