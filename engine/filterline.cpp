// Filter lines: `<field> <comparison> <value>`; the syntax is in filterline.h and file/FORMAT.md.
#include "engine/filterline.h"

#include <string_view>

namespace velmo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Characters that end a field name written without quotes or brackets.
bool IsComparisonChar(char c) {
    return c == '=' || c == '<' || c == '>' || c == '!';
}

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

class Parser {
public:
    Parser(const std::string& line, const std::vector<TFieldDef>& fields) : line_(line), fields_(fields) {}

    TStatus Parse(TFilterTerm* term) {
        SkipBlanks();
        if (AtEnd()) return Bad("the line is empty");
        std::string name;
        VELMO_TRY(FieldName(&name));
        int field = -1;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].Name == name) field = static_cast<int>(i);
        if (field < 0) return Bad("there is no field '" + name + "'");
        SkipBlanks();
        TFilterOp op;
        if (!Comparison(&op)) return Bad("a comparison (= <> != < <= > >= LIKE) must follow the field name");
        SkipBlanks();
        std::string value;
        VELMO_TRY(Value(&value));
        term->Field = field;
        term->Op = op;
        term->Value = std::move(value);
        return TStatus::OK();
    }

private:
    TStatus Bad(const std::string& what) const {
        return TStatus::Error(TStatus::Code::InvalidArgument, "Bad filter line '" + line_ + "': " + what);
    }
    bool AtEnd() const { return pos_ >= line_.size(); }
    char Peek() const { return line_[pos_]; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(Peek()))
            ++pos_;
    }

    // Text up to `close`, where a doubled `close` stands for one; false when the line ends first.
    bool Quoted(char close, std::string* text) {
        for (++pos_; !AtEnd(); ++pos_) {
            if (Peek() != close) {
                *text += Peek();
            } else if (pos_ + 1 < line_.size() && line_[pos_ + 1] == close) {
                *text += close;
                ++pos_;
            } else {
                ++pos_;
                return true;
            }
        }
        return false;
    }

    TStatus FieldName(std::string* name) {
        if (Peek() == '"') {
            if (!Quoted('"', name)) return Bad("the quoted field name has no closing '\"'");
        } else if (Peek() == '[') {
            // No escape inside brackets: a name holding "]" is written in double quotes.
            const std::size_t close = line_.find(']', pos_ + 1);
            if (close == std::string::npos) return Bad("the field name in brackets has no closing ']'");
            *name = line_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
        } else {
            while (!AtEnd() && !IsBlank(Peek()) && !IsComparisonChar(Peek()))
                *name += line_[pos_++];
        }
        if (name->empty()) return Bad("the field name is missing");
        return TStatus::OK();
    }

    bool Comparison(TFilterOp* op) {
        const std::string_view rest = std::string_view(line_).substr(pos_);
        struct Symbol {
            std::string_view text;
            TFilterOp op;
        };
        // Two-character symbols first, so "<=" is not read as "<" followed by a value "=...".
        static constexpr Symbol symbols[] = {
            {"<>", TFilterOp::NotEqual},     {"!=", TFilterOp::NotEqual}, {"<=", TFilterOp::LessEqual},
            {">=", TFilterOp::GreaterEqual}, {"=", TFilterOp::Equal},     {"<", TFilterOp::Less},
            {">", TFilterOp::Greater},
        };
        for (const Symbol& s : symbols) {
            if (rest.substr(0, s.text.size()) == s.text) {
                *op = s.op;
                pos_ += s.text.size();
                return true;
            }
        }
        // A word: LIKE must stand alone ("LIKEN" is no comparison).
        if (EqualsIgnoringCase(rest.substr(0, 4), "LIKE") &&
            (rest.size() == 4 || IsBlank(rest[4]) || rest[4] == '\'')) {
            *op = TFilterOp::Like;
            pos_ += 4;
            return true;
        }
        return false;
    }

    TStatus Value(std::string* value) {
        if (AtEnd() || Peek() != '\'') {
            std::size_t end = line_.size();
            while (end > pos_ && IsBlank(line_[end - 1]))
                --end;
            *value = line_.substr(pos_, end - pos_);
            return TStatus::OK();
        }
        if (!Quoted('\'', value)) return Bad("the quoted value has no closing quote");
        SkipBlanks();
        if (!AtEnd()) return Bad("there is text after the quoted value");
        return TStatus::OK();
    }

    const std::string& line_;
    const std::vector<TFieldDef>& fields_;
    std::size_t pos_ = 0;
};

} // namespace

TStatus ParseFilterLine(const std::string& line, const std::vector<TFieldDef>& fields, TFilterTerm* term) {
    return Parser(line, fields).Parse(term);
}

} // namespace velmo
