#include "platform/core/variant.h"

#include "platform/core/ansi.h"
#include "platform/core/exception.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace velmo {

namespace {

[[noreturn]] void ThrowCast(TVarType from, TVarType to) {
    throw EVariantTypeCastError(std::string("Could not convert variant of type (") + VarTypeName(from) +
                                ") into type (" + VarTypeName(to) + ")");
}

// Text that is read as a number or a Boolean, with the blanks around it removed. Only ASCII can spell
// those, so wide text outside ASCII is simply not a number; it never needs the code page.
std::optional<std::string> NumericText(const String& s) {
    return Trim(s);
}

std::optional<std::string> NumericText(const WideString& s) {
    const WideString trimmed = Trim(s);
    std::string narrow;
    narrow.reserve(trimmed.size());
    for (char16_t u : trimmed) {
        if (u >= 0x80) return std::nullopt;
        narrow += static_cast<char>(u);
    }
    return narrow;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// C locale number syntax. from_chars is locale-independent but also reads "inf", "nan" and no "+",
// so the text must start with a digit or a point once its sign is off.
std::optional<double> ParseDouble(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body.empty() || !(IsDigit(body.front()) || body.front() == '.')) return std::nullopt;
    double value = 0;
    const char* const last = text.data() + text.size();
    // from_chars takes "-" but not "+"; start after a "+" (the body then cannot hold another sign).
    const char* first = text.front() == '+' ? text.data() + 1 : text.data();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A value beyond the double range (either way) is reported rather than read as infinity or zero.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

// Rounds half to even whatever the floating-point rounding mode, then checks the 32-bit range.
std::optional<Integer> RoundToInteger(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // Rounding half to even is symmetric, so the magnitude is rounded; its fraction is then exact
    // (the floor is 0 or within a factor of two of the magnitude).
    const double magnitude = std::fabs(d);
    double r = std::floor(magnitude);
    const double fraction = magnitude - r;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    r = std::copysign(r, d);
    if (r < static_cast<double>(INT32_MIN) || r > static_cast<double>(INT32_MAX)) return std::nullopt;
    return static_cast<Integer>(r);
}

std::optional<Integer> ParseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    bool allDigits = !digits.empty();
    for (char c : digits)
        allDigits = allDigits && IsDigit(c);
    if (allDigits) {
        // Parsed wide so that a long run of leading zeros or an overflow is judged by value.
        std::int64_t value = 0;
        const char* first = text.front() == '+' ? text.data() + 1 : text.data();
        const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
        if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
        return static_cast<Integer>(value);
    }
    if (std::optional<double> d = ParseDouble(text)) return RoundToInteger(*d);
    return std::nullopt;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb + 32);
        if (ca != cb) return false;
    }
    return true;
}

std::optional<bool> ParseBoolean(std::string_view text) {
    if (EqualsIgnoringAsciiCase(text, "true")) return true;
    if (EqualsIgnoringAsciiCase(text, "false")) return false;
    if (std::optional<double> d = ParseDouble(text)) return *d != 0.0;
    return std::nullopt;
}

// The shortest digits that read back to the same double, laid out like the general format of printf
// with 15 significant digits: plain notation for ordinary magnitudes (so integers up to 15 digits show
// in full, without ".0"), an exponent such as "1E20" or "1.5E-7" otherwise.
std::string FormatDouble(double d) {
    if (std::isnan(d)) return "NAN";
    if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    (void)ec; // 64 characters hold any double in scientific form
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));

    // Split "-d.ddde+XX" into sign, digits and exponent.
    std::size_t pos = 0;
    const bool negative = sci[0] == '-';
    if (negative) ++pos;
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exponent = 0;
    std::string_view expText = sci.substr(ePos + 1);
    if (expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    std::string out = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= 15) {
        out += digits[0];
        if (count > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (count <= exponent + 1) {
        out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        const auto split = static_cast<std::size_t>(exponent + 1);
        out += digits.substr(0, split) + "." + digits.substr(split);
    }
    return out;
}

WideString AsciiToWide(std::string_view s) {
    return WideString(s.begin(), s.end());
}

} // namespace

const char* VarTypeName(TVarType type) {
    switch (type) {
    case TVarType::Empty:
        return "Empty";
    case TVarType::Null:
        return "Null";
    case TVarType::String:
        return "String";
    case TVarType::WideString:
        return "WideString";
    case TVarType::Integer:
        return "Integer";
    case TVarType::Boolean:
        return "Boolean";
    case TVarType::Double:
        return "Double";
    }
    return "Unknown";
}

Variant Variant::Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
}

TVarType Variant::Type() const {
    return static_cast<TVarType>(value_.index());
}

String Variant::ToString() const {
    switch (Type()) {
    case TVarType::Empty:
        return {};
    case TVarType::Null:
        break;
    case TVarType::String:
        return std::get<String>(value_);
    case TVarType::WideString:
        return WideToAnsi(std::get<WideString>(value_));
    case TVarType::Integer:
        return std::to_string(std::get<Integer>(value_));
    case TVarType::Boolean:
        return std::get<bool>(value_) ? "True" : "False";
    case TVarType::Double:
        return FormatDouble(std::get<double>(value_));
    }
    ThrowCast(Type(), TVarType::String);
}

WideString Variant::ToWideString() const {
    switch (Type()) {
    case TVarType::Empty:
        return {};
    case TVarType::Null:
        break;
    case TVarType::String:
        return AnsiToWide(std::get<String>(value_));
    case TVarType::WideString:
        return std::get<WideString>(value_);
    case TVarType::Integer:
    case TVarType::Boolean:
    case TVarType::Double:
        return AsciiToWide(ToString()); // ASCII only: no code page involved
    }
    ThrowCast(Type(), TVarType::WideString);
}

std::optional<std::string> Variant::NumericTextOf() const {
    if (const auto* s = std::get_if<String>(&value_)) return NumericText(*s);
    if (const auto* w = std::get_if<WideString>(&value_)) return NumericText(*w);
    return std::nullopt;
}

Integer Variant::ToInteger() const {
    std::optional<Integer> result;
    switch (Type()) {
    case TVarType::Empty:
        return 0;
    case TVarType::Null:
        break;
    case TVarType::String:
    case TVarType::WideString:
        if (std::optional<std::string> text = NumericTextOf()) result = ParseInteger(*text);
        break;
    case TVarType::Integer:
        return std::get<Integer>(value_);
    case TVarType::Boolean:
        return std::get<bool>(value_) ? 1 : 0;
    case TVarType::Double:
        result = RoundToInteger(std::get<double>(value_));
        break;
    }
    if (!result) ThrowCast(Type(), TVarType::Integer);
    return *result;
}

bool Variant::ToBoolean() const {
    std::optional<bool> result;
    switch (Type()) {
    case TVarType::Empty:
        return false;
    case TVarType::Null:
        break;
    case TVarType::String:
    case TVarType::WideString:
        if (std::optional<std::string> text = NumericTextOf()) result = ParseBoolean(*text);
        break;
    case TVarType::Integer:
        return std::get<Integer>(value_) != 0;
    case TVarType::Boolean:
        return std::get<bool>(value_);
    case TVarType::Double:
        return std::get<double>(value_) != 0.0;
    }
    if (!result) ThrowCast(Type(), TVarType::Boolean);
    return *result;
}

double Variant::ToDouble() const {
    std::optional<double> result;
    switch (Type()) {
    case TVarType::Empty:
        return 0.0;
    case TVarType::Null:
        break;
    case TVarType::String:
    case TVarType::WideString:
        if (std::optional<std::string> text = NumericTextOf()) result = ParseDouble(*text);
        break;
    case TVarType::Integer:
        return static_cast<double>(std::get<Integer>(value_));
    case TVarType::Boolean:
        return std::get<bool>(value_) ? 1.0 : 0.0;
    case TVarType::Double:
        return std::get<double>(value_);
    }
    if (!result) ThrowCast(Type(), TVarType::Double);
    return *result;
}

Variant Variant::ConvertTo(TVarType type) const {
    switch (type) {
    case TVarType::Empty:
    case TVarType::Null:
        if (Type() != type) ThrowCast(Type(), type);
        return *this;
    case TVarType::String:
        return Variant(ToString());
    case TVarType::WideString:
        return Variant(ToWideString());
    case TVarType::Integer:
        return Variant(ToInteger());
    case TVarType::Boolean:
        return Variant(ToBoolean());
    case TVarType::Double:
        return Variant(ToDouble());
    }
    ThrowCast(Type(), type);
}

namespace {

std::optional<double> NumericValue(const Variant& v) {
    switch (v.Type()) {
    case TVarType::Integer:
    case TVarType::Boolean:
    case TVarType::Double:
        return v.ToDouble(); // exact for all three kinds
    default:
        return std::nullopt;
    }
}

bool IsText(TVarType t) {
    return t == TVarType::String || t == TVarType::WideString;
}

} // namespace

bool operator==(const Variant& a, const Variant& b) {
    const TVarType ta = a.Type(), tb = b.Type();
    if (ta == tb) return a.value_ == b.value_;
    if (std::optional<double> x = NumericValue(a))
        if (std::optional<double> y = NumericValue(b)) return *x == *y;
    if (IsText(ta) && IsText(tb)) {
        const String& ansi = ta == TVarType::String ? std::get<String>(a.value_) : std::get<String>(b.value_);
        const WideString& wide =
            ta == TVarType::WideString ? std::get<WideString>(a.value_) : std::get<WideString>(b.value_);
        // Compared as Unicode text; bytes that are not text in the code page equal no wide string.
        try {
            return AnsiToWide(ansi) == wide;
        } catch (const EEncodingError&) {
            return false;
        }
    }
    return false;
}

} // namespace velmo
