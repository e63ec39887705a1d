/*
 * Supplies the root class description and the default assignment, in which the target asks the
 * source to copy itself and a source that cannot hands the error back to the target.
 */
#include "platform/core/object.h"

#include "platform/core/classinfo.h"
#include "platform/core/exception.h"

namespace velmo {

const TClassInfo& TObject::StaticClass() {
    static const TClassInfo info("TObject", nullptr);
    return info;
}

const String& TObject::ClassName() const { return ClassInfo().Name(); }

bool TObject::InheritsFrom(const TClassInfo& cls) const { return ClassInfo().InheritsFrom(cls); }

VELMO_DEFINE_CLASS(TPersistent, TObject) {}

void TPersistent::Assign(const TPersistent* source) {
    // AssignError never returns, so a null source is not dereferenced below.
    if (!source) AssignError(nullptr);
    source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
    const String sourceName = source ? source->ClassName() : String("nil");
    throw EAssignError("Cannot assign a " + sourceName + " to a " + ClassName());
}

} // namespace velmo
