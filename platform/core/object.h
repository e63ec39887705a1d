// TObject and TPersistent: the roots of every published class.
//
// Each published class carries a class description (classinfo.h) reached through `ClassInfo()`: its
// name, its parent, how to create it and its published properties. A class declares it with
// VELMO_CLASS in its body and defines it with VELMO_DEFINE_CLASS in its source file.
//
// TPersistent adds assignment between objects (`Assign`). Classes that can copy from another class
// override `Assign`; a class that can copy itself into another overrides `AssignTo`. When neither knows
// the pair, EAssignError says "Cannot assign a TSource to a TTarget".
#pragma once

#include "platform/core/types.h"

namespace velmo {

class TClassInfo;

// Declares the class description of `Self`, whose published parent class is `Base`.
#define VELMO_CLASS(Self, Base)                                                                      \
public:                                                                                              \
    using inherited = Base;                                                                          \
    static const ::velmo::TClassInfo& StaticClass();                                                 \
    const ::velmo::TClassInfo& ClassInfo() const override { return Self::StaticClass(); }            \
                                                                                                     \
private:

class TObject {
public:
    virtual ~TObject() = default;

    static const TClassInfo& StaticClass();
    virtual const TClassInfo& ClassInfo() const { return StaticClass(); }

    // The name of the object's own (most derived) published class.
    const String& ClassName() const;
    // True when the object's class is `cls` or derives from it.
    bool InheritsFrom(const TClassInfo& cls) const;
};

class TPersistent : public TObject {
    VELMO_CLASS(TPersistent, TObject)

public:
    // Copies `source` into this object. The default hands the work to `source->AssignTo(this)`; a null
    // source raises EAssignError.
    virtual void Assign(const TPersistent* source);

    // The object that owns this one in a form description (a collection's owner, an item's
    // collection), or nullptr. Used to build names in error messages.
    virtual TPersistent* GetOwner() const { return nullptr; }

protected:
    virtual void AssignTo(TPersistent* dest) const;
    // Raises EAssignError for copying `source` (nullptr allowed) into this object.
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

} // namespace velmo
