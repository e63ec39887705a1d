// The Qt side of the layer: peers, the event filter, conversions. PRIVATE to platform/ui: included only
// by the layer's own source files and by tests/ui. Every file whose name ends in "_qt.h" includes Qt.
//
// A control owns a TControlPeer, which owns the control's widget. The peer installs a TWidgetFilter on
// the widget: a QObject child of the widget that routes the widget's events (keys, input-method
// commits, mouse, paint, focus, resize, close) to the control before the widget's own processing. The
// filter holds a plain pointer to the control, cleared by the control's destructor; because the filter
// is a child of the widget it lives exactly as long as the widget, so code running after a handler can
// always ask the filter whether the control is still there.
//
// Widget lifetime. The peer deletes the widget at once, unless an event is being delivered (the
// application's notify is running): then it hides the widget and deletes it later (deleteLater), so
// that the widget in whose event handler the control was freed, or any of its parents, is not deleted
// under Qt's feet. The filter passes every event through once its control is gone (DeferredDelete
// included), except input, which a dying widget does not take.
//
// A control class over a Qt widget class (the pattern; see README.md):
//
//     TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, MakePeer<QCheckBox>()) {
//         Peer().Connect(Box(), &QCheckBox::clicked, [this] { Click(); });
//     }
//     QCheckBox* TCheckBox::Box() const { return Peer().WidgetAs<QCheckBox>(); }
//
// Signals are connected through Peer().Connect: the slot runs only while the control exists, and an
// exception escaping it is reported by the application instead of unwinding through Qt.
#pragma once

#include "platform/ui/controls.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <utility>

class QKeyEvent;
class QInputMethodEvent;
class QPainter;
class QImage;

namespace velmo {

// --- The application object -----------------------------------------------------------------------------

// Creates the QApplication on first use (the layer's own subclass, which counts event deliveries and
// reports exceptions). Safe to call at any time; controls call it when they are created.
void EnsureQtApplication();
// True while the application is delivering an event (or when it cannot tell: a QApplication made by
// someone else).
bool InEventDelivery();
// True while a control's Paint runs.
bool PaintInProgress();
// Reports an exception that escaped an event handler of `sender` (TApplication::HandleException).
void ReportException(TObject* sender, std::exception_ptr error);

// What the peer asks of the forms above it: the forms layer (forms.cpp) installs the one host when it is
// linked, so that the peer includes neither forms.h nor menus.h. Without a host, exceptions are reported
// on standard error and no control has a form.
class IPeerHost {
public:
    virtual ~IPeerHost() = default;
    // TApplication::HandleException.
    virtual void ReportHandlerError(TObject* sender, std::exception_ptr error) = 0;
    // `control` got the focus: its form notes it as its active control.
    virtual void FocusEntered(TWinControl& control) = 0;
    // Whether `control` has a popup menu that shows by itself on a context-menu click; ShowContextMenu
    // shows it at the screen point (x, y).
    virtual bool HasContextMenu(const TControl& control) = 0;
    virtual void ShowContextMenu(TControl& control, int x, int y) = 0;
    // Whether `control` is a form; what its window's close button (Close) and activation mean for it.
    virtual bool IsFormWindow(const TControl& control) = 0;
    virtual void WindowCloseRequested(TControl& form) = 0;
    virtual void WindowActivated(TControl& form, bool active) = 0;
    // Tab, Return and Escape as the form of `control` takes them; true when one was used.
    virtual bool NavigationKey(TWinControl& control, Word key, TShiftState shift) = 0;
    // The shortcuts of the form of `control`; true when one ran.
    virtual bool RunShortCut(TWinControl& control, Word key, TShiftState shift) = 0;
    // The form that previews the keys of `control` (KeyPreview), or nullptr.
    virtual TWinControl* KeyPreviewOf(TWinControl& control) = 0;
};
void SetPeerHost(IPeerHost* host);

// Runs `f`, reporting any exception it raises instead of letting it reach Qt. Answers false when it
// raised.
template <class F> bool Guarded(TObject* sender, F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        ReportException(sender, std::current_exception());
        return false;
    }
}

// --- Conversions ---------------------------------------------------------------------------------------

QString ToQString(const String& ansi);
QString ToQString(const WideString& wide);
String AnsiFromQString(const QString& text);
WideString WideFromQString(const QString& text);

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
// The font a TFont describes, with the CJK fallback face. Kept by the TFont (TFont::Handle): valid until
// one of its properties changes.
const QFont& ToQFont(const TFont& font);

// Windows-style virtual keys and Qt keys.
Word VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);
int QtKeyFromVirtualKey(Word vk);
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
Qt::KeyboardModifiers QtModifiersFromShiftState(TShiftState shift);

// Binds a canvas to a painter for the duration of a paint (nullptr unbinds).
void BindCanvas(TCanvas& canvas, QPainter* painter, const QRect& clip);
// The image a bitmap holds.
QImage& BitmapImage(const TBitmap& bitmap);

// --- The filter ----------------------------------------------------------------------------------------

class TWidgetFilter : public QObject {
public:
    TWidgetFilter(QWidget* widget, TControl* control);
    // The control, or nullptr once it has been freed.
    TControl* Control() const { return control_; }
    void Detach() { control_ = nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Sends `event` to `receiver` without routing it through any control again (a replaced key).
    static bool SendPassThrough(QObject* receiver, QEvent* event);

private:
    bool KeyPressed(QObject* watched, QKeyEvent* event);
    bool KeyReleased(QObject* watched, QKeyEvent* event);
    bool InputMethod(QObject* watched, QInputMethodEvent* event);
    // KeyPress of `key` on the previewing form (or nullptr), then on `control` unless the form cleared it.
    // Answers false when the key's handling ends here: a handler raised or freed the control.
    bool KeyPressOf(TWinControl* control, TWinControl* preview, char16_t& key);
    bool Mouse(QObject* watched, QEvent* event);
    // Runs the control's BeforeUserInput; answers whether the control is still there.
    bool BeforeUserInput();
    bool Paint(QEvent* event);

    QWidget* widget_;
    TControl* control_;
};

// --- The peer ------------------------------------------------------------------------------------------

class TControlPeer {
public:
    // Takes ownership of `widget`, which must have no parent.
    explicit TControlPeer(QWidget* widget);
    virtual ~TControlPeer();
    TControlPeer(const TControlPeer&) = delete;
    TControlPeer& operator=(const TControlPeer&) = delete;

    QWidget* Widget() const { return widget_; }
    template <class W> W* WidgetAs() const { return static_cast<W*>(widget_); }
    TWidgetFilter* Filter() const { return filter_; }
    // The widget the widgets of child controls go in: the control's widget, or an area inside it (a
    // scrolling control's contents, beside its bars) at the widget's top-left corner.
    QWidget* ChildArea() const { return childArea_ ? childArea_ : widget_; }
    // `area` is a child widget of the control's widget, which owns it.
    void SetChildArea(QWidget* area) { childArea_ = area; }
    TControl* Control() const { return filter_ ? filter_->Control() : nullptr; }

    // Routes the events of `source` (a widget inside the control's widget that receives keys or mouse
    // clicks itself) through the control too.
    void AddEventSource(QObject* source);

    // Connects `signal` of `sender` to `slot` (callable without arguments) so that the slot runs only
    // while the control exists, with exceptions reported.
    template <class Sender, class Signal, class Slot> void Connect(Sender* sender, Signal signal, Slot slot) {
        TWidgetFilter* filter = filter_;
        QObject::connect(sender, signal, filter, [filter, slot]() {
            if (TControl* c = filter->Control()) Guarded(c, slot);
        });
    }

    // Called by TControl's constructor and destructor.
    void Attach(TControl* control);
    void Release();

private:
    QWidget* widget_;
    TWidgetFilter* filter_ = nullptr;
    QWidget* childArea_ = nullptr;
};

// A peer over a new widget of class W (default-constructed), after making sure the application exists.
template <class W> std::unique_ptr<TControlPeer> MakePeer() {
    EnsureQtApplication();
    return std::make_unique<TControlPeer>(new W);
}

// The widget of a control.
inline QWidget* WidgetOf(const TControl& control) {
    return control.Peer().Widget();
}
// The control whose widget `widget` is, or nullptr.
TControl* ControlOf(const QWidget* widget);

} // namespace velmo
