#include "platform/ui/widestrings.h"

#include "platform/core/ansi.h"
#include "platform/core/classinfo.h"
#include "platform/core/exception.h"

#include <QChar>
#include <algorithm>

namespace velmo {

VELMO_DEFINE_CLASS(TWideStrings, TPersistent) {}
VELMO_DEFINE_CLASS(TWideStringList, TWideStrings) {}

namespace {

[[noreturn]] void IndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Runs BeginUpdate/EndUpdate around a scope, also when it throws.
template <class L> class UpdateScope {
public:
    explicit UpdateScope(L& strings) : strings_(strings) { strings_.BeginUpdate(); }
    ~UpdateScope() { strings_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

private:
    L& strings_;
};

// The code point at `i`, moving `i` past it; an unpaired surrogate stands for itself.
char32_t NextCodePoint(const WideString& s, std::size_t& i) {
    const char16_t c = s[i++];
    if (QChar::isHighSurrogate(c) && i < s.size() && QChar::isLowSurrogate(s[i]))
        return QChar::surrogateToUcs4(c, s[i++]);
    return c;
}

int CompareCodePoints(const WideString& a, const WideString& b, bool foldCase) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = NextCodePoint(a, i);
        char32_t y = NextCodePoint(b, j);
        if (foldCase) {
            x = QChar::toCaseFolded(x);
            y = QChar::toCaseFolded(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace

int WideCompareStr(const WideString& a, const WideString& b) {
    return CompareCodePoints(a, b, false);
}

int WideCompareText(const WideString& a, const WideString& b) {
    return CompareCodePoints(a, b, true);
}

// --- TWideStrings ---------------------------------------------------------------------------------------

void TWideStrings::Put(int index, const WideString& s) {
    TObject* object = GetObject(index);
    UpdateScope update(*this);
    Delete(index);
    InsertObject(index, s, object);
}

TObject* TWideStrings::GetObject(int) const {
    return nullptr;
}

void TWideStrings::PutObject(int, TObject*) {}

int TWideStrings::Add(const WideString& s) {
    const int index = Count();
    Insert(index, s);
    return index;
}

int TWideStrings::AddObject(const WideString& s, TObject* object) {
    const int index = Add(s);
    PutObject(index, object);
    return index;
}

void TWideStrings::InsertObject(int index, const WideString& s, TObject* object) {
    Insert(index, s);
    PutObject(index, object);
}

void TWideStrings::AddStrings(const TWideStrings& strings) {
    UpdateScope update(*this);
    for (int i = 0; i < strings.Count(); ++i)
        AddObject(strings.Get(i), strings.GetObject(i));
}

void TWideStrings::AddStrings(const TStrings& strings) {
    UpdateScope update(*this);
    for (int i = 0; i < strings.Count(); ++i)
        AddObject(AnsiToWide(strings.Get(i)), strings.GetObject(i));
}

int TWideStrings::CompareStrings(const WideString& a, const WideString& b) const {
    return CaseSensitive() ? WideCompareStr(a, b) : WideCompareText(a, b);
}

int TWideStrings::IndexOf(const WideString& s) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

int TWideStrings::IndexOfObject(const TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

int TWideStrings::IndexOfName(const WideString& name) const {
    for (int i = 0; i < Count(); ++i) {
        const WideString line = Get(i);
        const auto eq = line.find(u'=');
        if (eq != WideString::npos && CompareStrings(line.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

void TWideStrings::Exchange(int index1, int index2) {
    UpdateScope update(*this);
    const WideString s1 = Get(index1);
    TObject* o1 = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, o1);
}

void TWideStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    UpdateScope update(*this);
    const WideString s = Get(curIndex);
    TObject* o = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, o);
}

WideString TWideStrings::Text() const {
    WideString text;
    for (int i = 0; i < Count(); ++i) {
        text += Get(i);
        text += u'\n';
    }
    return text;
}

void TWideStrings::SetText(const WideString& text) {
    UpdateScope update(*this);
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == WideString::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == u'\r' && start < text.size() && text[start] == u'\n') ++start;
    }
}

void TWideStrings::BeginUpdate() {
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TWideStrings::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TWideStrings::SetUpdateState(bool) {}

void TWideStrings::Assign(const TPersistent* source) {
    if (source == this) return;
    if (const auto* wide = dynamic_cast<const TWideStrings*>(source)) {
        UpdateScope update(*this);
        Clear();
        AddStrings(*wide);
        return;
    }
    if (const auto* ansi = dynamic_cast<const TStrings*>(source)) {
        // Convert first, so that a string the code page cannot take leaves the list as it was.
        TWideStringList converted;
        converted.AddStrings(*ansi);
        Assign(&converted);
        return;
    }
    TPersistent::Assign(source);
}

void TWideStrings::AssignTo(TPersistent* dest) const {
    auto* ansi = dynamic_cast<TStrings*>(dest);
    if (!ansi) {
        TPersistent::AssignTo(dest);
        return;
    }
    TStringList converted;
    for (int i = 0; i < Count(); ++i)
        converted.AddObject(WideToAnsi(Get(i)), GetObject(i));
    ansi->Assign(&converted);
}

bool TWideStrings::Equals(const TWideStrings& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

// --- TWideStringList ------------------------------------------------------------------------------------

TWideStringList::TWideStringList(std::initializer_list<WideString> lines) {
    for (const WideString& line : lines)
        items_.push_back({line, nullptr});
}

void TWideStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) IndexError(index);
}

WideString TWideStringList::Get(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].text;
}

void TWideStringList::Put(int index, const WideString& s) {
    CheckIndex(index);
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    Changing();
    items_[static_cast<std::size_t>(index)].text = s;
    Changed();
}

TObject* TWideStringList::GetObject(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].object;
}

void TWideStringList::PutObject(int index, TObject* object) {
    CheckIndex(index);
    Changing();
    items_[static_cast<std::size_t>(index)].object = object;
    Changed();
}

void TWideStringList::Insert(int index, const WideString& s) {
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count()) IndexError(index);
    InsertItem(index, s, nullptr);
}

void TWideStringList::InsertItem(int index, const WideString& s, TObject* object) {
    Changing();
    items_.insert(items_.begin() + index, Item{s, object});
    Changed();
}

void TWideStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TWideStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

int TWideStringList::Add(const WideString& s) {
    if (!sorted_) return TWideStrings::Add(s);
    int index = 0;
    if (Find(s, index)) {
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
    }
    InsertItem(index, s, nullptr);
    return index;
}

int TWideStringList::IndexOf(const WideString& s) const {
    if (!sorted_) return TWideStrings::IndexOf(s);
    int index = 0;
    return Find(s, index) ? index : -1;
}

bool TWideStringList::Find(const WideString& s, int& index) const {
    int low = 0;
    int high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int cmp = CompareStrings(items_[static_cast<std::size_t>(mid)].text, s);
        if (cmp < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (cmp == 0) {
                found = true;
                if (duplicates_ != dupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

void TWideStringList::Sort() {
    Changing();
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
    Changed();
}

void TWideStringList::SetSorted(bool value) {
    if (value == sorted_) return;
    if (value) Sort();
    sorted_ = value;
}

void TWideStringList::SetCaseSensitive(bool value) {
    if (value == caseSensitive_) return;
    caseSensitive_ = value;
    if (sorted_) Sort();
}

void TWideStringList::Changing() {
    if (UpdateCount() == 0) OnChanging(this);
}

void TWideStringList::Changed() {
    if (UpdateCount() == 0) OnChange(this);
}

void TWideStringList::SetUpdateState(bool updating) {
    if (updating)
        OnChanging(this);
    else
        OnChange(this);
}

} // namespace velmo
