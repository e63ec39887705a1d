// Variant kinds, the conversion table of variant.h, text of doubles and equality, as a caller sees them.
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/variant.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velmo {
namespace {

using T = TVarType;

// A NaN is unequal to everything, itself included, so a plain comparison can't check one. The
// equality table has a row for exactly that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The table pairs these two bounds with the texts 2147483647 and -2147483648, so its range rows
// hold only while Integer is 32 bits wide.
constexpr Integer kMaxInt = std::numeric_limits<Integer>::max();
constexpr Integer kMinInt = std::numeric_limits<Integer>::min();

// Written out here rather than taken from VarTypeName, so that the messages are checked against text.
std::string KindName(TVarType t) {
    // The position in this array is the enumerator's number, so the order must follow TVarType. A
    // new kind needs its name here, at the same position.
    static const char* const names[] = {"Empty",   "Null",    "String", "WideString",
                                        "Integer", "Boolean", "Double"};
    // The index isn't checked: a kind numbered above 6 would read past the end of the array.
    return names[static_cast<int>(t)];
}

// Builds the whole text a cast error must carry, so the tests also pin down its punctuation. For
// String and Integer it gives "Could not convert variant of type (String) into type (Integer)".
// The message names the kinds but not the value that failed.
std::string CastMessage(TVarType from, TVarType to) {
    return "Could not convert variant of type (" + KindName(from) + ") into type (" + KindName(to) + ")";
}

// Checks that the argument's C++ type alone selects the kind. The rows with bare literals matter
// most: a pointer converts to bool by a built-in conversion, which beats a user-defined one, so
// without a constructor of its own "text" would end up as a Boolean.
TEST(Variant, KindsAndTheirNames) {
    struct Row {
        Variant value;
        TVarType type;
        const char* name;
    };
    const Row rows[] = {
        {Variant(), T::Empty, "Empty"},
        {Variant::Null(), T::Null, "Null"},
        {Variant("text"), T::String, "String"},
        {Variant(String("text")), T::String, "String"},
        {Variant(u"text"), T::WideString, "WideString"},
        {Variant(WideString(u"text")), T::WideString, "WideString"},
        {Variant(42), T::Integer, "Integer"},
        {Variant(true), T::Boolean, "Boolean"},
        {Variant(2.5), T::Double, "Double"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.Type(), row.type);
        // Compares characters. EXPECT_EQ on two const char* values would compare addresses, which
        // may differ for equal text.
        EXPECT_STREQ(VarTypeName(row.type), row.name);
        // Both sides are bools, so each row also proves the negative: a String, even a blank one,
        // must not report itself as Empty or Null.
        EXPECT_EQ(row.value.IsEmpty(), row.type == T::Empty);
        EXPECT_EQ(row.value.IsNull(), row.type == T::Null);
    }
}

// For CastError the full message is compared as well, while for EncodingError only the exception's
// type counts.
enum class Outcome { Value, CastError, EncodingError };

// One case of the conversion table. The test runs each row twice, once through the To function of
// the target kind and once through ConvertTo, so both routes must agree.
struct ConversionRow {
    std::string what;
    Variant from;
    TVarType to;
    // Its kind is checked too, so it must have the kind named by the field "to".
    Variant expected; // when the outcome is a value
    Outcome outcome = Outcome::Value;
    // Name of the code page in force while the row runs. It matters where String bytes are turned
    // into WideString text or back. The pointer isn't owned, so pass a literal.
    const char* page = "UTF-8";
};

// Rows pass bare literals, which become Variants on the way in, so the literal's type sets the
// expected kind. A row converting to Double must expect 0.0: writing 0 would make an Integer and
// fail the kind check.
ConversionRow Ok(std::string what, Variant from, TVarType to, Variant expected, const char* page = "UTF-8") {
    return {std::move(what), std::move(from), to, std::move(expected), Outcome::Value, page};
}

// The expected value stays Empty because the test doesn't read it for a failing row. The outcome
// comes before the page, so a row that needs another page has to spell out its outcome, even when
// that is the default CastError.
ConversionRow Fails(std::string what, Variant from, TVarType to, Outcome outcome = Outcome::CastError,
                    const char* page = "UTF-8") {
    return {std::move(what), std::move(from), to, Variant(), outcome, page};
}

// Converts with the To... function of the target kind, or with ConvertTo.
Variant Convert(const Variant& v, TVarType to, bool viaConvertTo) {
    // This route serves every target kind, so it needs no switch.
    if (viaConvertTo) return v.ConvertTo(to);
    // The return value of each To function is wrapped in a Variant again, and its kind comes from
    // the function's return type. A ToInteger that returned a double would therefore show up as
    // the wrong kind in ExpectSameKindAndValue.
    switch (to) {
    case T::String:
        return v.ToString();
    case T::WideString:
        return v.ToWideString();
    case T::Integer:
        return v.ToInteger();
    case T::Boolean:
        return v.ToBoolean();
    case T::Double:
        return v.ToDouble();
    // Empty and Null end here, so rows with these targets go through ConvertTo in both passes.
    default:
        return v.ConvertTo(to);
    }
}

void ExpectSameKindAndValue(const Variant& actual, const Variant& expected) {
    // A failed ASSERT leaves this function only, so the caller goes on with its next row.
    // Comparing names instead of enumerators makes the failure message readable.
    ASSERT_EQ(KindName(actual.Type()), KindName(expected.Type()));
    switch (expected.Type()) {
    case T::String:
        EXPECT_EQ(actual.ToString(), expected.ToString());
        break;
    case T::WideString:
        EXPECT_EQ(actual.ToWideString(), expected.ToWideString());
        break;
    case T::Integer:
        EXPECT_EQ(actual.ToInteger(), expected.ToInteger());
        break;
    case T::Boolean:
        EXPECT_EQ(actual.ToBoolean(), expected.ToBoolean());
        break;
    case T::Double:
        // Compares the bits, since == treats 0.0 and -0.0 as equal. The row that reads "-0"
        // expects the sign bit to be set, and a plain comparison would also accept 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(actual.ToDouble()),
                  std::bit_cast<std::uint64_t>(expected.ToDouble()))
            << actual.ToDouble() << " / " << expected.ToDouble();
        break;
    // These kinds carry no value, so equal kinds are all there is to check.
    case T::Empty:
    case T::Null:
        break;
    }
}

// Halves round to the even neighbour, which makes the range limits lopsided. 2147483647.5 lies
// between the odd 2147483647 and the even 2147483648, so it goes up, out of range, and fails.
// -2147483648.5 goes to the even -2147483648 and still fits. Empty turns into the zero value of
// each kind, whereas Null converts to nothing but Null. An empty String is not Empty: converting
// it to a number or a Boolean is a cast error.
std::vector<ConversionRow> ConversionTable() {
    // Text outside ASCII is given as raw bytes when the page isn't UTF-8: "\xBE\xC7\xA5\xCD" is
    // two Big5 characters of two bytes each. A hex escape swallows all hex digits that follow it,
    // so don't put a letter from a to f or a digit straight after one. The WideString row with 中
    // under windows-1252 expects a cast error for Integer, not an encoding error, although the
    // page can't hold that character.
    return {
        // Empty
        Ok("Empty to String", Variant(), T::String, ""),
        Ok("Empty to WideString", Variant(), T::WideString, u""),
        Ok("Empty to Integer", Variant(), T::Integer, 0),
        Ok("Empty to Boolean", Variant(), T::Boolean, false),
        Ok("Empty to Double", Variant(), T::Double, 0.0),
        Ok("Empty to Empty", Variant(), T::Empty, Variant()),
        Fails("Empty to Null", Variant(), T::Null),

        // Null
        Fails("Null to String", Variant::Null(), T::String),
        Fails("Null to WideString", Variant::Null(), T::WideString),
        Fails("Null to Integer", Variant::Null(), T::Integer),
        Fails("Null to Boolean", Variant::Null(), T::Boolean),
        Fails("Null to Double", Variant::Null(), T::Double),
        Fails("Null to Empty", Variant::Null(), T::Empty),
        Ok("Null to Null", Variant::Null(), T::Null, Variant::Null()),

        // String to String / WideString
        Ok("String to String", "abc", T::String, "abc"),
        Ok("String to WideString (UTF-8)", "Grüße 學", T::WideString, u"Grüße 學"),
        Ok("String to WideString (Big5)", "\xBE\xC7\xA5\xCD", T::WideString, u"學生", "Big5"),
        Ok("String to WideString (windows-1252)", "caf\xE9", T::WideString, u"café", "windows-1252"),
        Fails("String to WideString, invalid bytes", "ab\xFF", T::WideString, Outcome::EncodingError),
        Fails("String to Empty", "", T::Empty),
        Fails("String to Null", "x", T::Null),

        // String to Integer (*1)
        Ok("String to Integer", "-12", T::Integer, -12),
        Ok("String to Integer, blanks and +", " \t+42 \n", T::Integer, 42),
        Ok("String to Integer, leading zeros", "000000000000007", T::Integer, 7),
        Ok("String to Integer, largest", "2147483647", T::Integer, kMaxInt),
        Ok("String to Integer, smallest", "-2147483648", T::Integer, kMinInt),
        Ok("String to Integer, 2.5 to even", "2.5", T::Integer, 2),
        Ok("String to Integer, 3.5 to even", "3.5", T::Integer, 4),
        Ok("String to Integer, -2.5 to even", "-2.5", T::Integer, -2),
        Ok("String to Integer, 2.51 up", "2.51", T::Integer, 3),
        Ok("String to Integer, exponent", "1e3", T::Integer, 1000),
        Ok("String to Integer, rounds into range", "2147483647.4", T::Integer, kMaxInt),
        Fails("String to Integer, rounds out of range", "2147483647.5", T::Integer),
        Fails("String to Integer, too large", "2147483648", T::Integer),
        Fails("String to Integer, too small", "-2147483649", T::Integer),
        Fails("String to Integer, far too large", "99999999999999999999999", T::Integer),
        Fails("String to Integer, large exponent", "1e10", T::Integer),
        Fails("String to Integer, trailing letters", "12abc", T::Integer),
        Fails("String to Integer, inner blank", "1 2", T::Integer),
        Fails("String to Integer, empty", "", T::Integer),
        Fails("String to Integer, blanks only", "   ", T::Integer),
        Fails("String to Integer, sign only", "-", T::Integer),
        Fails("String to Integer, two signs", "+-1", T::Integer),
        Fails("String to Integer, hexadecimal", "0x10", T::Integer),
        Fails("String to Integer, nan", "nan", T::Integer),
        Fails("String to Integer, comma", "1,5", T::Integer),

        // String to Boolean (*2)
        Ok("String to Boolean, True", "True", T::Boolean, true),
        Ok("String to Boolean, fALSE", "fALSE", T::Boolean, false),
        Ok("String to Boolean, blanks", "  true\t", T::Boolean, true),
        Ok("String to Boolean, 0", "0", T::Boolean, false),
        Ok("String to Boolean, -0.0", "-0.0", T::Boolean, false),
        Ok("String to Boolean, -3", "-3", T::Boolean, true),
        Ok("String to Boolean, 1e-3", "1e-3", T::Boolean, true),
        Fails("String to Boolean, yes", "yes", T::Boolean),
        Fails("String to Boolean, Tru", "Tru", T::Boolean),
        Fails("String to Boolean, empty", "", T::Boolean),
        Fails("String to Boolean, inf", "inf", T::Boolean),

        // String to Double (*3)
        Ok("String to Double", "2.5", T::Double, 2.5),
        Ok("String to Double, blanks and exponent", " -1.5e-7 ", T::Double, -1.5e-7),
        Ok("String to Double, upper-case exponent", "1E20", T::Double, 1e20),
        Ok("String to Double, exponent sign", "1e+2", T::Double, 100.0),
        Ok("String to Double, leading point", ".5", T::Double, 0.5),
        Ok("String to Double, trailing point", "5.", T::Double, 5.0),
        Ok("String to Double, plus", "+3", T::Double, 3.0),
        Ok("String to Double, negative zero", "-0", T::Double, -0.0),
        Ok("String to Double, nearest double", "0.1", T::Double, 0.1),
        Ok("String to Double, smallest subnormal", "4.9406564584124654e-324", T::Double,
           4.9406564584124654e-324),
        Fails("String to Double, inf", "inf", T::Double),
        Fails("String to Double, -Infinity", "-Infinity", T::Double),
        Fails("String to Double, nan", "nan", T::Double),
        Fails("String to Double, hexadecimal", "0x1p3", T::Double),
        Fails("String to Double, empty", "", T::Double),
        Fails("String to Double, comma separator", "1,5", T::Double),
        Fails("String to Double, point only", ".", T::Double),
        Fails("String to Double, exponent without digits", "1e", T::Double),
        Fails("String to Double, beyond the double range", "1e400", T::Double),
        Fails("String to Double, letters", "abc", T::Double),

        // WideString
        Ok("WideString to String (UTF-8)", u"Grüße 學", T::String, "Grüße 學"),
        Ok("WideString to String (Big5)", u"學生", T::String, "\xBE\xC7\xA5\xCD", "Big5"),
        Ok("WideString to String (windows-1252)", u"café", T::String, "caf\xE9", "windows-1252"),
        Fails("WideString to String, not in windows-1252", u"中", T::String, Outcome::EncodingError,
              "windows-1252"),
        Fails("WideString to String, unpaired surrogate", u"a\xD800", T::String, Outcome::EncodingError),
        Ok("WideString to WideString", u"學生", T::WideString, u"學生"),
        Ok("WideString to Integer", u" 42 ", T::Integer, 42),
        Ok("WideString to Integer, 2.5 to even", u"2.5", T::Integer, 2),
        Fails("WideString to Integer, letters", u"x", T::Integer),
        Fails("WideString to Integer, full-width digits", u"４２", T::Integer),
        Fails("WideString to Integer, CJK not in windows-1252", u"中", T::Integer, Outcome::CastError,
              "windows-1252"),
        Ok("WideString to Boolean", u"TRUE", T::Boolean, true),
        Ok("WideString to Boolean, number", u"0.0", T::Boolean, false),
        Fails("WideString to Boolean, letters", u"ja", T::Boolean),
        Ok("WideString to Double", u"\t1.5E-7", T::Double, 1.5e-7),
        Fails("WideString to Double, nan", u"NaN", T::Double),
        Fails("WideString to Empty", u"", T::Empty),

        // Integer
        Ok("Integer to String", -42, T::String, "-42"),
        Ok("Integer to String, smallest", kMinInt, T::String, "-2147483648"),
        Ok("Integer to String, zero", 0, T::String, "0"),
        Ok("Integer to WideString", 2024, T::WideString, u"2024"),
        Ok("Integer to Integer", -42, T::Integer, -42),
        Ok("Integer to Boolean, 0", 0, T::Boolean, false),
        Ok("Integer to Boolean, -1", -1, T::Boolean, true),
        Ok("Integer to Double", kMaxInt, T::Double, 2147483647.0),
        Fails("Integer to Null", 1, T::Null),

        // Boolean
        Ok("Boolean to String, True", true, T::String, "True"),
        Ok("Boolean to String, False", false, T::String, "False"),
        Ok("Boolean to WideString", true, T::WideString, u"True"),
        Ok("Boolean to Integer, True", true, T::Integer, 1),
        Ok("Boolean to Integer, False", false, T::Integer, 0),
        Ok("Boolean to Boolean", true, T::Boolean, true),
        Ok("Boolean to Double, True", true, T::Double, 1.0),
        Ok("Boolean to Double, False", false, T::Double, 0.0),
        Fails("Boolean to Empty", false, T::Empty),

        // Double
        Ok("Double to String, integral", 3.0, T::String, "3"),
        Ok("Double to String, fraction", -2.5, T::String, "-2.5"),
        Ok("Double to String, exponent", 1e20, T::String, "1E20"),
        Ok("Double to String, negative exponent", 1.5e-7, T::String, "1.5E-7"),
        Ok("Double to WideString", 1.5e-7, T::WideString, u"1.5E-7"),
        Ok("Double to Integer, 2.5 to even", 2.5, T::Integer, 2),
        Ok("Double to Integer, 3.5 to even", 3.5, T::Integer, 4),
        Ok("Double to Integer, -2.5 to even", -2.5, T::Integer, -2),
        Ok("Double to Integer, -3.5 to even", -3.5, T::Integer, -4),
        Ok("Double to Integer, 0.5 to even", 0.5, T::Integer, 0),
        Ok("Double to Integer, 1.5 to even", 1.5, T::Integer, 2),
        Ok("Double to Integer, -0.5 to even", -0.5, T::Integer, 0),
        Ok("Double to Integer, -1.5 to even", -1.5, T::Integer, -2),
        Ok("Double to Integer, small negative", -0.49999999999999994, T::Integer, 0),
        Ok("Double to Integer, tiny negative", -1e-300, T::Integer, 0),
        Ok("Double to Integer, just below half", 2.4999999999999996, T::Integer, 2),
        Ok("Double to Integer, just above half", 2.5000000000000004, T::Integer, 3),
        Ok("Double to Integer, largest", 2147483647.4, T::Integer, kMaxInt),
        Ok("Double to Integer, smallest", -2147483648.0, T::Integer, kMinInt),
        Ok("Double to Integer, half below smallest to even", -2147483648.5, T::Integer, kMinInt),
        Fails("Double to Integer, half above largest to even", 2147483647.5, T::Integer),
        Fails("Double to Integer, below range", -2147483649.0, T::Integer),
        Fails("Double to Integer, far out", 1e300, T::Integer),
        Fails("Double to Integer, NaN", kNaN, T::Integer),
        Fails("Double to Integer, infinity", kInf, T::Integer),
        Fails("Double to Integer, minus infinity", -kInf, T::Integer),
        Ok("Double to Boolean, 0.0", 0.0, T::Boolean, false),
        Ok("Double to Boolean, -0.0", -0.0, T::Boolean, false),
        Ok("Double to Boolean, 0.5", 0.5, T::Boolean, true),
        Ok("Double to Boolean, NaN", kNaN, T::Boolean, true),
        Ok("Double to Double", -1.25, T::Double, -1.25),
        Fails("Double to Null", 0.0, T::Null),
    };
}

// Runs the table row by row and keeps going after a failure, so one run shows all the rows that
// broke.
TEST(Variant, ConversionTable) {
    // The vector is a temporary bound directly by the loop, which keeps it alive until the last
    // row.
    for (const ConversionRow& row : ConversionTable()) {
        for (bool viaConvertTo : {false, true}) {
            // Names the row, the route and the page in each failure message. Without it a failure
            // would point only at the shared lines below.
            SCOPED_TRACE(row.what + (viaConvertTo ? " (ConvertTo)" : " (To function)") + " in " + row.page);
            // Lives until the end of this pass, so the row's page covers the conversion as well as
            // the comparison after it.
            TAnsiCodePageScope scope(row.page);
            switch (row.outcome) {
            case Outcome::Value:
                // An exception is turned into a recorded failure here. If it escaped, it would end
                // the test and hide the remaining rows.
                try {
                    ExpectSameKindAndValue(Convert(row.from, row.to, viaConvertTo), row.expected);
                } catch (const Exception& e) {
                    ADD_FAILURE() << "raised " << e.Message();
                }
                break;
            case Outcome::CastError:
                try {
                    Convert(row.from, row.to, viaConvertTo);
                    // ADD_FAILURE records the failure and carries on, where FAIL would return from
                    // the test and skip the remaining rows.
                    ADD_FAILURE() << "no exception";
                } catch (const EVariantTypeCastError& e) {
                    // The message must name the kind of the row's own value. A WideString that
                    // fails to become an Integer has to be reported as WideString, even if the
                    // conversion went through a String on its way.
                    EXPECT_EQ(e.Message(), CastMessage(row.from.Type(), row.to));
                }
                break;
            case Outcome::EncodingError:
                // An encoding error must reach the caller as it is. A conversion that turned it
                // into a cast error would fail here, unless that type derived from EEncodingError.
                EXPECT_THROW(Convert(row.from, row.to, viaConvertTo), EEncodingError);
                break;
            }
        }
    }
}

// Catches by the base type on purpose: callers that handle EConvertError must also receive variant
// cast errors.
TEST(Variant, CastErrorNamesBothKinds) {
    try {
        Variant("twelve").ToInteger();
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // The cast succeeds only if the object thrown really is the derived type, since the
        // handler sees no more than the base.
        EXPECT_NE(dynamic_cast<const EVariantTypeCastError*>(&e), nullptr);
        // Spelled out in full and not built by CastMessage, so a mistake in that helper can't hide
        // one in the message.
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
    }
}

// Checks the shortest digits that give the same double back, and where the exponent form begins.
// 999999999999999 has 15 digits and is written plainly, while 1e15 has 16 and becomes "1E15". At
// the small end 0.0001 stays plain and 1e-5 becomes "1E-5". The exponent has a capital E, no plus
// sign and no leading zeros.
TEST(Variant, DoubleTextIsShortestAndReadsBack) {
    struct Row {
        double value;
        const char* text;
    };
    // The number of digits varies with the value: 0.1 needs one, but 0.1 + 0.2 needs all 17 to be
    // told apart from 0.3. The smallest subnormal needs only "5E-324", because no other double
    // lies nearer to that text.
    const Row rows[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {3.0, "3"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100000.0, "100000"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.5e300, "1.5E300"},
        {-1.25e16, "-1.25E16"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e-5, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-2.5e-10, "-2.5E-10"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
        {9007199254740992.0, "9.007199254740992E15"},
    };
    TAnsiCodePageScope scope("UTF-8");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Variant(row.value).ToString(), row.text);
        // Widens the expected text char by char from a pair of pointers, the second being the
        // start plus the length. That is right only for ASCII, which all these texts are.
        EXPECT_EQ(Variant(row.value).ToWideString(),
                  WideString(row.text, row.text + std::string(row.text).size()));
        const double back = Variant(row.text).ToDouble();
        // Compared by bits so that "-0" has to bring back the negative zero.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(row.value));
    }
}

// Takes random 64-bit patterns as doubles, which spreads the values over the whole range of
// exponents. Random numbers from an interval would hardly reach the very small and very large
// ones.
TEST(Variant, EveryFiniteDoubleReadsBackFromItsText) {
    TAnsiCodePageScope scope("UTF-8");
    // The seed is fixed and the standard defines this generator's sequence, so a failing value
    // turns up again in the next run.
    std::mt19937_64 random(20240611);
    int checked = 0;
    while (checked < 20000) {
        const double value = std::bit_cast<double>(random());
        // Patterns for NaN and infinity are skipped before the count goes up, so 20000 finite
        // values are really checked. Their text doesn't read back, as the next test shows.
        if (!std::isfinite(value)) continue;
        ++checked;
        const String text = Variant(value).ToString();
        const double back = Variant(text).ToDouble();
        // Stops at the first mismatch and prints its text, where EXPECT could report thousands.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
        // Guards the format: no small e, no plus sign in the exponent and no comma as the decimal
        // separator.
        ASSERT_EQ(text.find_first_of("e+,"), String::npos) << text;
    }
}

TEST(Variant, NonFiniteDoublesHaveTextButItDoesNotReadBack) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {{kNaN, "NAN"}, {kInf, "INF"}, {-kInf, "-INF"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Variant(row.value).ToString(), row.text);
        EXPECT_THROW(Variant(row.text).ToDouble(), EVariantTypeCastError);
    }
}

// Integer, Boolean and Double compare as numbers with True counting as 1, so Integer 1 equals True
// and Integer 2 does not. Text never matches a number in these rows, even when it would convert:
// "1" is not equal to 1. Empty and Null match only their own kind.
TEST(Variant, Equality) {
    struct Row {
        const char* what;
        Variant a;
        Variant b;
        bool equal;
    };
    // The String "\xFF" isn't valid UTF-8, so it can't be decoded for the comparison with a
    // WideString. The row expects plain inequality then; an exception would end the test.
    const Row rows[] = {
        {"Empty, Empty", Variant(), Variant(), true},
        {"Null, Null", Variant::Null(), Variant::Null(), true},
        {"Empty, Null", Variant(), Variant::Null(), false},
        {"Empty, empty String", Variant(), "", false},
        {"Empty, 0", Variant(), 0, false},
        {"Null, 0", Variant::Null(), 0, false},
        {"Integer, same Integer", 7, 7, true},
        {"Integer, other Integer", 7, 8, false},
        {"Integer, equal Double", 1, 1.0, true},
        {"Integer, Double with a fraction", 0, 0.5, false},
        {"Integer 1, True", 1, true, true},
        {"Integer 2, True", 2, true, false},
        {"Integer 0, False", 0, false, true},
        {"Double 0.0, False", 0.0, false, true},
        {"Double -0.0, Double 0.0", -0.0, 0.0, true},
        {"Double 1.0, True", 1.0, true, true},
        {"NaN, NaN", kNaN, kNaN, false},
        {"largest Integer, Double", kMaxInt, 2147483647.0, true},
        {"String, same String", "abc", "abc", true},
        {"String, String in other case", "abc", "ABC", false},
        {"String, WideString with the same text", "Grüße", u"Grüße", true},
        {"String, WideString with other text", "abc", u"abd", false},
        {"empty String, empty WideString", "", u"", true},
        {"invalid String, WideString", "\xFF", u"\xFF", false},
        {"String 1, Integer 1", "1", 1, false},
        {"String True, Boolean True", "True", true, false},
        {"WideString 1.5, Double 1.5", u"1.5", 1.5, false},
    };
    TAnsiCodePageScope scope("UTF-8");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.a == row.b, row.equal);
        // Checks the swapped order too, because operands of different kinds could take different
        // paths.
        EXPECT_EQ(row.b == row.a, row.equal);
        // For the NaN row this requires != to be true while == is false, also for a value compared
        // with its equal.
        EXPECT_EQ(row.a != row.b, !row.equal);
    }
}

// Whether a String equals a WideString depends on the code page in force at the comparison, not on
// the bytes alone.
TEST(Variant, StringAndWideStringCompareThroughTheCodePage) {
    TAnsiCodePageScope scope("Big5");
    EXPECT_TRUE(Variant("\xBE\xC7\xA5\xCD") == Variant(u"學生"));
    EXPECT_FALSE(Variant("\xE5\xAD\xB8") == Variant(u"學")); // UTF-8 bytes are no Big5 text for 學
}

// Comparing with a C++ bool is stricter than comparing two Variants. Variant(1) == Variant(true)
// holds by number, as the equality table shows, but Variant(1) == true is false because the kind
// must be Boolean.
TEST(Variant, ComparedWithTrueOnlyBooleanTrueMatches) {
    struct Row {
        const char* what;
        Variant value;
        // Two flags are needed because most kinds match neither true nor false.
        bool equalsTrue;
        bool equalsFalse;
    };
    const Row rows[] = {
        {"True", true, true, false},
        {"False", false, false, true},
        {"Integer 1", 1, false, false},
        {"Integer 0", 0, false, false},
        {"Double 1.0", 1.0, false, false},
        {"String True", "True", false, false},
        {"WideString True", u"True", false, false},
        {"Empty", Variant(), false, false},
        {"Null", Variant::Null(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The bare literal is the point of the test: wrapped in a Variant it would follow the
        // looser numeric rule, and the Integer 1 row would fail.
        EXPECT_EQ(row.value == true, row.equalsTrue);
        EXPECT_EQ(true == row.value, row.equalsTrue);
        EXPECT_EQ(row.value != true, !row.equalsTrue);
        EXPECT_EQ(row.value == false, row.equalsFalse);
        EXPECT_EQ(false == row.value, row.equalsFalse);
    }
}

// Makes sure the strict rule for bool doesn't catch other operands. Numbers and string pointers
// both convert to bool implicitly, so a careless overload could take them.
TEST(Variant, ComparedWithNumbersAndTextLiterals) {
    TAnsiCodePageScope scope("UTF-8");
    // Numbers other than bool literals still compare as Variants, by value.
    EXPECT_TRUE(Variant(1) == 1);
    // Had the 2 been turned into true, the strict rule would make this false, since a Double is no
    // Boolean.
    EXPECT_TRUE(Variant(2.0) == 2);
    EXPECT_TRUE(Variant(2) == 2.0);
    EXPECT_FALSE(Variant(2) == 3);
    // The mirror case of Variant(1) == true: here the 1 becomes an Integer and the two compare as
    // numbers, so the result is true.
    EXPECT_TRUE(Variant(true) == 1);
    EXPECT_TRUE(Variant("abc") == "abc");
    // The kinds differ, so the String is decoded by the page set above before the texts are
    // compared.
    EXPECT_TRUE(Variant(u"abc") == "abc");
    EXPECT_FALSE(Variant("1") == 1);
}

} // namespace
} // namespace velmo
