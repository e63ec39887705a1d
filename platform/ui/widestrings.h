// Wide string lists: TWideStrings, the abstract list of UTF-16 strings with attached objects, and
// TWideStringList, which stores them.
//
// The contract is TStrings/TStringList's (platform/core/stringlist.h) with WideString in place of String:
// an attached object is not owned; `IndexOf` and `Find` compare without regard to letter case unless the
// list is case-sensitive; `Text` joins the lines, each followed by "\n", and setting it splits at "\n",
// "\r\n" or "\r"; between BeginUpdate and EndUpdate a TWideStringList reports its changes once.
//
// Comparing. Case-insensitive comparison folds each character (simple Unicode case folding) and then
// compares code points, as the ANSI lists do for text of their code page; case-sensitive comparison
// compares code points. Both put characters outside the BMP after every BMP character, as UTF-8 order does.
//
// Between the two kinds of list: `Assign` copies from a TWideStrings or a TStrings (its ANSI text is
// converted), and assigning a wide list to a TStrings converts to ANSI; conversions are strict (ansi.h:
// EEncodingError for a character the ANSI code page lacks).
#pragma once

#include "platform/core/event.h"
#include "platform/core/stringlist.h"

#include <initializer_list>
#include <vector>

namespace velmo {

// Compares two wide texts as the lists do: <0, 0 or >0.
int WideCompareStr(const WideString& a, const WideString& b);
int WideCompareText(const WideString& a, const WideString& b);
inline bool WideSameText(const WideString& a, const WideString& b) {
    return WideCompareText(a, b) == 0;
}

class TWideStrings : public TPersistent {
    VELMO_CLASS(TWideStrings, TPersistent)

public:
    virtual int Count() const = 0;
    // The string at `index`; EListError outside the range.
    virtual WideString Get(int index) const = 0;
    virtual void Put(int index, const WideString& s);
    virtual TObject* GetObject(int index) const;
    virtual void PutObject(int index, TObject* object);
    virtual void Insert(int index, const WideString& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    WideString Strings(int index) const { return Get(index); }
    WideString operator[](int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }
    bool Empty() const { return Count() == 0; }

    // Appends a string (with an object) and answers its index.
    virtual int Add(const WideString& s);
    int AddObject(const WideString& s, TObject* object);
    void InsertObject(int index, const WideString& s, TObject* object);
    void AddStrings(const TWideStrings& strings);
    // Appends the strings of an ANSI list, converted, with their objects.
    void AddStrings(const TStrings& strings);

    // The index of the first string equal to `s` (see the case rule above), or -1.
    virtual int IndexOf(const WideString& s) const;
    int IndexOfObject(const TObject* object) const;
    // The index of the first "name=value" line whose name is `name`, or -1.
    int IndexOfName(const WideString& name) const;

    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);

    WideString Text() const;
    void SetText(const WideString& text);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // Copies the strings and objects of a TWideStrings or a TStrings, inside one update.
    void Assign(const TPersistent* source) override;
    // Same strings in the same order (objects are not compared).
    bool Equals(const TWideStrings& other) const;

    virtual bool CaseSensitive() const { return false; }

protected:
    // A TStrings destination gets the strings converted to ANSI, with their objects.
    void AssignTo(TPersistent* dest) const override;
    // Runs when the outermost update begins (true) and ends (false).
    virtual void SetUpdateState(bool updating);
    int CompareStrings(const WideString& a, const WideString& b) const;

private:
    int updateCount_ = 0;
};

class TWideStringList : public TWideStrings {
    VELMO_CLASS(TWideStringList, TWideStrings)

public:
    TWideStringList() = default;
    TWideStringList(std::initializer_list<WideString> lines);

    int Count() const override { return static_cast<int>(items_.size()); }
    WideString Get(int index) const override;
    void Put(int index, const WideString& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    void Insert(int index, const WideString& s) override;
    void Delete(int index) override;
    void Clear() override;

    // A sorted list inserts in order; `Add` then ignores, accepts or refuses a duplicate as `Duplicates`
    // says (dupError raises EListError).
    int Add(const WideString& s) override;
    int IndexOf(const WideString& s) const override;
    // Binary search of a sorted list: answers true when found; `index` is where `s` is or would be.
    bool Find(const WideString& s, int& index) const;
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
        WideString text;
        TObject* object = nullptr;
    };
    void CheckIndex(int index) const;
    void Changing();
    void Changed();
    void InsertItem(int index, const WideString& s, TObject* object);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

} // namespace velmo
