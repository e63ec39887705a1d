// The Qt side: the application object, conversions, the event filter and the peer.
#include "platform/ui/peer_qt.h"

#include "platform/core/ansi.h"
#include "platform/ui/busywait.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace velmo {

namespace {

// How many QApplication::notify calls are running (nested ones included).
int g_deliveryDepth = 0;
// The object an input event (keys, input method, mouse) was sent to, while it is being delivered. Qt
// offers an input event the receiver ignored to its parents; only the receiver's control handles it.
QObject* g_inputReceiver = nullptr;
// A replacement event on its way to the widget: no filter routes it again.
const QEvent* g_passThrough = nullptr;
// Whether the QApplication is ours (so the counters above are kept).
bool g_ours = false;
// How many controls' Paint calls are running (nested ones included).
int g_paintDepth = 0;

// Busy waits (busywait.h): how many are open, the window system's stamp of the last input delivered and
// when it was, and the stamp up to which input arrived during a wait (dropped when delivered).
std::atomic<int> g_busyDepth{0};  // BusyWaitShown may be asked from any thread
ulong g_lastInputStamp = 0;
std::chrono::steady_clock::time_point g_lastInputSeen;
ulong g_dropInputUpTo = 0;
bool g_stampsAreClock = false;

bool IsInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// The window system's time stamp of an input event (milliseconds); 0 when it has none.
ulong InputStamp(const QEvent* event) {
    // An input method's event is no QInputEvent: it carries no stamp.
    if (!IsInputEvent(event->type()) || event->type() == QEvent::InputMethod) return 0;
    return static_cast<const QInputEvent*>(event)->timestamp();
}

// Whether the event is input that arrived while the thread waited; otherwise notes its stamp, from
// which EndBusyWait tells the window system's time.
bool ArrivedDuringWait(const QEvent* event) {
    const ulong stamp = InputStamp(event);
    if (stamp == 0) return false;
    if (stamp <= g_dropInputUpTo) return true;
    g_lastInputStamp = stamp;
    g_lastInputSeen = std::chrono::steady_clock::now();
    return false;
}

bool OnWindowsThread() {
    return g_ours && QThread::currentThread() == QCoreApplication::instance()->thread();
}

class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (g_deliveryDepth == 0 && ArrivedDuringWait(event)) return true;
        ++g_deliveryDepth;
        QObject* const previousReceiver = g_inputReceiver;
        if (IsInputEvent(event->type())) g_inputReceiver = receiver;
        bool result = false;
        try {
            result = QApplication::notify(receiver, event);
        } catch (...) {
            // Handlers are guarded where they run; this is the last line before Qt's own frames.
            ReportException(nullptr, std::current_exception());
        }
        g_inputReceiver = previousReceiver;
        --g_deliveryDepth;
        return result;
    }
};

void InstallFontSubstitutions() {
    const QString sans = QString::fromLatin1(kCjkFontName);
    const QString mono = QString::fromLatin1(kFixedCjkFontName);
    const QString serif = QStringLiteral("Noto Serif CJK TC");
    for (const char* name :
         {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Arial",
          "Segoe UI", "System", "Verdana", "PMingLiU", "Microsoft JhengHei", "DFKai-SB"})
        QFont::insertSubstitution(QString::fromLatin1(name), sans);
    for (const char* name : {"新細明體", "細明體", "微軟正黑體", "標楷體", "宋体", "新宋体"})
        QFont::insertSubstitution(QString::fromUtf8(name), sans);
    for (const char* name : {"Courier New", "Courier", "MingLiU", "Fixedsys", "Terminal", "Lucida Console"})
        QFont::insertSubstitution(QString::fromLatin1(name), mono);
    for (const char* name : {"Times New Roman", "MS Serif"})
        QFont::insertSubstitution(QString::fromLatin1(name), serif);
}

} // namespace

// --- The application object -----------------------------------------------------------------------------

void EnsureQtApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "velmo";
    static char* argv[] = {arg0, nullptr};
    // Lives until the process ends: Qt's own statics go first at exit, so it is never deleted.
    new TQtApplication(argc, argv);
    g_ours = true;
    // The application decides when to end (Application.Run), not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // One style everywhere, so that palettes and metrics do not depend on the desktop.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    InstallFontSubstitutions();
    const QString platform = QGuiApplication::platformName();
    SetInputStampsAreClock(platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")));
    const TFont defaultFont;
    QApplication::setFont(ToQFont(defaultFont));
}

bool PaintInProgress() {
    return g_paintDepth > 0;
}

void BeginBusyWait() {
    if (!OnWindowsThread()) return;
    // Qt sends a cursor change to the window system at once, so it shows while the thread is blocked.
    if (g_busyDepth++ == 0) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndBusyWait() {
    if (!OnWindowsThread() || g_busyDepth == 0 || --g_busyDepth > 0) return;
    QGuiApplication::restoreOverrideCursor();
    // The window system's clock now, from the last input's stamp: what arrived up to now was sent
    // during the wait (or before it, and is delivered already).
    if (g_stampsAreClock && g_lastInputStamp != 0)
        g_dropInputUpTo = g_lastInputStamp + static_cast<ulong>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                    std::chrono::steady_clock::now() - g_lastInputSeen)
                                                                    .count());
}

void SetInputStampsAreClock(bool clock) {
    g_stampsAreClock = clock;
    g_dropInputUpTo = 0;
}

bool BusyWaitShown() {
    return g_busyDepth > 0;
}

bool InEventDelivery() {
    return !g_ours || g_deliveryDepth > 0;
}

namespace {

IPeerHost* g_host = nullptr;

// Runs `report`; what it raises goes to standard error after `prefix`, the last place left to say it.
template <class F> void ReportOrPrint(const char* prefix, F&& report) {
    try {
        report();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo: %s%s\n", prefix, e.what());
    } catch (...) {
        std::fprintf(stderr, "velmo: %san error of no known kind\n", prefix);
    }
}

} // namespace

void SetPeerHost(IPeerHost* host) {
    g_host = host;
}

void ReportException(TObject* sender, std::exception_ptr error) {
    if (g_host)
        ReportOrPrint("error while reporting an error: ", [&] { g_host->ReportHandlerError(sender, error); });
    else
        ReportOrPrint("", [&] { std::rethrow_exception(error); });
}

// --- Conversions ---------------------------------------------------------------------------------------

QString ToQString(const String& ansi) {
    return ToQString(AnsiToWide(ansi));
}

QString ToQString(const WideString& wide) {
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

WideString WideFromQString(const QString& text) {
    return WideString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

String AnsiFromQString(const QString& text) {
    return WideToAnsi(WideFromQString(text));
}

QColor ToQColor(TColor color) {
    if (color == clNone) return QColor(Qt::transparent);
    const TColor rgb = ColorToRGB(color);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

TColor FromQColor(const QColor& color) {
    return RGBColor(color.red(), color.green(), color.blue());
}

Word VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<Word>(VK_NUMPAD0 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        case Qt::Key_Period:
            return VK_DECIMAL;
        case Qt::Key_Slash:
            return VK_DIVIDE;
        default:
            break;
        }
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<Word>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<Word>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Menu:
        return VK_APPS;
    // The shifted digit row of a US keyboard reports the symbol; the key is still the digit.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    // Punctuation keys of a US keyboard.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 222;
    default:
        return 0;
    }
}

int QtKeyFromVirtualKey(Word vk) {
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= VK_F1 && vk <= VK_F1 + 23) return Qt::Key_F1 + (vk - VK_F1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - VK_NUMPAD0);
    switch (vk) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_SHIFT:
        return Qt::Key_Shift;
    case VK_CONTROL:
        return Qt::Key_Control;
    case VK_MENU:
        return Qt::Key_Alt;
    case VK_PAUSE:
        return Qt::Key_Pause;
    case VK_CAPITAL:
        return Qt::Key_CapsLock;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_PRIOR:
        return Qt::Key_PageUp;
    case VK_NEXT:
        return Qt::Key_PageDown;
    case VK_END:
        return Qt::Key_End;
    case VK_HOME:
        return Qt::Key_Home;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_UP:
        return Qt::Key_Up;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_DOWN:
        return Qt::Key_Down;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_APPS:
        return Qt::Key_Menu;
    case VK_MULTIPLY:
        return Qt::Key_Asterisk;
    case VK_ADD:
        return Qt::Key_Plus;
    case VK_SUBTRACT:
        return Qt::Key_Minus;
    case VK_DECIMAL:
        return Qt::Key_Period;
    case VK_DIVIDE:
        return Qt::Key_Slash;
    case 186:
        return Qt::Key_Semicolon;
    case 187:
        return Qt::Key_Equal;
    case 188:
        return Qt::Key_Comma;
    case 189:
        return Qt::Key_Minus;
    case 190:
        return Qt::Key_Period;
    case 191:
        return Qt::Key_Slash;
    case 192:
        return Qt::Key_QuoteLeft;
    case 219:
        return Qt::Key_BracketLeft;
    case 220:
        return Qt::Key_Backslash;
    case 221:
        return Qt::Key_BracketRight;
    case 222:
        return Qt::Key_Apostrophe;
    default:
        return Qt::Key_unknown;
    }
}

TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s;
    if (modifiers & Qt::ShiftModifier) s.Include(ssShift);
    if (modifiers & Qt::AltModifier) s.Include(ssAlt);
    if (modifiers & Qt::ControlModifier) s.Include(ssCtrl);
    if (buttons & Qt::LeftButton) s.Include(ssLeft);
    if (buttons & Qt::RightButton) s.Include(ssRight);
    if (buttons & Qt::MiddleButton) s.Include(ssMiddle);
    return s;
}

Qt::KeyboardModifiers QtModifiersFromShiftState(TShiftState shift) {
    Qt::KeyboardModifiers m;
    if (shift.Contains(ssShift)) m |= Qt::ShiftModifier;
    if (shift.Contains(ssAlt)) m |= Qt::AltModifier;
    if (shift.Contains(ssCtrl)) m |= Qt::ControlModifier;
    return m;
}

namespace {

// The characters a key event types, as KeyPress sees them: Enter, Backspace and Escape as 13, 8 and
// 27, Ctrl+letter as its control character (Ctrl+A 1 ... Ctrl+Z 26), Tab (9) only for a control that
// wants it, the event's text otherwise (other control characters and Delete's 127 left out). Alt
// combinations type nothing: they belong to menus.
std::u16string TypedCharacters(const QKeyEvent& e, bool wantsTab) {
    const int key = e.key();
    const auto modifiers = e.modifiers();
    if (modifiers & Qt::AltModifier) return {};
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return u"\r";
    case Qt::Key_Backspace:
        return u"\b";
    case Qt::Key_Escape:
        return u"\x1b";
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return wantsTab ? u"\t" : u"";
    default:
        break;
    }
    if (modifiers & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return std::u16string(1, static_cast<char16_t>(key - Qt::Key_A + 1));
        return {};
    }
    std::u16string out;
    for (QChar ch : e.text())
        if (ch.unicode() >= 32 && ch.unicode() != 127) out.push_back(ch.unicode());
    return out;
}

// The characters typing virtual key `vk` with `shift` gives (for a key a KeyDown handler put in).
std::u16string CharactersOfVirtualKey(Word vk, TShiftState shift) {
    if (shift.Contains(ssAlt)) return {};
    if (shift.Contains(ssCtrl)) {
        if (vk >= 'A' && vk <= 'Z') return std::u16string(1, static_cast<char16_t>(vk - 'A' + 1));
        return {};
    }
    switch (vk) {
    case VK_RETURN:
        return u"\r";
    case VK_BACK:
        return u"\b";
    case VK_ESCAPE:
        return u"\x1b";
    case VK_TAB:
        return u"\t";
    case VK_SPACE:
        return u" ";
    default:
        break;
    }
    if (vk >= '0' && vk <= '9') return std::u16string(1, static_cast<char16_t>(vk));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return std::u16string(1, static_cast<char16_t>('0' + vk - VK_NUMPAD0));
    if (vk >= 'A' && vk <= 'Z')
        return std::u16string(1, static_cast<char16_t>(shift.Contains(ssShift) ? vk : vk - 'A' + 'a'));
    return {};
}

// The Qt key and modifiers of a key event that types `ch`.
std::pair<int, Qt::KeyboardModifiers> QtKeyOfCharacter(char16_t ch, Qt::KeyboardModifiers original) {
    switch (ch) {
    case u'\r':
        return {Qt::Key_Return, original & ~Qt::ControlModifier};
    case u'\b':
        return {Qt::Key_Backspace, original & ~Qt::ControlModifier};
    case u'\x1b':
        return {Qt::Key_Escape, original & ~Qt::ControlModifier};
    case u'\t':
        return {Qt::Key_Tab, original & ~Qt::ControlModifier};
    default:
        break;
    }
    if (ch >= 1 && ch <= 26) return {Qt::Key_A + (ch - 1), Qt::ControlModifier};
    return {QChar(ch).toUpper().unicode(), original & Qt::ShiftModifier};
}

} // namespace

// --- The filter ----------------------------------------------------------------------------------------

TWidgetFilter::TWidgetFilter(QWidget* widget, TControl* control)
    : QObject(widget), widget_(widget), control_(control) {
    widget->installEventFilter(this);
}

bool TWidgetFilter::SendPassThrough(QObject* receiver, QEvent* event) {
    const QEvent* previous = g_passThrough;
    g_passThrough = event;
    const bool result = QCoreApplication::sendEvent(receiver, event);
    g_passThrough = previous;
    return result;
}

bool TWidgetFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event == g_passThrough) return false;
    const QEvent::Type type = event->type();
    // A widget whose control is gone (or going: its derived parts may be destroyed already) is waiting
    // for its deletion: it takes no more input, and everything else (DeferredDelete above all) goes
    // through.
    if (!control_ || control_->IsDestroying()) return IsInputEvent(type);
    switch (type) {
    case QEvent::KeyPress:
        return KeyPressed(watched, static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return KeyReleased(watched, static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
        return InputMethod(watched, static_cast<QInputMethodEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return Mouse(watched, event);
    case QEvent::DragEnter:
        return !BeforeUserInput();
    case QEvent::Paint:
        return watched == widget_ && Paint(event);
    case QEvent::Resize:
    case QEvent::Move:
        // Child widgets are placed by their controls; only a window is moved or sized from outside.
        if (watched == widget_ && widget_->isWindow()) {
            // A window's position is its frame's, its size the content's, as SetBounds gives them.
            TControl* control = control_;
            const QPoint pos = widget_->pos();
            const QSize size = widget_->size();
            Guarded(control,
                    [&] { control->WidgetGeometryChanged(pos.x(), pos.y(), size.width(), size.height()); });
        }
        return false;
    case QEvent::FocusIn: {
        auto* control = dynamic_cast<TWinControl*>(control_);
        if (!control) return false;
        if (g_host) Guarded(control, [&] { g_host->FocusEntered(*control); });
        return false;
    }
    case QEvent::ContextMenu: {
        if (g_ours && watched != g_inputReceiver) return false;
        if (!g_host || !g_host->HasContextMenu(*control_)) return false;
        const QPoint p = static_cast<QContextMenuEvent*>(event)->globalPos();
        TControl* control = control_;
        Guarded(control, [&] { g_host->ShowContextMenu(*control, p.x(), p.y()); });
        return true;
    }
    case QEvent::Close:
        if (g_host && g_host->IsFormWindow(*control_) && watched == widget_) {
            // The form decides (OnCloseQuery, OnClose) and hides or frees itself.
            event->ignore();
            TControl* form = control_;
            Guarded(form, [&] { g_host->WindowCloseRequested(*form); });
            return true;
        }
        return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        if (g_host && g_host->IsFormWindow(*control_) && watched == widget_) {
            TControl* form = control_;
            Guarded(form, [&] { g_host->WindowActivated(*form, type == QEvent::WindowActivate); });
        }
        return false;
    default:
        return false;
    }
}

bool TWidgetFilter::KeyPressed(QObject* watched, QKeyEvent* e) {
    if (g_ours && watched != g_inputReceiver) return false;
    auto* control = dynamic_cast<TWinControl*>(control_);
    if (!control) return false;
    if (!BeforeUserInput()) return true;
    TWinControl* preview = g_host ? g_host->KeyPreviewOf(*control) : nullptr;
    const TShiftState shift = ShiftStateFromQt(e->modifiers());
    Word key = VirtualKeyFromQt(e->key(), e->modifiers());

    // 0. Shortcuts of the form's controls. One that raised has run as far as it got: the key ends too.
    if (g_host && key != 0) {
        bool ran = true;
        Guarded(control, [&] { ran = g_host->RunShortCut(*control, key, shift); });
        if (ran || !control_) return true;
    }

    // 1. Dialog keys: Tab moves the focus, Return and Escape click the form's default and cancel buttons.
    if (g_host && (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) && !control->WantsKey(key)) {
        bool used = false;
        const bool ran = Guarded(control, [&] { used = g_host->NavigationKey(*control, key, shift); });
        if (used || !ran || !control_) return true;
    }

    // 2. KeyDown, the form's first when it previews keys. A handler that raised (EAbort included) ends
    // the key.
    const Word pressed = key;
    if (key != 0) {
        if (preview && (!Guarded(preview, [&] { preview->KeyDown(key, shift); }) || !control_)) return true;
        if (key != 0 && (!Guarded(control, [&] { control->KeyDown(key, shift); }) || !control_)) return true;
        if (key == 0) return true;
    }
    const bool keyChanged = key != pressed;

    // 3. KeyPress for each character the key types.
    const std::u16string typed =
        keyChanged ? CharactersOfVirtualKey(key, shift) : TypedCharacters(*e, control->WantsKey(VK_TAB));
    std::u16string kept;
    bool charsChanged = false;
    for (char16_t ch : typed) {
        char16_t k = ch;
        if (!KeyPressOf(control, preview, k)) return true;
        if (k != ch) charsChanged = true;
        if (k != 0) kept.push_back(k);
    }
    if (!keyChanged && !charsChanged) return false;

    // 4. The widget gets a replacement: a QKeyEvent's text cannot be edited.
    if (!typed.empty() && kept.empty()) return true;
    int qtKey = keyChanged ? QtKeyFromVirtualKey(key) : e->key();
    Qt::KeyboardModifiers modifiers = keyChanged ? QtModifiersFromShiftState(shift) : e->modifiers();
    if (charsChanged) {
        if (kept.size() == 1)
            std::tie(qtKey, modifiers) = QtKeyOfCharacter(kept[0], e->modifiers());
        else
            qtKey = Qt::Key_unknown, modifiers = e->modifiers() & Qt::ShiftModifier;
    }
    QKeyEvent replacement(QEvent::KeyPress, qtKey, modifiers, ToQString(WideString(kept)), e->isAutoRepeat());
    SendPassThrough(watched, &replacement);
    return true;
}

bool TWidgetFilter::KeyReleased(QObject* watched, QKeyEvent* e) {
    if (g_ours && watched != g_inputReceiver) return false;
    auto* control = dynamic_cast<TWinControl*>(control_);
    if (!control) return false;
    Word key = VirtualKeyFromQt(e->key(), e->modifiers());
    if (key == 0) return false;
    const TShiftState shift = ShiftStateFromQt(e->modifiers());
    if (TWinControl* preview = g_host ? g_host->KeyPreviewOf(*control) : nullptr) {
        if (!Guarded(preview, [&] { preview->KeyUp(key, shift); }) || !control_) return true;
    }
    if (key != 0 && !Guarded(control, [&] { control->KeyUp(key, shift); })) return true;
    return !control_ || key == 0;
}

bool TWidgetFilter::InputMethod(QObject* watched, QInputMethodEvent* e) {
    if (g_ours && watched != g_inputReceiver) return false;
    auto* control = dynamic_cast<TWinControl*>(control_);
    if (!control || e->commitString().isEmpty()) return false;
    if (!BeforeUserInput()) return true;
    TWinControl* preview = g_host ? g_host->KeyPreviewOf(*control) : nullptr;
    QString kept;
    bool changed = false;
    for (QChar qc : e->commitString()) {
        const char16_t ch = qc.unicode();
        char16_t k = ch;
        if (!KeyPressOf(control, preview, k)) return true;
        if (k != ch) changed = true;
        if (k != 0) kept.append(QChar(k));
    }
    if (!changed) return false;
    QInputMethodEvent replacement(e->preeditString(), e->attributes());
    replacement.setCommitString(kept, e->replacementStart(), e->replacementLength());
    SendPassThrough(watched, &replacement);
    return true;
}

bool TWidgetFilter::KeyPressOf(TWinControl* control, TWinControl* preview, char16_t& key) {
    if (preview && (!Guarded(preview, [&] { preview->KeyPress(key); }) || !control_)) return false;
    if (key != 0 && (!Guarded(control, [&] { control->KeyPress(key); }) || !control_)) return false;
    return true;
}

bool TWidgetFilter::BeforeUserInput() {
    TControl* control = control_;
    Guarded(control, [control] { control->BeforeUserInput(); });
    return control_ != nullptr;
}

bool TWidgetFilter::Mouse(QObject* watched, QEvent* event) {
    if (g_ours && watched != g_inputReceiver) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    TControl* control = control_;
    QPoint p = me->position().toPoint();
    if (watched != widget_) p = static_cast<QWidget*>(watched)->mapTo(widget_, p);
    TShiftState shift = ShiftStateFromQt(me->modifiers(), me->buttons());
    TMouseButton button = mbLeft;
    switch (me->button()) {
    case Qt::LeftButton:
        button = mbLeft;
        break;
    case Qt::RightButton:
        button = mbRight;
        break;
    case Qt::MiddleButton:
        button = mbMiddle;
        break;
    default:
        if (event->type() != QEvent::MouseMove) return false;
        break;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (!BeforeUserInput()) return true;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        control->mousePressed_ = button == mbLeft;
        Guarded(control, [&] { control->MouseDown(button, shift, p.x(), p.y()); });
        break;
    case QEvent::MouseButtonDblClick:
        shift.Include(ssDouble);
        Guarded(control, [&] { control->DblClick(); });
        if (!control_) return true;
        Guarded(control, [&] { control->MouseDown(button, shift, p.x(), p.y()); });
        break;
    case QEvent::MouseButtonRelease: {
        const bool click = button == mbLeft && control->mousePressed_ && !control->ClickFromWidget() &&
                           control->ClientRect().Contains(Point(p.x(), p.y()));
        if (button == mbLeft) control->mousePressed_ = false;
        Guarded(control, [&] { control->MouseUp(button, shift, p.x(), p.y()); });
        if (click && control_) Guarded(control, [&] { control->Click(); });
        break;
    }
    default:
        Guarded(control, [&] { control->MouseMove(shift, p.x(), p.y()); });
        break;
    }
    return !control_;
}

bool TWidgetFilter::Paint(QEvent* event) {
    TControl* control = control_;
    TCanvas* canvas = control->PaintCanvas();
    if (!canvas) return false;
    QPainter painter(widget_);
    canvas->Font()->Assign(control->Font());
    canvas->Brush()->SetColor(control->Color());
    canvas->Brush()->SetStyle(bsSolid);
    BindCanvas(*canvas, &painter, static_cast<QPaintEvent*>(event)->rect());
    ++g_paintDepth;
    Guarded(control, [&] { control->Paint(); });
    --g_paintDepth;
    // The canvas went with the control if Paint freed it.
    if (control_) BindCanvas(*canvas, nullptr, QRect());
    return true;
}

// --- The peer ------------------------------------------------------------------------------------------

TControlPeer::TControlPeer(QWidget* widget) : widget_(widget) {}

TControlPeer::~TControlPeer() {
    Release();
}

void TControlPeer::Attach(TControl* control) {
    filter_ = new TWidgetFilter(widget_, control);
}

void TControlPeer::AddEventSource(QObject* source) {
    source->installEventFilter(filter_);
}

void TControlPeer::Release() {
    if (!widget_) return;
    if (filter_) filter_->Detach();
    QWidget* widget = widget_;
    widget_ = nullptr;
    filter_ = nullptr;
    childArea_ = nullptr;
    if (InEventDelivery()) {
        widget->hide();
        widget->deleteLater();
    } else {
        delete widget;
    }
}

TControl* ControlOf(const QWidget* widget) {
    if (!widget) return nullptr;
    for (QObject* child : widget->children())
        if (auto* filter = dynamic_cast<TWidgetFilter*>(child)) return filter->Control();
    return nullptr;
}

} // namespace velmo
