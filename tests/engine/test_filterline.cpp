// Filter lines: `<field> <comparison> <value>` read against the fields of a file.
#include "engine/filterline.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo {
namespace {

using Op = TFilterOp;

// Cases name fields by their index in this list, so its order must stay as it is. The names cover
// what a line has to quote: a space, double quotes, a closing bracket, and a field called LIKE,
// the same word as a comparison.
const std::vector<TFieldDef>& Fields() {
    static const std::vector<TFieldDef> fields = {
        {"姓名", 10}, {"地 址", 30}, {"say \"hi\"", 5}, {"a]b", 5}, {"City", 10}, {"LIKE", 5},
    };
    return fields;
}

// Each line must parse and give all three parts. In `"say ""hi""" = 'it''s'` the doubled quotes
// inside each quoted part stand for one, giving field 2 and the value it's.
TEST(FilterLineTest, GoodLinesGiveFieldComparisonAndValue) {
    struct Case {
        const char* line;
        int field;
        Op op;
        const char* value;
    };
    // Two-character comparisons must win over their first character: `City <= m` is LessEqual with
    // "m", not Less with "= m". After the comparison the rest is value, so `City >= =` has the
    // value "=". Blanks around an unquoted value go, while blanks inside quotes stay.
    const Case cases[] = {
        {"姓名 = 王小明", 0, Op::Equal, "王小明"},
        {"姓名=王小明", 0, Op::Equal, "王小明"},
        {"  姓名 \t<>   王 小明  ", 0, Op::NotEqual, "王 小明"},
        {"姓名 != x", 0, Op::NotEqual, "x"},
        {"City<>x", 4, Op::NotEqual, "x"},
        {"City < m", 4, Op::Less, "m"},
        {"City <= m", 4, Op::LessEqual, "m"},
        {"City > m", 4, Op::Greater, "m"},
        {"City >= m", 4, Op::GreaterEqual, "m"},
        {"City like 'Ta*'", 4, Op::Like, "Ta*"},
        {"City LiKe T?ipei", 4, Op::Like, "T?ipei"},
        {"City LIKE'x'", 4, Op::Like, "x"},
        {"LIKE LIKE x", 5, Op::Like, "x"},
        {"\"地 址\" = 台北", 1, Op::Equal, "台北"},
        {"[地 址]=台北", 1, Op::Equal, "台北"},
        {"\"say \"\"hi\"\"\" = 'it''s'", 2, Op::Equal, "it's"},
        {"\"a]b\" = 1", 3, Op::Equal, "1"},
        {"City = ''", 4, Op::Equal, ""},
        {"City = ' padded '  ", 4, Op::Equal, " padded "},
        {"City =", 4, Op::Equal, ""},
        {"City = a = b", 4, Op::Equal, "a = b"},
        {"City >= =", 4, Op::GreaterEqual, "="},
        {"City = 台北\r\n", 4, Op::Equal, "台北"},
        {"City = [x]*", 4, Op::Equal, "[x]*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TFilterTerm term;
        const TStatus st = ParseFilterLine(c.line, Fields(), &term);
        // Fatal, because a refused line leaves no term worth comparing. The first refusal also
        // ends the whole table.
        ASSERT_TRUE(st.ok()) << st.Message();
        EXPECT_EQ(term.Field, c.field);
        EXPECT_EQ(term.Op, c.op);
        EXPECT_EQ(term.Value, c.value);
    }
}

TEST(FilterLineTest, BadLinesAreRefusedQuotingTheLineAndTheFault) {
    struct Case {
        const char* line;
        const char* fault;
    };
    // LIKE must end as a word: `City LIKEx y` has no comparison here, while `City LIKE'x'` is
    // accepted in the table of good lines.
    const Case cases[] = {
        {"", "the line is empty"},
        {"   ", "the line is empty"},
        {"= x", "the field name is missing"},
        {"\"\" = x", "the field name is missing"},
        {"Town = x", "there is no field 'Town'"},
        {"city = x", "there is no field 'city'"}, // names compare exactly
        {"[a]b] = 1", "there is no field 'a'"},   // brackets do not escape "]"
        {"姓名", "a comparison (= <> != < <= > >= LIKE) must follow the field name"},
        {"姓名 x", "a comparison (= <> != < <= > >= LIKE) must follow the field name"},
        {"City ~ 3", "a comparison (= <> != < <= > >= LIKE) must follow the field name"},
        {"City LIKEx y", "a comparison (= <> != < <= > >= LIKE) must follow the field name"},
        {"City ! x", "a comparison (= <> != < <= > >= LIKE) must follow the field name"},
        {"\"地 址 = x", "the quoted field name has no closing '\"'"},
        {"[地 址 = x", "the field name in brackets has no closing ']'"},
        {"City = 'abc", "the quoted value has no closing quote"},
        {"City = 'it''s", "the quoted value has no closing quote"},
        {"City = 'a' b", "there is text after the quoted value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TFilterTerm term;
        // 99 is no index of Fields(), which run from 0 to 5, so finding it again after the call
        // shows that Field was not assigned.
        term.Field = 99;
        const TStatus st = ParseFilterLine(c.line, Fields(), &term);
        EXPECT_EQ(st.code(), TStatus::Code::InvalidArgument);
        // The line is quoted exactly as given, blanks included: three blanks give "Bad filter line
        // '   ': the line is empty".
        EXPECT_EQ(st.Message(), std::string("Bad filter line '") + c.line + "': " + c.fault);
        EXPECT_EQ(term.Field, 99) << "a refused line changes nothing";
    }
}

} // namespace
} // namespace velmo
