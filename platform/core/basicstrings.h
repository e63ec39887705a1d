// The string lists' machinery for one kind of string S (String, WideString): TBasicStrings<S>, the
// abstract list of strings with attached objects, and TBasicStringList<L>, which stores the strings of
// the abstract list L. TStrings/TStringList (stringlist.h) and TWideStrings/TWideStringList
// (platform/ui/widestrings.h) are these with their own class descriptions and comparison.
//
// An attached object is not owned: the list only carries the pointer beside its string. `IndexOf` and
// `Find` compare with CompareStrings, which each kind of list defines (without regard to letter case
// unless the list is case-sensitive). `Text` joins the lines, each followed by "\n"; setting it splits at
// "\n", "\r\n" or "\r".
//
// Between BeginUpdate and EndUpdate a stored list reports its changes once, at the end (OnChanging when
// the first change begins, OnChange when the last EndUpdate closes).
//
// The member definitions are in basicstrings_impl.h, which only the files that instantiate a list
// include.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/object.h"

namespace velmo {

template <class S>
class TBasicStrings : public TPersistent {
public:
    using StringType = S;

    virtual int Count() const = 0;
    // The string at `index`; EListError outside the range.
    virtual S Get(int index) const = 0;
    virtual void Put(int index, const S& s);
    virtual TObject* GetObject(int index) const;
    virtual void PutObject(int index, TObject* object);
    virtual void Insert(int index, const S& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    S Strings(int index) const { return Get(index); }
    S operator[](int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }
    bool Empty() const { return Count() == 0; }

    // Appends a string (with an object) and answers its index.
    virtual int Add(const S& s);
    int AddObject(const S& s, TObject* object);
    void InsertObject(int index, const S& s, TObject* object);
    void AddStrings(const TBasicStrings& strings);

    // The index of the first string equal to `s` (by CompareStrings), or -1.
    virtual int IndexOf(const S& s) const;
    int IndexOfObject(const TObject* object) const;
    // The index of the first "name=value" line whose name is `name`, or -1.
    int IndexOfName(const S& name) const;

    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);

    S Text() const;
    void SetText(const S& text);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Copies the strings and objects of another list of the same kind, inside one update.
    void Assign(const TPersistent* source) override;
    // Same strings in the same order (objects are not compared).
    bool Equals(const TBasicStrings& other) const;

    virtual bool CaseSensitive() const { return false; }

protected:
    // Runs when the outermost update begins (true) and ends (false).
    virtual void SetUpdateState(bool updating);
    // <0, 0 or >0, by the list's case rule.
    virtual int CompareStrings(const S& a, const S& b) const = 0;

private:
    int updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The stored list over the abstract list L (TStrings or TWideStrings).
template <class L>
class TBasicStringList : public L {
public:
    using S = typename L::StringType;

    TBasicStringList() = default;
    TBasicStringList(std::initializer_list<S> lines);

    int Count() const override { return static_cast<int>(items_.size()); }
    S Get(int index) const override;
    void Put(int index, const S& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    void Insert(int index, const S& s) override;
    void Delete(int index) override;
    void Clear() override;

    // A sorted list inserts in order; `Add` then ignores, accepts or refuses a duplicate as
    // `Duplicates` says (dupError raises EListError).
    int Add(const S& s) override;
    int IndexOf(const S& s) const override;
    // Binary search of a sorted list: answers true when found; `index` is where `s` is or would be.
    bool Find(const S& s, int& index) const;
    void Sort();

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    bool CaseSensitive() const override { return caseSensitive_; }
    void SetCaseSensitive(bool value);

    TEvent<TObject*> OnChange;
    TEvent<TObject*> OnChanging;

protected:
    void SetUpdateState(bool updating) override;

private:
    struct Item {
        S text;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;
    void Changing();
    void Changed();
    void InsertItem(int index, const S& s, TObject* object);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

} // namespace velmo
