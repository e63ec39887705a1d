// Variant: the value type that crosses the engine interface and carries published property values.
//
// A Variant holds one of seven kinds: Empty (nothing assigned), Null (a known absence of a value),
// String (8-bit text in the ANSI code page), WideString (UTF-16), Integer (32-bit signed), Boolean and
// Double. Conversions between kinds follow the table below; a conversion that cannot be made raises
// EVariantTypeCastError with the message
//     Could not convert variant of type (String) into type (Integer)
// naming the source kind and the target kind.
//
// Conversion rules (source kind down, target across):
//
//   source      | String / WideString          | Integer                     | Boolean                  | Double
//   ------------+------------------------------+-----------------------------+--------------------------+-----------------
//   Empty       | ""                           | 0                           | False                    | 0.0
//   Null        | error                        | error                       | error                    | error
//   String      | itself (Wide: via ANSI page) | integer text, see *1        | see *2                   | see *3
//   WideString  | via ANSI page / itself       | as String                   | as String                | as String
//   Integer     | decimal digits, "-" if <0    | itself                      | 0 is False, else True    | exact
//   Boolean     | "True" / "False"             | True 1, False 0             | itself                   | 1.0 / 0.0
//   Double      | shortest text that reads     | rounded half to even; error | 0.0 is False, else True  | itself
//               | back exactly, "." separator, | outside the 32-bit range or |                          |
//               | "1E20" style exponent        | for NaN/infinity            |                          |
//
//   *1 Blanks around the text are ignored. Optional sign and decimal digits; text of a decimal number
//      ("2.5", "1e3") is read as a Double and rounded half to even. Anything else, or a value outside
//      the 32-bit range, is an error.
//   *2 "True"/"False" in any letter case (blanks around ignored); otherwise a number as in *3, where
//      0 is False and anything else True. Anything else is an error.
//   *3 Blanks around ignored; C locale number syntax ("." separator, optional exponent), whatever the
//      process locale. "inf", "nan", hexadecimal and empty text are errors.
//
// Wide and ANSI text convert through the ANSI code page (ansi.h): a character the code page cannot hold
// raises EEncodingError (a kind of EConvertError).
//
// Equality (`==`) compares kinds and values exactly, except that Integer, Double and Boolean compare
// by numeric value with one another, and String and WideString compare by text. A Variant compared
// with `true` equals it only when it holds the Boolean True: `v == true` is the test "the answer equals
// True" used throughout the suite.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/types.h"

namespace velmo {

enum class TVarType { Empty, Null, String, WideString, Integer, Boolean, Double };

// The kind's name as conversion errors show it: "Empty", "Null", "String", "WideString", "Integer",
// "Boolean", "Double".
const char* VarTypeName(TVarType type);

class Variant {
public:
    Variant() = default;
    Variant(const char* s) : value_(String(s)) {}
    Variant(const String& s) : value_(s) {}
    Variant(String&& s) : value_(std::move(s)) {}
    Variant(const char16_t* s) : value_(WideString(s)) {}
    Variant(const WideString& s) : value_(s) {}
    Variant(WideString&& s) : value_(std::move(s)) {}
    Variant(Integer i) : value_(i) {}
    Variant(bool b) : value_(b) {}
    Variant(double d) : value_(d) {}

    static Variant Null();

    TVarType Type() const;
    bool IsEmpty() const { return Type() == TVarType::Empty; }
    bool IsNull() const { return Type() == TVarType::Null; }

    String ToString() const;
    WideString ToWideString() const;
    Integer ToInteger() const;
    bool ToBoolean() const;
    double ToDouble() const;

    // Converts to the given kind (Empty and Null: only from the same kind).
    Variant ConvertTo(TVarType type) const;

    friend bool operator==(const Variant& a, const Variant& b);
    // `v == true` and `v == false`: only a Boolean of that value matches (see above). Constrained to
    // `bool` itself so that `v == 1` still converts the 1 to a Variant instead of to a bool.
    template <class B>
        requires std::same_as<B, bool>
    friend bool operator==(const Variant& v, B b) {
        return v.Type() == TVarType::Boolean && std::get<bool>(v.value_) == b;
    }

private:
    // The held text with blanks around it removed, when the value is String or WideString text that
    // can spell a number or a truth value; nothing otherwise.
    std::optional<std::string> NumericTextOf() const;

    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    // Order matches TVarType.
    std::variant<std::monostate, NullTag, String, WideString, Integer, bool, double> value_;
};

} // namespace velmo
