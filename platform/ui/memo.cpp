/*
 * Runs a multi-line edit on a QPlainTextEdit whose document is the only store of the text, so the
 * text, the lines and the selection are worked out from it on each call. The widget is made first,
 * then the list of lines over it, and Init then routes textChanged to Change, so user edits and
 * program edits reach OnChange by one path. The length limit sits on the widget and is applied by
 * KeyPress for typed characters and by insertFromMimeData for pastes, both through Room. Qt counts
 * a closing separator in each document, hence the "- 1" wherever a length or last position is
 * needed.
 */
#include "platform/ui/memo.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace velmo {

namespace {

// The widget: a QPlainTextEdit whose pastes respect MaxLength (typing is limited in KeyPress).
class TQtMemo : public QPlainTextEdit {
public:
    int maxLength = 0;

    // Characters the user may still add in place of the selection.
    int Room() const {
        // With "abc", "b" selected and a maxLength of 5, length is 3 and selected 1, so the room
        // is 5 - (3 - 1) = 3. The result is negative when SetText has put in more than the limit.
        const int length = document()->characterCount() - 1;
        const int selected = static_cast<int>(textCursor().selectedText().size());
        return maxLength - (length - selected);
    }

protected:
    void insertFromMimeData(const QMimeData* source) override {
        if (maxLength <= 0 || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        const int room = Room();
        if (room <= 0) return;
        // insertPlainText replaces the selection, which is why Room counts the selected characters
        // as free.
        insertPlainText(source->text().left(room));
    }
};

[[noreturn]] void LineIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

// --- The lines -----------------------------------------------------------------------------------------

// The memo's text as TStrings (see memo.h for what a line is). Every call reads or edits the widget's
// document; a line added at the end ends with a line break, as a typed line does when Enter follows it.
class TMemoLines : public TStrings {
public:
    explicit TMemoLines(QPlainTextEdit* edit) : edit_(edit) {}

    int Count() const override {
        const QTextDocument* doc = edit_->document();
        // An empty document still has one block, so blockCount alone would report a line here.
        if (doc->characterCount() <= 1) return 0;
        // "a\nb\n" has three blocks, the last one empty, and so two lines; "\n" has two blocks and
        // one empty line.
        int count = doc->blockCount();
        // A line break at the very end leaves an empty last block, which is not a line.
        if (doc->lastBlock().length() <= 1) --count;
        return count;
    }
    String Get(int index) const override { return AnsiFromQString(Block(index).text()); }
    void Put(int index, const String& s) override {
        const QTextBlock block = Block(index);
        QTextCursor cursor(edit_->document());
        cursor.setPosition(block.position());
        // A block's length includes its separator; stopping one short keeps the line break, so the
        // next line is not joined to this one.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(ToQString(s));
    }
    void Insert(int index, const String& s) override {
        const int count = Count();
        // An index equal to Count is valid and means adding at the end.
        if (index < 0 || index > count) LineIndexError(index);
        QTextDocument* doc = edit_->document();
        QTextCursor cursor(doc);
        if (index < count) {
            cursor.setPosition(Block(index).position());
            cursor.insertText(ToQString(s) + QLatin1Char('\n'));
            return;
        }
        cursor.movePosition(QTextCursor::End);
        // The last line may have been typed without a line break after it.
        const bool open = doc->characterCount() > 1 && doc->lastBlock().length() > 1;
        // Adding "b" gives "a\nb\n" whether the text was "a" or "a\n"; in an empty memo it gives
        // "b\n".
        cursor.insertText((open ? QStringLiteral("\n") : QString()) + ToQString(s) + QLatin1Char('\n'));
    }
    void Delete(int index) override {
        const QTextBlock block = Block(index);
        QTextDocument* doc = edit_->document();
        // The closing separator cannot be selected, so the last block's end, which counts it, has
        // to be cut back to this position.
        const int last = doc->characterCount() - 1;
        int start = block.position();
        int end = std::min(block.position() + block.length(), last);
        // The last line without a line break after it takes the one before it instead.
        if (end == last && block.length() > 1 && index > 0 && block.position() + block.length() - 1 == last)
            start = block.position() - 1;
        QTextCursor cursor(doc);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    void Clear() override { edit_->clear(); }

private:
    QTextBlock Block(int index) const {
        // Checked against Count and not blockCount, so the empty block after a final line break
        // cannot be reached as a line.
        if (index < 0 || index >= Count()) LineIndexError(index);
        return edit_->document()->findBlockByNumber(index);
    }

    // Borrowed from the peer that the memo hands to its TWinControl base.
    QPlainTextEdit* edit_;
};

// --- TCustomMemo ---------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomMemo, TWinControl) {
    // The defaults repeat what a new memo starts with, from Init and the field initialisers in
    // memo.h; change them together.
    c.Property("ImeName", &TCustomMemo::ImeName, &TCustomMemo::SetImeName).Default("");
    c.Property("Lines", &TCustomMemo::Lines, &TCustomMemo::SetLines);
    c.Property("MaxLength", &TCustomMemo::MaxLength, &TCustomMemo::SetMaxLength).Default(0);
    c.Property("ReadOnly", &TCustomMemo::ReadOnly, &TCustomMemo::SetReadOnly).Default(false);
    c.Property("ScrollBars", &TCustomMemo::ScrollBars, &TCustomMemo::SetScrollBars).Default(ssNone);
    c.Property("WantReturns", &TCustomMemo::WantReturns, &TCustomMemo::SetWantReturns).Default(true);
    c.Property("WantTabs", &TCustomMemo::WantTabs, &TCustomMemo::SetWantTabs).Default(false);
    c.Property("WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap).Default(true);
    c.Event("OnChange", &TCustomMemo::OnChange);
}

VELMO_DEFINE_CLASS(TMemo, TCustomMemo) {}

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomMemo(owner, MakePeer<TQtMemo>()) {}

// The base is built before lines_, so TextEdit() can already find the widget in the initialiser.
// The peer's widget must be a QPlainTextEdit; MaxLength has an effect only if it is a TQtMemo.
TCustomMemo::TCustomMemo(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TWinControl(owner, std::move(peer)), lines_(std::make_unique<TMemoLines>(TextEdit())) {
    Init();
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::Init() {
    QPlainTextEdit* edit = TextEdit();
    // The viewport receives the mouse clicks and context-menu requests.
    Peer().AddEventSource(edit->viewport());
    Peer().Connect(edit, &QPlainTextEdit::textChanged, [this] { Change(); });
    // The fields already hold these values, but the widget starts with Qt's own settings; going
    // through the setters brings the two into step.
    SetWantTabs(false);
    SetWordWrap(true);
    SetScrollBars(ssNone);
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 185, 89);
}

QPlainTextEdit* TCustomMemo::TextEdit() const {
    return Peer().WidgetAs<QPlainTextEdit>();
}

String TCustomMemo::Text() const {
    return AnsiFromQString(TextEdit()->toPlainText());
}

void TCustomMemo::SetText(const String& value) {
    SetWideText(AnsiToWide(value));
}

WideString TCustomMemo::WideText() const {
    return WideFromQString(TextEdit()->toPlainText());
}

void TCustomMemo::SetWideText(const WideString& value) {
    const QString text = ToQString(value);
    // setPlainText resets the cursor and the undo history and raises textChanged, so setting the
    // same text again is skipped and OnChange stays quiet.
    if (text != TextEdit()->toPlainText()) TextEdit()->setPlainText(text);
}

void TCustomMemo::SetLines(const TStrings& value) {
    // One change of the text rather than one per line.
    SetText(value.Text());
}

Integer TCustomMemo::MaxLength() const {
    if (auto* memo = dynamic_cast<TQtMemo*>(TextEdit())) return memo->maxLength;
    return 0;
}

void TCustomMemo::SetMaxLength(Integer value) {
    // A negative limit becomes 0, which means no limit. Text already longer than a new limit is
    // left as it is.
    if (auto* memo = dynamic_cast<TQtMemo*>(TextEdit())) memo->maxLength = std::max<Integer>(value, 0);
}

bool TCustomMemo::ReadOnly() const {
    return TextEdit()->isReadOnly();
}

void TCustomMemo::SetReadOnly(bool value) {
    TextEdit()->setReadOnly(value);
}

void TCustomMemo::SetWordWrap(bool value) {
    wordWrap_ = value;
    TextEdit()->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
    scrollBars_ = value;
    // A chosen bar is always there (disabled while nothing scrolls), the others never.
    const bool horizontal = value == ssHorizontal || value == ssBoth;
    const bool vertical = value == ssVertical || value == ssBoth;
    TextEdit()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    TextEdit()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::SetWantTabs(bool value) {
    wantTabs_ = value;
    // Qt's flag has the opposite sense: true makes Tab leave the widget.
    TextEdit()->setTabChangesFocus(!value);
}

// Claims Enter and Tab according to their flags. KeyPress tests wantReturns_ again, so an Enter
// that still arrives as a character types nothing.
bool TCustomMemo::WantsKey(Word key) const {
    if (key == VK_RETURN) return wantReturns_;
    if (key == VK_TAB) return wantTabs_;
    return false;
}

int TCustomMemo::SelStart() const {
    return TextEdit()->textCursor().selectionStart();
}

void TCustomMemo::SetSelStart(int value) {
    QTextCursor cursor = TextEdit()->textCursor();
    // Qt ignores a position outside the document, so the value is brought into range first. Moving
    // without KeepAnchor also drops the selection.
    cursor.setPosition(std::clamp(value, 0, TextEdit()->document()->characterCount() - 1));
    TextEdit()->setTextCursor(cursor);
}

int TCustomMemo::SelLength() const {
    const QTextCursor cursor = TextEdit()->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TCustomMemo::SetSelLength(int value) {
    QTextCursor cursor = TextEdit()->textCursor();
    const int start = cursor.selectionStart();
    const int last = TextEdit()->document()->characterCount() - 1;
    cursor.setPosition(start);
    // The anchor is at the start, so the cursor ends up at the far end. With 10 characters, start
    // 8 and value 5, the end is cut from 13 to 10 and 2 are selected; a negative value selects
    // nothing.
    cursor.setPosition(std::clamp(start + std::max(value, 0), 0, last), QTextCursor::KeepAnchor);
    TextEdit()->setTextCursor(cursor);
}

void TCustomMemo::SelectAll() {
    TextEdit()->selectAll();
}

void TCustomMemo::Change() {
    OnChange(this);
}

void TCustomMemo::KeyPress(char16_t& key) {
    // Taken before the handler runs, since no member may be read afterwards if the memo is gone.
    const std::weak_ptr<const void> alive = AliveToken();
    TWinControl::KeyPress(key); // OnKeyPress may free the memo
    if (alive.expired() || key == 0) return;
    if (key == u'\r' && !wantReturns_) {
        key = 0;
        return;
    }
    // Other control characters, such as Backspace (8) and Ctrl+V (22), pass even when the memo is
    // full; a paste is then cut to size by the widget.
    const bool types = key >= 32 || key == u'\r' || key == u'\t';
    auto* memo = dynamic_cast<TQtMemo*>(TextEdit());
    // Room counts the selection as free, so typing over selected text still works at the limit.
    if (types && memo && memo->maxLength > 0 && !memo->isReadOnly() && memo->Room() <= 0) key = 0;
}

} // namespace velmo
