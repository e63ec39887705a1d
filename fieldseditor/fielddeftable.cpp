#include "fieldseditor/fielddeftable.h"

#include "platform/core/ansi.h"
#include "platform/core/exception.h"

namespace velmo {

std::array<TFieldDefEntry, kFieldDefTableSize> FieldDefTable{};

String CutFieldName(const String& name) {
    if (name.size() <= static_cast<std::size_t>(kFieldNameBytes)) return name;
    // A character of any code page takes at most four bytes: one of the four longest cuts is whole text,
    // unless the name was no text to begin with.
    for (std::size_t length = kFieldNameBytes; length + 4 > kFieldNameBytes && length > 0; --length) {
        try {
            AnsiToWide(name.substr(0, length));
            return name.substr(0, length);
        } catch (const EEncodingError&) {
        }
    }
    return name.substr(0, kFieldNameBytes);
}

} // namespace velmo
