// Code page conversions, case-insensitive comparison and trimming as a caller of ansi.h sees them.
#include "platform/core/ansi.h"
#include "platform/core/exception.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmo {
namespace {

// One text in three encodings: the ANSI bytes in `page`, UTF-16 and UTF-8.
struct TextRow {
    const char* page;
    bool utf8Page;
    std::string ansi;
    WideString wide;
    std::string utf8;
};

const std::vector<TextRow>& TextRows() {
    static const std::vector<TextRow> rows = {
        // Narrow literals are UTF-8: the compilers' execution character set.
        {"UTF-8", true, "Grüße 學生 😀", u"Grüße 學生 \U0001F600", "Grüße 學生 😀"},
        {"utf8", true, "é", u"é", "é"},
        {"UTF-8", true, "", u"", ""},
        {"Big5", false, "\xBE\xC7\xA5\xCD", u"學生", "學生"},
        {"Big5", false, "ab\xBE\xC7 1", u"ab學 1", "ab學 1"},
        // Trail bytes in the ASCII range: 0xA4 0x41 and 0xA4 0x61 are two different characters.
        {"Big5", false, "\xA4\x41\xA4\x61", u"乙兀", "乙兀"},
        {"Big5", false, "", u"", ""},
        {"windows-1252", false, "caf\xE9 \x80", u"café €", "café €"},
        {"Shift_JIS", false, "\x93\xFA\x96\x7B", u"日本", "日本"},
        // A stateful page: the escape sequences must start afresh with every conversion.
        {"ISO-2022-JP", false, "\x1B$BF|K\\\x1B(B", u"日本", "日本"},
    };
    return rows;
}

TEST(AnsiConversion, TextReadsTheSameInEveryDirection) {
    for (const TextRow& row : TextRows()) {
        SCOPED_TRACE(std::string(row.page) + ": " + row.utf8);
        TAnsiCodePageScope scope(row.page);
        EXPECT_EQ(AnsiCodePage(), row.page);
        EXPECT_EQ(AnsiIsUtf8(), row.utf8Page);
        EXPECT_EQ(AnsiToWide(row.ansi), row.wide);
        EXPECT_EQ(WideToAnsi(row.wide), row.ansi);
        EXPECT_EQ(AnsiToUtf8(row.ansi), row.utf8);
        EXPECT_EQ(Utf8ToAnsi(row.utf8), row.ansi);
        EXPECT_EQ(Utf8ToWide(row.utf8), row.wide);
        EXPECT_EQ(WideToUtf8(row.wide), row.utf8);
        // Twice more, so that a converter reused from an earlier call shows any state it kept.
        EXPECT_EQ(WideToAnsi(AnsiToWide(row.ansi)), row.ansi);
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(row.ansi)), row.ansi);
    }
}

TEST(AnsiConversion, CodePageNamesAreRecognisedInAnySpelling) {
    struct Row {
        const char* name;
        bool utf8;
    };
    const Row rows[] = {{"UTF-8", true},         {"utf8", true},       {"utf-8", true},
                        {"UTF8", true},          {"Big5", false},      {"big5", false},
                        {"windows-1252", false}, {"Shift_JIS", false}, {"ISO-8859-1", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TAnsiCodePageScope scope(row.name);
        EXPECT_EQ(AnsiCodePage(), row.name); // reported as given
        EXPECT_EQ(AnsiIsUtf8(), row.utf8);
    }
}

TEST(AnsiConversion, UnknownCodePageKeepsThePreviousOne) {
    TAnsiCodePageScope scope("Big5");
    for (const char* name : {"no-such-page", "UTF-9", "Big5 please"}) {
        SCOPED_TRACE(name);
        try {
            SetAnsiCodePage(name);
            ADD_FAILURE() << "no exception";
        } catch (const EEncodingError& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        }
        EXPECT_EQ(AnsiCodePage(), "Big5");
        EXPECT_FALSE(AnsiIsUtf8());
        EXPECT_EQ(AnsiToWide("\xBE\xC7"), u"學");
    }
}

// Sets an environment variable for the life of the object and puts back what was there.
class TEnvScope {
public:
    TEnvScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~TEnvScope() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AnsiConversion, EmptyNameReturnsToTheLocaleCodePage) {
    // Only locales every system has: C and POSIX count as UTF-8, and so does one that is not installed.
    const char* locales[] = {"C", "POSIX", "C.UTF-8", "xx_XX.NO-SUCH-CHARSET"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        TAnsiCodePageScope scope("Big5");
        TEnvScope env("LC_ALL", locale);
        SetAnsiCodePage("");
        EXPECT_EQ(AnsiCodePage(), "UTF-8");
        EXPECT_TRUE(AnsiIsUtf8());
        EXPECT_EQ(AnsiToWide("學"), u"學");
    }
}

struct ErrorRow {
    const char* what;
    const char* page;
    std::function<void()> call;
    std::string message;
};

TEST(AnsiConversion, InvalidOrUnrepresentableTextRaisesEncodingErrorWithItsOffset) {
    const ErrorRow rows[] = {
        // Bytes that are not text in their code page.
        {"Big5 lone lead byte at the end", "Big5", [] { AnsiToWide("ab\xBE"); },
         "Invalid byte sequence 0xBE at offset 2 in Big5 text"},
        {"Big5 lead byte before a blank", "Big5", [] { AnsiToWide("ab\xBE xy"); },
         "Invalid byte sequence 0xBE at offset 2 in Big5 text"},
        {"Big5 to UTF-8", "Big5", [] { AnsiToUtf8("\xBE\xC7\xA5"); },
         "Invalid byte sequence 0xA5 at offset 2 in Big5 text"},
        {"0xFF in UTF-8 ANSI text", "UTF-8", [] { AnsiToWide("abc\xFF"); },
         "Invalid byte sequence 0xFF at offset 3 in UTF-8 text"},
        {"ANSI to UTF-8 is checked even when both are UTF-8", "utf8", [] { AnsiToUtf8("abc\xFF"); },
         "Invalid byte sequence 0xFF at offset 3 in utf8 text"},
        {"UTF-8 to ANSI is checked even when both are UTF-8", "UTF-8", [] { Utf8ToAnsi("\xC3\xA9\xC3"); },
         "Invalid byte sequence 0xC3 at offset 2 in UTF-8 text"},
        {"truncated UTF-8 sequence", "Big5", [] { Utf8ToWide("ab\xE2\x82"); },
         "Invalid byte sequence 0xE2 0x82 at offset 2 in UTF-8 text"},
        {"overlong UTF-8", "Big5", [] { Utf8ToWide("x\xC0\xAF"); },
         "Invalid byte sequence 0xC0 at offset 1 in UTF-8 text"},
        {"surrogate encoded in UTF-8", "Big5", [] { Utf8ToWide("\xED\xA0\x80"); },
         "Invalid byte sequence 0xED at offset 0 in UTF-8 text"},
        {"invalid UTF-8 into Big5", "Big5", [] { Utf8ToAnsi("a\xFF"); },
         "Invalid byte sequence 0xFF at offset 1 in UTF-8 text"},
        // Unpaired surrogates.
        {"lead surrogate at the end", "UTF-8", [] { WideToUtf8(u"ab\xD800"); },
         "Unpaired surrogate U+D800 at offset 2 in UTF-16 text"},
        {"trail surrogate alone", "Big5", [] { WideToAnsi(u"x\xDC00y"); },
         "Unpaired surrogate U+DC00 at offset 1 in UTF-16 text"},
        {"reversed pair", "UTF-8", [] { WideToAnsi(u"\xDE00\xD83D"); },
         "Unpaired surrogate U+DE00 at offset 0 in UTF-16 text"},
        // Characters the code page cannot hold.
        {"CJK in windows-1252", "windows-1252", [] { WideToAnsi(u"中"); },
         "Character U+4E2D at offset 0 cannot be represented in code page windows-1252"},
        {"emoji in windows-1252", "windows-1252", [] { WideToAnsi(u"ab\U0001F600"); },
         "Character U+1F600 at offset 2 cannot be represented in code page windows-1252"},
        {"accented letter in Big5", "Big5", [] { WideToAnsi(u"學é"); },
         "Character U+00E9 at offset 1 cannot be represented in code page Big5"},
        {"UTF-8 input: the offset counts its bytes", "windows-1252",
         [] { Utf8ToAnsi("\xC3\xA9\xE4\xB8\xAD"); },
         "Character U+4E2D at offset 2 cannot be represented in code page windows-1252"},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.what);
        TAnsiCodePageScope scope(row.page);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const EEncodingError& e) {
            EXPECT_EQ(e.Message(), row.message);
        }
        // An encoding error is a conversion error to callers that do not tell them apart.
        EXPECT_THROW(row.call(), EConvertError);
    }
}

TEST(AnsiConversion, IsUtf8AcceptsWellFormedTextAndSaysWhereOtherTextGoesWrong) {
    struct Row {
        std::string text;
        bool utf8;
        std::size_t badOffset; // when not
    };
    const Row rows[] = {
        {"", true, 0},
        {"plain ASCII", true, 0},
        {"陳志明 \xF0\x9F\x98\x80", true, 0}, // CJK and U+1F600
        {"\xF4\x8F\xBF\xBF", true, 0},        // U+10FFFF
        {"ab\xFF", false, 2},
        {"\xC0\xAF", false, 0},          // overlong "/"
        {"x\xE0\x80\xAF", false, 1},     // overlong
        {"\xED\xA0\x80", false, 0},      // a surrogate
        {"\xF4\x90\x80\x80", false, 0}, // above U+10FFFF
        {"x\xE9\x99", false, 1},         // cut short
        {"\xE9\x99\x41", false, 0},      // a continuation byte missing
        {"ok\x80", false, 2},             // a stray continuation byte
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::size_t bad = 99;
        EXPECT_EQ(IsUtf8(row.text, &bad), row.utf8);
        EXPECT_EQ(bad, row.utf8 ? 99u : row.badOffset);
        EXPECT_EQ(IsUtf8(row.text), row.utf8);
    }
}

TEST(AnsiConversion, TextForShowingReplacesEachInvalidSequenceAndNeverRaises) {
    struct Row {
        const char* page;
        std::string ansi; // converted with AnsiToUtf8Shown
        std::string shown;
    };
    const Row rows[] = {
        {"Big5", "\xBE\xC7\xA5\xCD", "學生"},
        {"Big5", "ab\xBE", "ab\xEF\xBF\xBD"},
        {"Big5", "\xBE xy\xBE", "\xEF\xBF\xBD xy\xEF\xBF\xBD"},
        {"Big5", "\xBE\xC7\xA5\xCD\xA4 \xBE\xC7", "學生\xEF\xBF\xBD 學"},
        {"UTF-8", "a\xFF\xFE" "b\xC3\xA9", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xC3\xA9"},
        {"UTF-8", "x\xE2\x82", "x\xEF\xBF\xBD"},
        {"UTF-8", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ansi);
        TAnsiCodePageScope scope(row.page);
        EXPECT_EQ(AnsiToUtf8Shown(row.ansi), row.shown);
    }
    // UTF-8 text is checked the same way whatever the code page.
    TAnsiCodePageScope scope("Big5");
    EXPECT_EQ(Utf8Shown("學\xC0\xAF!"), "學\xEF\xBF\xBD\xEF\xBF\xBD!");
}

struct CompareRow {
    const char* page;
    std::string a;
    std::string b;
    int sign;
};

int SignOf(int v) {
    return (v > 0) - (v < 0);
}

TEST(AnsiCompareText, FoldsCaseInTheCodePage) {
    const CompareRow rows[] = {
        // ASCII
        {"UTF-8", "abc", "ABC", 0},
        {"UTF-8", "abc", "abd", -1},
        {"UTF-8", "ABD", "abc", 1},
        {"UTF-8", "a", "ab", -1},
        {"UTF-8", "", "", 0},
        {"UTF-8", "", "a", -1},
        // Case folding lowers letters, so "_" sorts before letters of either case.
        {"UTF-8", "_", "a", -1},
        {"UTF-8", "_", "A", -1},
        // Latin letters with accents, Greek, full case folding
        {"UTF-8", "ÉCOLE", "école", 0},
        {"UTF-8", "é", "f", 1},            // é after f: by code point
        {"UTF-8", "Straße", "STRASSE", 0}, // ß folds to ss
        {"UTF-8", "Ωmega", "ωMEGA", 0},    // Ωmega / ωMEGA
        // CJK
        {"UTF-8", "學生", "學生", 0},
        {"UTF-8", "學", "生", -1}, // U+5B78 before U+751F
        {"UTF-8", "a學", "A學", 0},
        // Invalid text: plain bytes, so case matters
        {"UTF-8", "a\xFF", "A\xFF", 1},
        {"UTF-8", "a\xFF", "a\xFF", 0},
        {"Big5", "\xBE\xC7\xA5\xCD", "\xBE\xC7\xA5\xCD", 0},
        {"Big5", "x\xBE\xC7", "X\xBE\xC7", 0},
        {"Big5", "\xA3\x5B", "\xA3\x73", 0},  // Ω / ω
        {"Big5", "\xA4\x41", "\xA4\x61", -1}, // 乙 U+4E59 / 兀 U+5140: the trail bytes are no letters
        {"Big5", "\xBE", "\xBE", 0},
        {"Big5", "\xBE", "\xBF", -1},
        {"windows-1252", "\xC9TAT", "\xE9tat", 0}, // ÉTAT / état
        {"windows-1252", "Abc", "aBD", -1},
        // In a stateful page ASCII bytes need not be ASCII text: 日本 against 脣諚
        {"ISO-2022-JP", "\x1B$BF|K\\\x1B(B", "\x1B$Bf|k\\\x1B(B", -1},
    };
    for (const CompareRow& row : rows) {
        SCOPED_TRACE(std::string(row.page) + ": \"" + row.a + "\" / \"" + row.b + "\"");
        TAnsiCodePageScope scope(row.page);
        EXPECT_EQ(SignOf(AnsiCompareText(row.a, row.b)), row.sign);
        EXPECT_EQ(SignOf(AnsiCompareText(row.b, row.a)), -row.sign);
        EXPECT_EQ(AnsiSameText(row.a, row.b), row.sign == 0);
    }
}

TEST(AnsiTrim, RemovesBlanksAndControlCharactersAtBothEnds) {
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"  abc \t\r\n", "abc"}, {"\x01x\x1F", "x"},         {"", ""}, {" \t\n ", ""}, {"a b", "a b"},
        {"!x!", "!x!"},          {"\xA0x\xA0", "\xA0x\xA0"}, // bytes above 0x7F are text
        {" 學 ", "學"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(Trim(row.in), row.out);
    }
    struct WideRow {
        WideString in;
        WideString out;
    };
    const WideRow wideRows[] = {
        {u"\t 學生 \n", u"學生"}, {u"", u""},
        {u"\x7F", u"\x7F"},       {u"\u3000x\u00A0", u"\u3000x\u00A0"}, // only codes below 33 count as blanks
        {u"\x1Fz y\x01", u"z y"},
    };
    for (const WideRow& row : wideRows) {
        SCOPED_TRACE(WideToUtf8(row.in));
        EXPECT_EQ(Trim(row.in), row.out);
    }
}

TEST(AnsiConversion, ThreadsConvertWhileTheCodePageChanges) {
    TAnsiCodePageScope scope("Big5");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // ASCII reads the same in both pages the setting switches between.
                if (AnsiToWide("Velmo 42") != u"Velmo 42" || WideToAnsi(u"Velmo 42") != "Velmo 42" ||
                    AnsiCompareText("velmo", "VELMO") != 0)
                    ++failures;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i)
            SetAnsiCodePage(i % 2 ? "Big5" : "windows-1252");
    });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace velmo
