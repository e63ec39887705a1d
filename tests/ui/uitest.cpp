/*
 * Drives forms and controls by sending Qt events to their widgets, and reads back focus, pixels
 * and leftover windows for the checks. The key helpers meet in SendKey, which delivers press and
 * release synchronously, so handlers have run when it returns. The widgets need the application
 * that StartApplication brings up, through the fixture or through ShowAndActivate. Tear-down first
 * drains events and deferred deletions, then reports windows still standing.
 */
#include "tests/ui/uitest.h"

#include "platform/ui/peer_qt.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>

namespace velmo::uitest {

void StartApplication() {
    // Headless unless the caller chose a platform (an X server for screenshots, say).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform variable has to be in place by now, since Qt reads it when its application
    // object is built.
    Application->Initialize();
}

bool ShowAndActivate(TCustomForm& form) {
    StartApplication();
    form.Show();
    QWidget* window = WidgetOf(form);
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 5000);
}

void ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deferred deletions alone, so they are sent by hand; without this a
    // widget given to deleteLater would still count in LeftoverWindows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor([&] { return condition(); }, timeoutMs);
}

std::vector<std::string> LeftoverWindows() {
    ProcessEvents();
    std::vector<std::string> left;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A hidden window counts as left behind only while a control still belongs to it; a
        // visible one counts in either case.
        if (!w->isVisible() && !ControlOf(w)) continue;
        left.push_back(std::string(w->metaObject()->className()) + " '" + w->windowTitle().toStdString() +
                       "'");
    }
    return left;
}

namespace {

void SendKey(QWidget* widget, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QApplication::sendEvent(widget, &press);
    // The widget may have gone with its control inside the handler; releases go to the focus then.
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
    // After a press that moved the focus the release goes to the newly focused widget; without a
    // focus no release is sent.
    if (QWidget* target = QApplication::focusWidget()) QApplication::sendEvent(target, &release);
}

QString TextOfKey(Word key, TShiftState shift) {
    if (shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return {};
    // Virtual keys of letters are the codes of the capitals: 'C' without Shift gives 0x43 - 0x41 +
    // 0x61 = 0x63, which is 'c'.
    if (key >= 'A' && key <= 'Z') return QString(QChar(shift.Contains(ssShift) ? key : key - 'A' + 'a'));
    if (key >= '0' && key <= '9') return QString(QChar(key));
    if (key == VK_SPACE) return QStringLiteral(" ");
    if (key == VK_RETURN) return QStringLiteral("\r");
    if (key == VK_BACK) return QStringLiteral("\b");
    if (key == VK_ESCAPE) return QStringLiteral("\x1b");
    if (key == VK_TAB) return QStringLiteral("\t");
    if (key == VK_DELETE) return QStringLiteral("\x7f");
    return {};
}

void PressOn(QWidget* widget, Word key, TShiftState shift) {
    if (!widget) return;
    int qtKey = QtKeyFromVirtualKey(key);
    if (key == VK_TAB && shift.Contains(ssShift)) qtKey = Qt::Key_Backtab;
    SendKey(widget, qtKey, QtModifiersFromShiftState(shift), TextOfKey(key, shift));
}

int KeyOfCharacter(char16_t ch) {
    // Qt's letter key codes are those of the capitals, so 'a' gives the code of 'A'; the case
    // travels in the event's text.
    return QChar(ch).toUpper().unicode();
}

} // namespace

void PressKey(TControl& control, Word key, TShiftState shift) {
    PressOn(WidgetOf(control), key, shift);
}

void PressKeyInFocus(Word key, TShiftState shift) {
    PressOn(QApplication::focusWidget(), key, shift);
}

void TypeText(TControl& control, const WideString& text) {
    // Turns null when the widget is deleted, so a handler that closes the form in mid-text ends
    // the typing there.
    QPointer<QWidget> widget = WidgetOf(control);
    for (char16_t ch : text) {
        if (!widget) return;
        SendKey(widget, KeyOfCharacter(ch), Qt::NoModifier, QString(QChar(ch)));
    }
}

void TypeTextInOneKey(TControl& control, const WideString& text) {
    SendKey(WidgetOf(control), text.empty() ? 0 : KeyOfCharacter(text[0]), Qt::NoModifier, ToQString(text));
}

void CommitInputMethod(TControl& control, const WideString& text) {
    QInputMethodEvent event;
    event.setCommitString(ToQString(text));
    QApplication::sendEvent(WidgetOf(control), &event);
}

void ClickMouse(TControl& control, int x, int y, TMouseButton button) {
    const Qt::MouseButton b = button == mbLeft    ? Qt::LeftButton
                              : button == mbRight ? Qt::RightButton
                                                  : Qt::MiddleButton;
    QWidget* widget = WidgetOf(control);
    QWidget* top = widget->window();
    // windowHandle() is null until the native window exists; in that case the click goes to the
    // widget itself, in its own coordinates rather than the window's.
    if (top->isVisible() && top->windowHandle()) {
        // Through the window, as the window system delivers clicks: Qt picks the widget under the point and
        // makes the context-menu request of a right click.
        QTest::mouseClick(top->windowHandle(), b, Qt::NoModifier, widget->mapTo(top, QPoint(x, y)));
    } else {
        QTest::mouseClick(widget, b, Qt::NoModifier, QPoint(x, y));
    }
}

TControl* FocusedControl() {
    // The focus may sit on an inner widget of a control, so the nearest ancestor that belongs to a
    // control answers.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (TControl* c = ControlOf(w)) return c;
    return nullptr;
}

std::unique_ptr<TBitmap> Grab(TControl& control) {
    auto bitmap = std::make_unique<TBitmap>();
    BitmapImage(*bitmap) = WidgetOf(control)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return bitmap;
}

std::unique_ptr<TBitmap> GrabShown(TControl& control) {
    QWidget* widget = WidgetOf(control);
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    auto bitmap = std::make_unique<TBitmap>();
    QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : nullptr;
    // Without a native window there are no shown pixels, and the caller gets a newly made bitmap,
    // not nullptr.
    if (!screen) return bitmap;
    const QPixmap shown =
        screen->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height());
    BitmapImage(*bitmap) = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    return bitmap;
}

void SaveScreenshot(TControl& control, const std::string& fileName) {
    WidgetOf(control)->grab().save(QString::fromStdString(fileName), "PNG");
}

TDialogRecorder::TDialogRecorder() {
    scope_ = std::make_unique<TDialogHandlerScope>([this](const TDialogRequest& request) {
        requests_.push_back(request);
        // After a single Answer(mrOk) the first dialog gets mrOk and the second falls through to
        // this cancel; both are recorded.
        if (answers_.empty()) return TDialogAnswer{mrCancel, {}, 1};
        TDialogAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

// Members go in reverse order of declaration, so the scope with its callback ends before the queue
// and the list the callback uses.
TDialogRecorder::~TDialogRecorder() = default;

void UiTest::SetUp() {
    StartApplication();
}

void UiTest::TearDown() {
    const std::vector<std::string> left = LeftoverWindows();
    EXPECT_TRUE(left.empty()) << "windows left behind: " << ::testing::PrintToString(left);
}

} // namespace velmo::uitest
