// The member definitions of TBasicStrings and TBasicStringList (basicstrings.h), for the files that
// instantiate a kind of list (stringlist.cpp, platform/ui/widestrings.cpp).
#pragma once

#include <algorithm>
#include <string>

#include "platform/core/basicstrings.h"
#include "platform/core/exception.h"

namespace velmo {

namespace stringlist_detail {

[[noreturn]] inline void IndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Runs BeginUpdate/EndUpdate around a scope, also when it throws.
template <class L>
class TUpdateScope {
public:
    // The outermost scope on a list reaches SetUpdateState, so a nested one, as when Assign calls
    // AddStrings, just moves the counter.
    explicit TUpdateScope(L& strings) : strings_(strings) { strings_.BeginUpdate(); }
    ~TUpdateScope() { strings_.EndUpdate(); }
    // A copy would call EndUpdate a second time for one BeginUpdate and close an enclosing update
    // early.
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    L& strings_;
};

} // namespace stringlist_detail

// --- TBasicStrings ---------------------------------------------------------------------------------------

template <class S>
void TBasicStrings<S>::Put(int index, const S& s) {
    // The object must be read before Delete removes its entry; InsertObject then puts it back
    // beside the new string. Inside one update the delete and insert count as a single change.
    TObject* object = GetObject(index);
    stringlist_detail::TUpdateScope update(*this);
    Delete(index);
    InsertObject(index, s, object);
}

template <class S>
TObject* TBasicStrings<S>::GetObject(int) const {
    // A list that stores no objects can leave this and PutObject as they are: reads give nullptr
    // and writes are dropped, so AddObject and Exchange still work on it.
    return nullptr;
}

template <class S>
void TBasicStrings<S>::PutObject(int, TObject*) {}

template <class S>
int TBasicStrings<S>::Add(const S& s) {
    // The count before the insertion is the position the new string gets at the end.
    const int index = Count();
    Insert(index, s);
    return index;
}

template <class S>
int TBasicStrings<S>::AddObject(const S& s, TObject* object) {
    // The position must come from Add, not from Count: a sorted list may place the string
    // anywhere, or answer the index of an existing equal string under dupIgnore, whose object is
    // then replaced by this one.
    const int index = Add(s);
    PutObject(index, object);
    return index;
}

template <class S>
void TBasicStrings<S>::InsertObject(int index, const S& s, TObject* object) {
    Insert(index, s);
    PutObject(index, object);
}

template <class S>
void TBasicStrings<S>::AddStrings(const TBasicStrings& strings) {
    stringlist_detail::TUpdateScope update(*this);
    for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

template <class S>
int TBasicStrings<S>::IndexOf(const S& s) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

template <class S>
int TBasicStrings<S>::IndexOfObject(const TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

template <class S>
int TBasicStrings<S>::IndexOfName(const S& name) const {
    for (int i = 0; i < Count(); ++i) {
        const S line = Get(i);
        // The first '=' ends the name, so "a=b=c" has the name "a". Lines without '=' are passed
        // over, and "=x" matches an empty name.
        const auto eq = line.find(typename S::value_type('='));
        if (eq != S::npos && CompareStrings(line.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

template <class S>
void TBasicStrings<S>::Exchange(int index1, int index2) {
    stringlist_detail::TUpdateScope update(*this);
    // The first string and object are saved because the next two writes overwrite them. Put leaves
    // the object at its index alone, hence the separate PutObject calls. A sorted stored list
    // refuses this through Put.
    const S s1 = Get(index1);
    TObject* o1 = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, o1);
}

template <class S>
void TBasicStrings<S>::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    stringlist_detail::TUpdateScope update(*this);
    // `newIndex` counts positions after the removal: moving 0 to 2 in A, B, C first leaves B, C
    // and then gives B, C, A.
    const S s = Get(curIndex);
    TObject* o = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, o);
}

template <class S>
S TBasicStrings<S>::Text() const {
    S text;
    for (int i = 0; i < Count(); ++i) {
        text += Get(i);
        // The last line gets its "\n" too, so a list with one empty string gives "\n" while an
        // empty list gives "". SetText relies on this to tell the two apart.
        text += typename S::value_type('\n');
    }
    return text;
}

template <class S>
void TBasicStrings<S>::SetText(const S& text) {
    using C = typename S::value_type;
    // The closing zero ends the set for find_first_of, which takes a zero-terminated array here;
    // building it from C serves both narrow and wide strings.
    const C lineEnds[] = {C('\r'), C('\n'), C(0)};
    stringlist_detail::TUpdateScope update(*this);
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(lineEnds, start);
        // Text after the last line end becomes a line of its own; text that stops at a line end
        // adds no empty line, so "a\n" is one line.
        if (end == S::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        start = end + 1;
        // Steps over the "\n" of a "\r\n" pair, which would otherwise yield an extra empty line.
        // "a\r\n\nb" gives "a", "" and "b": the first end is at 1, start moves to 3, and the "\n"
        // there closes the empty line.
        if (text[end] == C('\r') && start < text.size() && text[start] == C('\n')) ++start;
    }
}

template <class S>
void TBasicStrings<S>::BeginUpdate() {
    // The counter rises before the call, so changes made by an OnChanging handler already count as
    // part of the update.
    if (updateCount_++ == 0) SetUpdateState(true);
}

template <class S>
void TBasicStrings<S>::EndUpdate() {
    // A call without a matching BeginUpdate is ignored, which keeps the counter from going
    // negative.
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

template <class S>
void TBasicStrings<S>::SetUpdateState(bool) {}

template <class S>
void TBasicStrings<S>::Assign(const TPersistent* source) {
    // The cast also fails for null and for a list of the other string kind; those go to the
    // inherited Assign.
    const auto* other = dynamic_cast<const TBasicStrings*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Without this check Clear would empty the source before it is copied.
    if (other == this) return;
    stringlist_detail::TUpdateScope update(*this);
    Clear();
    AddStrings(*other);
}

template <class S>
bool TBasicStrings<S>::Equals(const TBasicStrings& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

// --- TBasicStringList -------------------------------------------------------------------------------------

template <class L>
TBasicStringList<L>::TBasicStringList(std::initializer_list<S> lines) {
    // Fills the storage directly: no handler can be attached yet, and the list starts unsorted, so
    // the given order and duplicates stay.
    for (const S& line : lines) items_.push_back({line, nullptr});
}

template <class L>
void TBasicStringList<L>::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) stringlist_detail::IndexError(index);
}

template <class L>
auto TBasicStringList<L>::Get(int index) const -> S {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].text;
}

template <class L>
void TBasicStringList<L>::Put(int index, const S& s) {
    CheckIndex(index);
    // Writing in place could break the order that Find depends on. PutObject has no such check
    // because objects play no part in the order.
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    Changing();
    items_[static_cast<std::size_t>(index)].text = s;
    Changed();
}

template <class L>
TObject* TBasicStringList<L>::GetObject(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].object;
}

template <class L>
void TBasicStringList<L>::PutObject(int index, TObject* object) {
    CheckIndex(index);
    Changing();
    items_[static_cast<std::size_t>(index)].object = object;
    Changed();
}

template <class L>
void TBasicStringList<L>::Insert(int index, const S& s) {
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    // An index equal to Count is valid here, unlike in CheckIndex, and appends.
    if (index < 0 || index > Count()) stringlist_detail::IndexError(index);
    InsertItem(index, s, nullptr);
}

template <class L>
void TBasicStringList<L>::InsertItem(int index, const S& s, TObject* object) {
    // Checks neither the index nor the sorted state; Insert and Add do that first. Add needs this
    // way in because Insert refuses a sorted list.
    Changing();
    items_.insert(items_.begin() + index, Item{s, object});
    Changed();
}

template <class L>
void TBasicStringList<L>::Delete(int index) {
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

template <class L>
void TBasicStringList<L>::Clear() {
    // Clearing an empty list raises no events.
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

template <class L>
int TBasicStringList<L>::Add(const S& s) {
    if (!sorted_) return L::Add(s);
    int index = 0;
    if (Find(s, index)) {
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
    }
    // With dupAccept, Find answers the first equal string, so the new one goes in front of its
    // equals.
    InsertItem(index, s, nullptr);
    return index;
}

template <class L>
int TBasicStringList<L>::IndexOf(const S& s) const {
    if (!sorted_) return L::IndexOf(s);
    int index = 0;
    return Find(s, index) ? index : -1;
}

template <class L>
bool TBasicStringList<L>::Find(const S& s, int& index) const {
    // Requires the items to be in CompareStrings order. The search narrows to the first item not
    // less than `s`, which is also the insertion point: looking for b in a, c ends with index 1.
    // An empty list answers false with index 0.
    int low = 0;
    int high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int cmp = this->CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
        if (cmp < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (cmp == 0) {
                found = true;
                // Without dupAccept one match is enough: low = mid with high = mid - 1 ends the
                // loop at that item. With dupAccept the search goes on to the left, so in a, b, b,
                // b, c it moves from the match at 2 to the first one at 1.
                if (duplicates_ != dupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

template <class L>
void TBasicStringList<L>::Sort() {
    Changing();
    // The stable sort keeps equal strings in their present order, each with its object. It does
    // not set `sorted_`, so a later Insert may break the order again.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return this->CompareStrings(a.text, b.text) < 0; });
    Changed();
}

template <class L>
void TBasicStringList<L>::SetSorted(bool value) {
    if (value == sorted_) return;
    // The items are put in order before the flag is set, since Add and IndexOf search by halves
    // from then on. Turning the flag off leaves the order as it is.
    if (value) Sort();
    sorted_ = value;
}

template <class L>
void TBasicStringList<L>::SetCaseSensitive(bool value) {
    if (value == caseSensitive_) return;
    // The new rule must be in force before Sort, which compares by it; a sorted list left in the
    // old order would mislead Find.
    caseSensitive_ = value;
    if (sorted_) Sort();
}

template <class L>
void TBasicStringList<L>::Changing() {
    // Inside an update the single events stay silent; SetUpdateState raises one pair for the whole
    // group.
    if (this->UpdateCount() == 0) OnChanging(this);
}

template <class L>
void TBasicStringList<L>::Changed() {
    if (this->UpdateCount() == 0) OnChange(this);
}

template <class L>
void TBasicStringList<L>::SetUpdateState(bool updating) {
    // Calls the events directly, as Changing would be silenced by the counter, already 1 here. The
    // pair is raised even when nothing changes between BeginUpdate and EndUpdate.
    if (updating)
        OnChanging(this);
    else
        OnChange(this);
}

} // namespace velmo
