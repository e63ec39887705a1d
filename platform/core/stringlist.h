// String lists: TStrings, the abstract list of strings with attached objects, and TStringList, which
// stores them.
//
// An attached object is not owned: the list only carries the pointer beside its string. `IndexOf` and
// `Find` compare without regard to letter case (AnsiCompareText) unless the list is case-sensitive.
// `Text` joins the lines, each followed by "\n"; setting it splits at "\n", "\r\n" or "\r".
//
// Between BeginUpdate and EndUpdate a TStringList reports its changes once, at the end (OnChanging when
// the first change begins, OnChange when the last EndUpdate closes).
#pragma once

#include <vector>

#include "platform/core/event.h"
#include "platform/core/object.h"

namespace velmo {

class TStrings : public TPersistent {
    VELMO_CLASS(TStrings, TPersistent)

public:
    virtual int Count() const = 0;
    // The string at `index`; EListError outside the range.
    virtual String Get(int index) const = 0;
    virtual void Put(int index, const String& s);
    virtual TObject* GetObject(int index) const;
    virtual void PutObject(int index, TObject* object);
    virtual void Insert(int index, const String& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    String Strings(int index) const { return Get(index); }
    String operator[](int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }
    bool Empty() const { return Count() == 0; }

    // Appends a string (with an object) and answers its index.
    virtual int Add(const String& s);
    int AddObject(const String& s, TObject* object);
    void InsertObject(int index, const String& s, TObject* object);
    void AddStrings(const TStrings& strings);

    // The index of the first string equal to `s` (see the case rule above), or -1.
    virtual int IndexOf(const String& s) const;
    int IndexOfObject(const TObject* object) const;
    // The index of the first "name=value" line whose name is `name`, or -1.
    int IndexOfName(const String& name) const;

    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);

    String Text() const;
    void SetText(const String& text);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Copies the strings and objects of another TStrings, inside one update.
    void Assign(const TPersistent* source) override;
    // Same strings in the same order (objects are not compared).
    bool Equals(const TStrings& other) const;

    virtual bool CaseSensitive() const { return false; }

protected:
    // Runs when the outermost update begins (true) and ends (false).
    virtual void SetUpdateState(bool updating);
    int CompareStrings(const String& a, const String& b) const;

private:
    int updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
    VELMO_CLASS(TStringList, TStrings)

public:
    TStringList() = default;
    TStringList(std::initializer_list<String> lines);

    int Count() const override { return static_cast<int>(items_.size()); }
    String Get(int index) const override;
    void Put(int index, const String& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    void Insert(int index, const String& s) override;
    void Delete(int index) override;
    void Clear() override;

    // A sorted list inserts in order; `Add` then ignores, accepts or refuses a duplicate as
    // `Duplicates` says (dupError raises EListError).
    int Add(const String& s) override;
    int IndexOf(const String& s) const override;
    // Binary search of a sorted list: answers true when found; `index` is where `s` is or would be.
    bool Find(const String& s, int& index) const;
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
        String text;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;
    void Changing();
    void Changed();
    void InsertItem(int index, const String& s, TObject* object);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

} // namespace velmo
