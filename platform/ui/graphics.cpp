/*
 * Draws text, shapes and pictures through Qt while keeping the classic canvas conventions:
 * rectangles that end one pixel early, text placed by the top of its cell, lines without their end
 * point. A drawing operation works inside a TPaintScope, which uses the painter lent through
 * BindCanvas or opens a brief one on a bitmap's image, and draws nothing when there is neither.
 * Text is measured and drawn with the font's TFontHandle, which equal fonts can share and which
 * TFont::Changed drops. A bitmap's canvas points at the QImage inside the bitmap's impl, so
 * resizing, loading and drawing all act on that one object.
 */
#include "platform/ui/graphics.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <optional>

namespace velmo {

// --- Colours -------------------------------------------------------------------------------------------

TColor ColorToRGB(TColor color) {
    // Replaced before the system colour test, so that clDefault takes the same path as clWindow
    // from here on.
    if (color == clDefault) color = clWindow;
    // A plain colour returns without starting the application; bits above the low 24 are dropped.
    if (!IsSystemColor(color)) return static_cast<TColor>(color & 0xFFFFFF);
    EnsureQtApplication();
    const QPalette palette = QApplication::palette();
    auto role = [&](QPalette::ColorRole r, QPalette::ColorGroup g = QPalette::Active) {
        return FromQColor(palette.color(g, r));
    };
    // The low byte of a system colour is its index. An index above 24 has no palette role and
    // comes out black.
    switch (static_cast<std::uint32_t>(color) & 0xFF) {
    case 0:
        return role(QPalette::Button); // clScrollBar
    case 1:
        return role(QPalette::Dark); // clBackground
    case 2:
        return role(QPalette::Highlight); // clActiveCaption
    case 3:
        return role(QPalette::Mid); // clInactiveCaption
    case 4:
        return role(QPalette::Window); // clMenu
    case 5:
        return role(QPalette::Base); // clWindow
    case 6:
        return role(QPalette::Shadow); // clWindowFrame
    case 7:
        return role(QPalette::WindowText); // clMenuText
    case 8:
        return role(QPalette::Text); // clWindowText
    case 9:
        return role(QPalette::HighlightedText); // clCaptionText
    case 10:                                    // clActiveBorder
    case 11:
        return role(QPalette::Window); // clInactiveBorder
    case 12:
        return role(QPalette::Mid); // clAppWorkSpace
    case 13:
        return role(QPalette::Highlight); // clHighlight
    case 14:
        return role(QPalette::HighlightedText); // clHighlightText
    case 15:
        return role(QPalette::Button); // clBtnFace
    case 16:
        return role(QPalette::Dark); // clBtnShadow
    case 17:
        return role(QPalette::Text, QPalette::Disabled); // clGrayText
    case 18:
        return role(QPalette::ButtonText); // clBtnText
    case 19:
        return role(QPalette::WindowText, QPalette::Disabled); // clInactiveCaptionText
    case 20:
        return role(QPalette::Light); // clBtnHighlight
    case 21:
        return role(QPalette::Shadow); // cl3DDkShadow
    case 22:
        return role(QPalette::Midlight); // cl3DLight
    case 23:
        return role(QPalette::ToolTipText); // clInfoText
    case 24:
        return role(QPalette::ToolTipBase); // clInfoBk
    default:
        return clBlack;
    }
}

// --- TFont ---------------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TFont, TPersistent) {
    // These defaults equal the initial field values of a new TFont, so a change to one belongs in
    // the other too. Height and Name are registered without a default.
    c.Property("Charset", &TFont::Charset, &TFont::SetCharset).Default(1);
    c.Property("Color", &TFont::Color, &TFont::SetColor).Default(clWindowText);
    c.Property("Height", &TFont::Height, &TFont::SetHeight);
    c.Property("Name", &TFont::Name, &TFont::SetName);
    c.Property("Pitch", &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
    c.Property("Style", &TFont::Style, &TFont::SetStyle).Default(TFontStyles{});
}

// The QFont a TFont stands for, with its metrics. The font never changes once made (fonts share the
// handle); the widths of texts measured with it are remembered, because measuring shapes the text, which
// costs about as much as drawing it, and cells measure the same texts at every paint.
class TFontHandle {
public:
    explicit TFontHandle(QFont f)
        : font(std::move(f)), metrics(font), ascent(metrics.ascent()),
          cellHeight(ascent + metrics.descent()) {}

    // Looks the text up first and measures only on a miss. When 1024 texts are held, the next new
    // one empties the whole table and becomes its only entry. The table changes without a lock,
    // even though the handle is const, so fonts sharing a handle have to stay on one thread.
    int Width(const QString& text) const {
        if (const auto it = widths_.constFind(text); it != widths_.cend()) return *it;
        // A bound on what is remembered: the texts of a few pages of cells.
        if (widths_.size() >= kRemembered) widths_.clear();
        const int width = metrics.horizontalAdvance(text);
        widths_.insert(text, width);
        return width;
    }

    // Members are initialised in the order declared here, whatever the constructor's list says:
    // metrics reads font, ascent reads metrics and cellHeight reads both, so this order has to
    // stay.
    const QFont font;
    const QFontMetrics metrics;
    const int ascent;
    const int cellHeight; // ascent + descent

private:
    static constexpr qsizetype kRemembered = 1024;
    mutable QHash<QString, int> widths_;
};

namespace {

// The face a TFont names, with its styles and the CJK fallback, without a size.
QFont FaceOf(const TFont& font) {
    QFont q;
    QString name;
    try {
        name = ToQString(font.Name());
    } catch (const std::exception&) {
        name = QString::fromLatin1(kDefaultFontName); // a name not valid in the code page
    }
    // Qt tries the families in order, so the CJK face supplies the characters that the named face
    // lacks.
    q.setFamilies({name, QString::fromLatin1(kCjkFontName)});
    q.setBold(font.Style().Contains(fsBold));
    q.setItalic(font.Style().Contains(fsItalic));
    q.setUnderline(font.Style().Contains(fsUnderline));
    q.setStrikeOut(font.Style().Contains(fsStrikeOut));
    // Only fpFixed reaches Qt; fpVariable gives the same QFont as fpDefault.
    if (font.Pitch() == fpFixed) q.setFixedPitch(true);
    return q;
}

} // namespace

TFont::TFont() = default;
TFont::~TFont() = default;

// The handle goes before the event is raised, so a listener that measures text at once gets the
// new font's metrics. Only this font's share is released: other fonts holding the handle keep it
// with its remembered widths.
void TFont::Changed() {
    handle_.reset();
    OnChange(this);
}

// Builds the handle on first use after a change. The reference is good only while some font still
// holds that handle, so it should not be kept across a property change.
const TFontHandle& TFont::Handle() const {
    if (!handle_) {
        EnsureQtApplication();
        QFont q = FaceOf(*this);
        // QFont accepts only pixel sizes above zero.
        q.setPixelSize(std::max(1, PixelSize()));
        handle_ = std::make_shared<const TFontHandle>(std::move(q));
    }
    return *handle_;
}

// An equal value returns early, here and in the setters below, which keeps the handle with its
// measured widths and raises no event.
void TFont::SetName(const String& value) {
    if (value == name_) return;
    name_ = value;
    Changed();
}

// Zero is a legal height: PixelSize then uses the default of 12 pixels.
void TFont::SetHeight(Integer value) {
    if (value == height_) return;
    height_ = value;
    Changed();
}

// Derived from the drawn size: 12 pixels give 12 * 72 / 96 = 9 points. Halves round away from
// zero, so 10 pixels (7.5 points) answer 8. With a positive Height the result depends on the face,
// because PixelSize has to measure it.
Integer TFont::Size() const {
    return static_cast<Integer>(std::lround(PixelSize() * 72.0 / PixelsPerInch));
}

// Size 8 is 10.67 pixels and so becomes Height -11, which reads back as 8. The reverse does not
// hold: Height -10 also reads as Size 8, and setting that size gives -11. A negative size ends up
// as a positive Height, which means a cell height.
void TFont::SetSize(Integer value) {
    SetHeight(-static_cast<Integer>(std::lround(value * static_cast<double>(PixelsPerInch) / 72.0)));
}

void TFont::SetStyle(TFontStyles value) {
    if (value == style_) return;
    style_ = value;
    Changed();
}

void TFont::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    Changed();
}

void TFont::SetPitch(TFontPitch value) {
    if (value == pitch_) return;
    pitch_ = value;
    Changed();
}

int TFont::PixelSize() const {
    if (height_ < 0) return -height_;
    if (height_ == 0) return -kDefaultFontHeight;
    // A cell height: the em size whose ascent + descent is that height in this face.
    EnsureQtApplication();
    // The face is measured at 100 pixels and the result scaled down. If ascent + descent were 145
    // there, a Height of 29 would give 29 * 100 / 145 = 20 pixels.
    QFont probe = FaceOf(*this);
    probe.setPixelSize(100);
    const QFontMetricsF metrics(probe);
    const double cell = metrics.ascent() + metrics.descent();
    // A face that reports no vertical extent cannot be scaled, and the division below needs a
    // positive cell, so the cell height itself serves as the em size.
    if (cell <= 0) return height_;
    return std::max(1, static_cast<int>(std::lround(height_ * 100.0 / cell)));
}

// An equal font raises no event but may still pick up the source's handle, which saves building a
// second one. If only the charset differs, the full copy below runs and the event is raised. A
// null source, or one that is not a TFont, goes to the base class.
void TFont::Assign(const TPersistent* source) {
    if (const auto* font = dynamic_cast<const TFont*>(source)) {
        if (SameAs(*font)) {
            if (!handle_) handle_ = font->handle_;
            if (charset_ == font->charset_) return;
        }
        // Fields are copied directly instead of through the setters, so listeners hear one
        // OnChange, after everything including the handle is in place. A source that has not built
        // its handle yet leaves this font without one too.
        name_ = font->name_;
        height_ = font->height_;
        style_ = font->style_;
        color_ = font->color_;
        charset_ = font->charset_;
        pitch_ = font->pitch_;
        // The same drawing font as the source's: its handle serves both.
        handle_ = font->handle_;
        OnChange(this);
        return;
    }
    TPersistent::Assign(source);
}

// Charset is left out, which is why Assign compares it separately. Heights are compared as stored,
// so 0 and -12 count as different although both draw at 12 pixels.
bool TFont::SameAs(const TFont& other) const {
    return name_ == other.name_ && height_ == other.height_ && style_ == other.style_ &&
           color_ == other.color_ && pitch_ == other.pitch_;
}

// The QFont lives inside the font's handle, so fetch it again after changing the font.
const QFont& ToQFont(const TFont& font) {
    return font.Handle().font;
}

// --- TBrush, TPen --------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TBrush, TPersistent) {
    c.Property("Color", &TBrush::Color, &TBrush::SetColor).Default(clWhite);
    c.Property("Style", &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
}

void TBrush::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    OnChange(this);
}

void TBrush::SetStyle(TBrushStyle value) {
    if (value == style_) return;
    style_ = value;
    OnChange(this);
}

// Raises OnChange once for both fields, even when the values were already equal, unlike
// TFont::Assign.
void TBrush::Assign(const TPersistent* source) {
    if (const auto* brush = dynamic_cast<const TBrush*>(source)) {
        color_ = brush->color_;
        style_ = brush->style_;
        OnChange(this);
        return;
    }
    TPersistent::Assign(source);
}

VELMO_DEFINE_CLASS(TPen, TPersistent) {
    c.Property("Color", &TPen::Color, &TPen::SetColor).Default(clBlack);
    c.Property("Style", &TPen::Style, &TPen::SetStyle).Default(psSolid);
    c.Property("Width", &TPen::Width, &TPen::SetWidth).Default(1);
}

void TPen::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    OnChange(this);
}

void TPen::SetWidth(Integer value) {
    // Clamped before the comparison, so setting 0 on a pen of width 1 counts as no change and
    // raises nothing.
    value = std::max<Integer>(value, 1);
    if (value == width_) return;
    width_ = value;
    OnChange(this);
}

void TPen::SetStyle(TPenStyle value) {
    if (value == style_) return;
    style_ = value;
    OnChange(this);
}

void TPen::Assign(const TPersistent* source) {
    if (const auto* pen = dynamic_cast<const TPen*>(source)) {
        // The width needs no clamping here, since the source's setter has already kept it at 1 or
        // more.
        color_ = pen->color_;
        width_ = pen->width_;
        style_ = pen->style_;
        OnChange(this);
        return;
    }
    TPersistent::Assign(source);
}

// --- TCanvas -------------------------------------------------------------------------------------------

// Where a canvas draws: a painter lent for one Paint, or an image (a bitmap's) painted one operation at a
// time, so the image's pixels are always readable between operations.
class TCanvasImpl {
public:
    // Borrowed, not owned. While it is set it takes precedence over image, and clip has a meaning
    // only then.
    QPainter* painter = nullptr;
    QRect clip;
    QImage* image = nullptr;
};

// The painter has to outlive its binding. Binding a null painter ends the loan, after which a
// canvas without an image draws nothing.
void BindCanvas(TCanvas& canvas, QPainter* painter, const QRect& clip) {
    canvas.Impl().painter = painter;
    canvas.Impl().clip = clip;
}

namespace {

// A painter for one canvas operation, with the state of the operation restored afterwards.
class TPaintScope {
public:
    explicit TPaintScope(const TCanvasImpl& impl) {
        if (impl.painter) {
            painter_ = impl.painter;
        } else if (impl.image && !impl.image->isNull()) {
            // Opened only on an image that has pixels, because a QPainter cannot begin on a null
            // one. An image takes one painter at a time, so a canvas operation must not call
            // another while its own scope is open.
            own_.emplace(impl.image);
            painter_ = &*own_;
        }
        if (painter_) {
            painter_->save();
            // Without antialiasing, edges fall on whole pixels and keep the pen's exact colour.
            painter_->setRenderHint(QPainter::Antialiasing, false);
        }
    }
    // The destructor body runs before own_ is destroyed, so the state is restored while the
    // painter is still active; own_ then ends the painting and frees the image.
    ~TPaintScope() {
        if (painter_) painter_->restore();
    }
    // A copy's painter_ could point into the own_ of another scope.
    TPaintScope(const TPaintScope&) = delete;
    TPaintScope& operator=(const TPaintScope&) = delete;

    QPainter* operator->() const { return painter_; }
    // False when the canvas has no surface; operations test this before using the arrow, which
    // would otherwise yield null.
    explicit operator bool() const { return painter_ != nullptr; }

private:
    std::optional<QPainter> own_;
    QPainter* painter_ = nullptr;
};

QPen ToQPen(const TPen& pen) {
    if (pen.Style() == psClear) return QPen(Qt::NoPen);
    QPen q(ToQColor(pen.Color()));
    q.setWidth(pen.Width());
    switch (pen.Style()) {
    case psDash:
        q.setStyle(Qt::DashLine);
        break;
    case psDot:
        q.setStyle(Qt::DotLine);
        break;
    case psDashDot:
        q.setStyle(Qt::DashDotLine);
        break;
    case psDashDotDot:
        q.setStyle(Qt::DashDotDotLine);
        break;
    default:
        q.setStyle(Qt::SolidLine);
        break;
    }
    // Qt's default square caps would lengthen each line by half its width, and its bevel joins
    // would cut the corners of a rectangle drawn with a thick pen.
    q.setCapStyle(Qt::FlatCap);
    q.setJoinStyle(Qt::MiterJoin);
    return q;
}

// In the patterned styles the colour paints only the pattern's lines; under Qt's default
// transparent background mode the gaps keep what was there before.
QBrush ToQBrush(const TBrush& brush) {
    const QColor color = ToQColor(brush.Color());
    switch (brush.Style()) {
    case bsClear:
        return QBrush(Qt::NoBrush);
    case bsHorizontal:
        return QBrush(color, Qt::HorPattern);
    case bsVertical:
        return QBrush(color, Qt::VerPattern);
    case bsFDiagonal:
        return QBrush(color, Qt::FDiagPattern);
    case bsBDiagonal:
        return QBrush(color, Qt::BDiagPattern);
    case bsCross:
        return QBrush(color, Qt::CrossPattern);
    case bsDiagCross:
        return QBrush(color, Qt::DiagCrossPattern);
    default:
        return QBrush(color);
    }
}

} // namespace

VELMO_DEFINE_CLASS(TCanvas, TPersistent) {}

TCanvas::TCanvas()
    : font_(std::make_unique<TFont>()), brush_(std::make_unique<TBrush>()), pen_(std::make_unique<TPen>()),
      impl_(std::make_unique<TCanvasImpl>()) {
    // Measuring and drawing text need a running application. The TFont made above does not touch
    // Qt until its handle is asked for, so it can be created first.
    EnsureQtApplication();
}

// Defined here, where TCanvasImpl is complete, as the unique_ptr needs the full type to delete it.
TCanvas::~TCanvas() = default;

// The same test TPaintScope makes, so the two have to change together. The canvas of an empty
// bitmap answers false.
bool TCanvas::CanDraw() const {
    return impl_->painter || (impl_->image && !impl_->image->isNull());
}

int TCanvas::TextWidth(const String& text) const {
    return TextWidth(AnsiToWide(text));
}
int TCanvas::TextHeight(const String& text) const {
    return TextHeight(AnsiToWide(text));
}

int TCanvas::TextWidth(const WideString& text) const {
    return font_->Handle().Width(ToQString(text));
}

// The height is that of one line in the font, whatever the text holds: empty text has it too, and
// line breaks add nothing.
int TCanvas::TextHeight(const WideString&) const {
    return font_->Handle().cellHeight;
}

TSize TCanvas::TextExtent(const WideString& text) const {
    return TSize{TextWidth(text), TextHeight(text)};
}

void TCanvas::TextOut(int x, int y, const String& text) {
    TextOut(x, y, AnsiToWide(text));
}

void TCanvas::TextOut(int x, int y, const WideString& text) {
    const TFontHandle& font = font_->Handle();
    const QString q = ToQString(text);
    const int width = font.Width(q);
    // The pen position moves even when there is no surface, so code that chains texts by PenPos
    // lays them out the same outside Paint. Text 30 pixels wide drawn at x = 10 covers 10..39 and
    // leaves the pen at 40.
    penPos_ = Point(x + width, y);
    TPaintScope p(*impl_);
    if (!p) return;
    if (brush_->Style() != bsClear) p->fillRect(QRect(x, y, width, font.cellHeight), ToQBrush(*brush_));
    p->setFont(font.font);
    p->setPen(ToQColor(font_->Color()));
    // The painter places text on its baseline; the canvas places the top of the text cell.
    p->drawText(QPoint(x, y + font.ascent), q);
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const String& text) {
    TextRect(rect, x, y, AnsiToWide(text));
}

// Unlike TextOut, this fills the whole rect rather than the text's cell, and leaves the pen
// position alone.
void TCanvas::TextRect(const TRect& rect, int x, int y, const WideString& text) {
    const TFontHandle& font = font_->Handle();
    const QString q = ToQString(text);
    TPaintScope p(*impl_);
    if (!p) return;
    const QRect area(rect.Left, rect.Top, rect.Width(), rect.Height());
    if (brush_->Style() != bsClear) p->fillRect(area, ToQBrush(*brush_));
    // Intersecting keeps the clip already set on a lent painter in force; replacing it would let
    // text out of the paint area. The scope's restore removes this clip again.
    p->setClipRect(area, Qt::IntersectClip);
    p->setFont(font.font);
    p->setPen(ToQColor(font_->Color()));
    p->drawText(QPoint(x, y + font.ascent), q);
}

// Corners may come in any order, and an area without width or height draws nothing. Rectangle(2,
// 3, 10, 8) hands the painter a 7 x 4 rectangle at (2, 3), whose 1-pixel outline covers columns
// 2..9 and rows 3..7.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x2 == x1 || y2 == y1) return;
    TPaintScope p(*impl_);
    if (!p) return;
    // Without a pen the shrunken rectangle used below would leave the last column and row
    // unfilled, so the full area is filled directly.
    if (pen_->Style() == psClear) {
        p->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQBrush(*brush_));
        return;
    }
    p->setPen(ToQPen(*pen_));
    p->setBrush(ToQBrush(*brush_));
    // The painter outlines a rectangle one pixel wider and taller than it is.
    p->drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::FillRect(const TRect& rect) {
    if (rect.IsEmpty() || brush_->Style() == bsClear) return;
    TPaintScope p(*impl_);
    if (!p) return;
    p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQBrush(*brush_));
}

// Four filled strips, so neither the pen nor the brush style matters: a bsClear brush still gives
// a frame in its colour. For Rect(0, 0, 4, 3) they are rows 0 and 2 and columns 0 and 3.
void TCanvas::FrameRect(const TRect& rect) {
    if (rect.IsEmpty()) return;
    TPaintScope p(*impl_);
    if (!p) return;
    const QColor color = ToQColor(brush_->Color());
    p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), 1), color);
    p->fillRect(QRect(rect.Left, rect.Bottom - 1, rect.Width(), 1), color);
    p->fillRect(QRect(rect.Left, rect.Top, 1, rect.Height()), color);
    p->fillRect(QRect(rect.Right - 1, rect.Top, 1, rect.Height()), color);
}

// The loop shrinks the rect even without a surface, so layout code gets the same inner rect
// outside Paint: Rect(0, 0, 10, 8) with width 2 answers (2, 2, 8, 6). It stops once the rect is
// empty, and the answer may then have negative sides: a 3 x 3 rect at the origin with width 5 ends
// as (2, 2, 1, 1).
TRect TCanvas::Frame3D(TRect rect, TColor topLeft, TColor bottomRight, int width) {
    TPaintScope p(*impl_);
    const QColor tl = ToQColor(topLeft);
    const QColor br = ToQColor(bottomRight);
    for (int i = 0; i < width && !rect.IsEmpty(); ++i) {
        if (p) {
            // The top-right and bottom-left corners belong to the bottom-right colour.
            p->fillRect(QRect(rect.Left, rect.Top, rect.Width() - 1, 1), tl);
            p->fillRect(QRect(rect.Left, rect.Top, 1, rect.Height() - 1), tl);
            p->fillRect(QRect(rect.Left, rect.Bottom - 1, rect.Width(), 1), br);
            p->fillRect(QRect(rect.Right - 1, rect.Top, 1, rect.Height()), br);
        }
        // InflateRect moves the sides outwards by its amounts, so -1 brings each one in by a
        // pixel.
        rect = InflateRect(rect, -1, -1);
    }
    return rect;
}

void TCanvas::MoveTo(int x, int y) {
    penPos_ = Point(x, y);
}

// The pen position moves before any early return, so it is right even when nothing is drawn. A
// line to the current position draws no pixel.
void TCanvas::LineTo(int x, int y) {
    const TPoint from = penPos_;
    penPos_ = Point(x, y);
    const int dx = x - from.X;
    const int dy = y - from.Y;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0) return;
    TPaintScope p(*impl_);
    if (!p) return;
    // With flat caps the painter's aliased lines leave out their last pixel, as the canvas's do.
    p->setPen(ToQPen(*pen_));
    p->drawLine(QPoint(from.X, from.Y), QPoint(x, y));
}

// Opens no scope itself, because each LineTo opens its own. The points (0,0), (4,0), (4,3) draw
// columns 0..3 of row 0, then rows 0..2 of column 4; the pen ends at (4,3) with that pixel
// undrawn. A single point only moves the pen.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    MoveTo(points[0].X, points[0].Y);
    for (std::size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].X, points[i].Y);
}

TColor TCanvas::Pixel(int x, int y) const {
    // Pixels can be read back only from an image, not from a lent painter, so a control's canvas
    // answers clNone even inside Paint. Positions outside the image do as well.
    if (!impl_->image || !impl_->image->valid(x, y)) return clNone;
    return FromQColor(impl_->image->pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    TPaintScope p(*impl_);
    if (!p) return;
    p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    TPaintScope p(*impl_);
    if (!p || bitmap.Empty()) return;
    p->drawImage(QPoint(x, y), BitmapImage(bitmap));
}

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& bitmap) {
    TPaintScope p(*impl_);
    if (!p || bitmap.Empty() || rect.IsEmpty()) return;
    p->drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), BitmapImage(bitmap));
}

// Follows the same precedence as TPaintScope: painter first, then image. The rect is built from
// width and height because QRect's right() is the last pixel inside, while Right is one past it.
TRect TCanvas::ClipRect() const {
    if (impl_->painter)
        return Bounds(impl_->clip.x(), impl_->clip.y(), impl_->clip.width(), impl_->clip.height());
    if (impl_->image) return Rect(0, 0, impl_->image->width(), impl_->image->height());
    return TRect{};
}

// --- TBitmap -------------------------------------------------------------------------------------------

class TBitmapImpl {
public:
    // Null while the bitmap has no pixels; the methods of TBitmap otherwise store it as ARGB32.
    QImage image;
    // The size asked for while one side is 0 and there are no pixels, so that setting Width and then
    // Height of an empty bitmap gives a picture of both.
    QSize emptySize{0, 0};
};

// Hands out the image itself, writable even from a const bitmap, so changes made through it raise
// no OnChange.
QImage& BitmapImage(const TBitmap& bitmap) {
    return bitmap.Impl().image;
}

VELMO_DEFINE_CLASS(TBitmap, TPersistent) {
    c.Property("Data", &TBitmap::Data, &TBitmap::SetData);
}

TBitmap::TBitmap() : impl_(std::make_unique<TBitmapImpl>()), canvas_(std::make_unique<TCanvas>()) {
    // The canvas keeps this address, so TBitmap's methods assign new pictures into the same QImage
    // and must not replace impl_. Drawing through the canvas does not raise the bitmap's OnChange.
    canvas_->Impl().image = &impl_->image;
}

TBitmap::TBitmap(int width, int height) : TBitmap() {
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

int TBitmap::Width() const {
    return impl_->image.isNull() ? impl_->emptySize.width() : impl_->image.width();
}
int TBitmap::Height() const {
    return impl_->image.isNull() ? impl_->emptySize.height() : impl_->image.height();
}

// Negative sides count as 0. SetSize(20, 0) on an empty bitmap only notes the size, and
// SetSize(20, 10) then creates the pixels; setting either side back to 0 discards the picture.
void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == Width() && height == Height()) return;
    QImage resized;
    if (width > 0 && height > 0) {
        resized = QImage(width, height, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so the fill has to come before the old picture
        // is drawn.
        resized.fill(Qt::white);
        if (!impl_->image.isNull()) {
            // The old picture stays at the top left, cropped or surrounded by white, and its
            // translucent pixels blend with the white. The block ends this painter before the
            // image is assigned below.
            QPainter p(&resized);
            p.drawImage(QPoint(0, 0), impl_->image);
        }
    }
    impl_->image = resized;
    impl_->emptySize = resized.isNull() ? QSize(width, height) : QSize(0, 0);
    OnChange(this);
}

TColor TBitmap::Pixel(int x, int y) const {
    if (!impl_->image.valid(x, y)) return clNone;
    return FromQColor(impl_->image.pixelColor(x, y));
}

void TBitmap::LoadFromFile(const String& fileName) {
    QImage loaded;
    if (!loaded.load(ToQString(fileName)))
        throw EInvalidGraphic("Cannot load the picture in '" + fileName +
                              "' (not a readable PNG or BMP file)");
    // Reached only after a successful load, so a failure leaves the old picture in place. The
    // conversion matters for indexed images, on which a QPainter cannot draw.
    impl_->image = loaded.convertToFormat(QImage::Format_ARGB32);
    OnChange(this);
}

void TBitmap::SaveToFile(const String& fileName) const {
    const QString name = ToQString(fileName);
    // Any ending other than .bmp, in either case, gets PNG data, so "a.jpg" would hold a PNG. An
    // empty bitmap cannot be saved and raises the exception below.
    const char* format = name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive) ? "BMP" : "PNG";
    if (impl_->image.isNull() || !impl_->image.save(name, format))
        throw EInvalidGraphic("Cannot save the picture to '" + fileName + "'");
}

TBytes TBitmap::Data() const {
    // An empty bitmap gives no bytes, which SetData turns back into an empty bitmap; a size noted
    // with one side 0 is not carried along.
    if (impl_->image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    impl_->image.save(&buffer, "PNG");
    return TBytes(bytes.begin(), bytes.end());
}

void TBitmap::SetData(const TBytes& bytes) {
    // Clears the noted size as well, so the bitmap becomes 0 x 0, and raises OnChange even if it
    // was empty already.
    if (bytes.empty()) {
        impl_->image = QImage();
        impl_->emptySize = QSize(0, 0);
        OnChange(this);
        return;
    }
    // Decoded into a local image first, so unreadable data leaves the current picture untouched.
    QImage loaded;
    if (!loaded.loadFromData(bytes.data(), static_cast<int>(bytes.size())))
        throw EInvalidGraphic("The picture data is not a readable PNG or BMP image");
    impl_->image = loaded.convertToFormat(QImage::Format_ARGB32);
    OnChange(this);
}

void TBitmap::Assign(const TPersistent* source) {
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        // copy() gives this bitmap its own pixels, so later drawing on one does not show in the
        // other. The canvas stays attached and keeps its own font, brush and pen, as only the
        // picture and the noted size are taken over.
        impl_->image = bitmap->impl_->image.copy();
        impl_->emptySize = bitmap->impl_->emptySize;
        OnChange(this);
        return;
    }
    TPersistent::Assign(source);
}

} // namespace velmo
