// Graphics: geometry values, fonts, brushes, pens, canvases and bitmaps.
//
// Coordinates are whole pixels with y growing downwards. A TRect covers Left..Right-1 and Top..Bottom-1:
// Right and Bottom are one past the last pixel, so Width() == Right - Left.
//
// TFont, TBrush and TPen are TPersistent sub-objects with published properties (form descriptions store
// them nested, as in `"Font": { "Name": "Noto Sans CJK TC", "Height": -12 }`). Each raises OnChange when a
// property changes, which is how the control or canvas holding it learns to repaint.
//
// Font size. `Height` is in pixels: a negative value is the character height (the em size the glyphs are
// drawn at), a positive value the cell height (ascent + descent); `Size` is in points at
// `PixelsPerInch` (96) pixels per inch, so Size 9 is Height -12. Setting one sets the other.
//
// CJK text. Every font carries "Noto Sans CJK TC" (Debian's fonts-noto-cjk) as its fallback, so Chinese
// text takes the Traditional Chinese glyph forms whatever face the description names, and the faces that
// Windows-era descriptions name ("MS Sans Serif", "新細明體", "Courier New" ...) are substituted by faces
// that exist here. Tests that assert widths pick "Noto Sans Mono CJK TC", in which a CJK character is
// exactly one em wide and a Latin one half an em.
//
// TCanvas draws on a control while its Paint runs, or on a TBitmap at any time; outside Paint a
// control's canvas measures text (TextWidth, TextHeight) but drawing on it does nothing, because a
// window is only drawn when the window system asks for it (Invalidate asks). Geometry follows the
// classic conventions, not the underlying painter's: see each operation.
#pragma once

#include "platform/core/classinfo.h"
#include "platform/core/color.h"
#include "platform/core/event.h"
#include "platform/core/exception.h"
#include "platform/core/object.h"

#include <memory>
#include <vector>

namespace velmo {

// --- Geometry -----------------------------------------------------------------------------------------

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(int x, int y) {
    return TPoint{x, y};
}
constexpr TRect Rect(int left, int top, int right, int bottom) {
    return TRect{left, top, right, bottom};
}
constexpr TRect Bounds(int left, int top, int width, int height) {
    return TRect{left, top, left + width, top + height};
}
// `rect` shrunk by dx on the left and right and dy on the top and bottom (negative values grow it).
constexpr TRect InflateRect(TRect rect, int dx, int dy) {
    return TRect{rect.Left - dx, rect.Top - dy, rect.Right + dx, rect.Bottom + dy};
}

// --- Colours, fonts and errors ------------------------------------------------------------------------

// Pixels per inch of the screen, for converting point sizes: fixed at 96 so that layouts read from
// descriptions do not depend on the display.
constexpr int PixelsPerInch = 96;

// The face a new font has, and the fallback face for CJK characters.
inline constexpr const char* kDefaultFontName = "Noto Sans CJK TC";
inline constexpr const char* kCjkFontName = "Noto Sans CJK TC";
// A face in which every Latin character is half an em wide and every CJK character one em: for tests.
inline constexpr const char* kFixedCjkFontName = "Noto Sans Mono CJK TC";
constexpr int kDefaultFontHeight = -12;

// `color` with a system colour (clBtnFace ...) resolved to the current palette: a plain 0x00BBGGRR value.
// Needs the window system (the application is started on first use).
TColor ColorToRGB(TColor color);

// A graphic that cannot be loaded or saved (unknown format, unreadable file).
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

// --- TFont, TBrush, TPen ------------------------------------------------------------------------------

VELMO_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut);
using TFontStyles = TSet<TFontStyle>;
VELMO_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed);

class TFontHandle;

class TFont : public TPersistent {
    VELMO_CLASS(TFont, TPersistent)

public:
    TFont();
    ~TFont() override;

    const String& Name() const { return name_; }
    void SetName(const String& value);
    Integer Height() const { return height_; }
    void SetHeight(Integer value);
    Integer Size() const;
    void SetSize(Integer value);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    // Stored for descriptions; glyph choice follows the text itself.
    Integer Charset() const { return charset_; }
    void SetCharset(Integer value) { charset_ = value; }
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch value);

    // The size the glyphs are drawn at, in pixels (the em size): -Height for a negative Height.
    int PixelSize() const;

    void Assign(const TPersistent* source) override;
    // True when every drawing-relevant property equals the other font's.
    bool SameAs(const TFont& other) const;

    // The window system's font object for this font (graphics.cpp), made on first use and kept until a
    // property changes. A font assigned from another shares the other's handle, so the controls of a
    // form that show their parent's font, and the canvases painting with it, share one object.
    const TFontHandle& Handle() const;

    TEvent<TObject*> OnChange;

private:
    void Changed();

    String name_ = kDefaultFontName;
    Integer height_ = kDefaultFontHeight;
    TFontStyles style_;
    TColor color_ = clWindowText;
    Integer charset_ = 1;
    TFontPitch pitch_ = fpDefault;
    mutable std::shared_ptr<const TFontHandle> handle_;
};

VELMO_ENUM(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross,
           bsDiagCross);

class TBrush : public TPersistent {
    VELMO_CLASS(TBrush, TPersistent)

public:
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle value);
    void Assign(const TPersistent* source) override;

    TEvent<TObject*> OnChange;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

VELMO_ENUM(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear);

class TPen : public TPersistent {
    VELMO_CLASS(TPen, TPersistent)

public:
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    Integer Width() const { return width_; }
    void SetWidth(Integer value);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle value);
    void Assign(const TPersistent* source) override;

    TEvent<TObject*> OnChange;

private:
    TColor color_ = clBlack;
    Integer width_ = 1;
    TPenStyle style_ = psSolid;
};

// --- TCanvas ------------------------------------------------------------------------------------------

class TBitmap;
class TCanvasImpl;

class TCanvas : public TPersistent {
    VELMO_CLASS(TCanvas, TPersistent)

public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The canvas owns its font, brush and pen; the pointers live as long as the canvas.
    TFont* Font() const { return font_.get(); }
    TBrush* Brush() const { return brush_.get(); }
    TPen* Pen() const { return pen_.get(); }

    // True while drawing reaches a surface (inside Paint, or always for a bitmap's canvas).
    bool CanDraw() const;

    // Size of text in the canvas's font: TextHeight is the cell height (ascent + descent).
    int TextWidth(const String& text) const;
    int TextWidth(const WideString& text) const;
    int TextHeight(const String& text) const;
    int TextHeight(const WideString& text) const;
    TSize TextExtent(const WideString& text) const;

    // Draws text with the top-left of its cell at (x, y). Unless Brush.Style is bsClear the cell is
    // first filled with the brush colour (opaque text). Moves PenPos to the end of the text.
    void TextOut(int x, int y, const String& text);
    void TextOut(int x, int y, const WideString& text);
    // Fills `rect` with the brush (unless bsClear), then draws text at (x, y) clipped to `rect`.
    void TextRect(const TRect& rect, int x, int y, const String& text);
    void TextRect(const TRect& rect, int x, int y, const WideString& text);

    // Outlines with the pen and fills with the brush the pixels x1..x2-1, y1..y2-1 (a 1-pixel pen draws
    // the outermost ring of exactly that area).
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    // Fills the pixels of `rect` with the brush; no outline.
    void FillRect(const TRect& rect);
    // A 1-pixel frame in the brush colour around the inside of `rect`.
    void FrameRect(const TRect& rect);
    // Raised or sunken 3-D edges `width` pixels deep inside `rect`: the top and left edges in
    // `topLeft`, the bottom and right ones in `bottomRight`. Answers the rect inside the edges.
    TRect Frame3D(TRect rect, TColor topLeft, TColor bottomRight, int width);

    // Lines from the pen position; LineTo leaves out the end point, so consecutive lines meet without
    // drawing their shared pixel twice.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }
    void Polyline(const std::vector<TPoint>& points);

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Copies `bitmap` with its top-left at (x, y), or scaled into `rect`.
    void Draw(int x, int y, const TBitmap& bitmap);
    void StretchDraw(const TRect& rect, const TBitmap& bitmap);

    // The area drawing can reach: the paint area inside Paint, the bitmap's area, or empty.
    TRect ClipRect() const;

    TCanvasImpl& Impl() const { return *impl_; }

private:
    std::unique_ptr<TFont> font_;
    std::unique_ptr<TBrush> brush_;
    std::unique_ptr<TPen> pen_;
    std::unique_ptr<TCanvasImpl> impl_;
    TPoint penPos_;
};

// --- TBitmap ------------------------------------------------------------------------------------------

class TBitmapImpl;

// A picture of Width x Height pixels that can be drawn on through its Canvas and stored in a form
// description: its published "Data" property holds the picture as PNG bytes (base64 in the description).
// LoadFromFile and SetData read PNG or BMP; SaveToFile writes the format its file name's extension names
// (.png, .bmp), PNG otherwise. A new bitmap is empty (0 x 0); SetSize fills new pixels with white.
class TBitmap : public TPersistent {
    VELMO_CLASS(TBitmap, TPersistent)

public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const;
    int Height() const;
    void SetWidth(int value) { SetSize(value, Height()); }
    void SetHeight(int value) { SetSize(Width(), value); }
    void SetSize(int width, int height);
    bool Empty() const { return Width() == 0 || Height() == 0; }

    // The canvas draws directly on the pixels; owned by the bitmap.
    TCanvas* Canvas() const { return canvas_.get(); }
    TColor Pixel(int x, int y) const;

    void LoadFromFile(const String& fileName);
    void SaveToFile(const String& fileName) const;
    TBytes Data() const;
    void SetData(const TBytes& bytes);

    void Assign(const TPersistent* source) override;

    TEvent<TObject*> OnChange;

    TBitmapImpl& Impl() const { return *impl_; }

private:
    std::unique_ptr<TBitmapImpl> impl_;
    std::unique_ptr<TCanvas> canvas_;
};

} // namespace velmo
