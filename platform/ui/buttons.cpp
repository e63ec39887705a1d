/*
 * Draws two kinds of picture button and keeps the state their look depends on. Both send their
 * picture through GlyphImage, which cuts out the image for the current state, and then through
 * Place, which turns layout, margin and spacing into positions. TBitBtn leaves mouse and keyboard
 * to its QPushButton and replaces just the painting, by an event filter on the widget.
 * TSpeedButton paints itself from down_, which the group rules in SetDown govern, and from
 * pressed_ and tracking_, which the mouse handlers keep. Setters of the look store a value and ask
 * for a repaint; positions and images are worked out anew at each paint.
 */
#include "platform/ui/buttons.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

namespace velmo {

namespace {

// Which image of a glyph of `count` images shows: -1 is the first one embossed (the disabled look of a
// glyph without a disabled image).
int GlyphIndex(int count, bool enabled, bool pressed, bool down) {
    // Disabled is tested first, so a disabled button that is also down shows its disabled image or
    // the embossed one, not the down image.
    if (!enabled) return count >= 2 ? 1 : -1;
    if (pressed) return count >= 3 ? 2 : 0;
    // A picture of three images has none for the down state and reuses the pressed one; with one
    // or two images the first is shown.
    if (down) return count >= 4 ? 3 : (count >= 3 ? 2 : 0);
    return 0;
}

// The first image, grey and flat: its dark pixels in clBtnShadow over a copy one pixel down and right
// in clBtnHighlight, its light pixels left out.
QImage Embossed(const QImage& image) {
    // The result starts out fully transparent, so whatever neither pass below touches lets the
    // button's face show through.
    QImage out(image.size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    // Reads the source and not the output, so the second pass is not misled by what the first one
    // has drawn.
    auto dark = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return qAlpha(p) > 0 && qGray(p) < 192;
    };
    const QRgb highlight = ToQColor(clBtnHighlight).rgba();
    const QRgb shadow = ToQColor(clBtnShadow).rgba();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(x, y) && x + 1 < image.width() && y + 1 < image.height()) out.setPixel(x + 1, y + 1, highlight);
    // The shadow pass comes second because it must win where the two overlap: with dark pixels at
    // (3,3) and (4,4), the highlight of the first lands on (4,4) and is then covered by the shadow
    // of the second.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(x, y)) out.setPixel(x, y, shadow);
    return out;
}

// The image to draw for a button's glyph in its state, with the transparent colour made transparent;
// null without a glyph.
QImage GlyphImage(const TBitmap& glyph, int count, bool enabled, bool pressed, bool down) {
    const QImage& all = BitmapImage(glyph);
    count = std::clamp(count, 1, 4);
    // A picture with fewer pixel columns than images has nothing to cut and counts as no glyph.
    // Columns left over by the division are ignored: 33 columns with two images give two of 16.
    if (all.isNull() || all.width() / count <= 0) return {};
    const int width = all.width() / count;
    const int index = GlyphIndex(count, enabled, pressed, down);
    // Images are cut by position: in a picture 64 wide with four images, index 2 starts at column
    // 32. Index -1 also takes the first image, which is embossed at the end. The conversion to
    // ARGB32 is what allows the loop below to treat each scan line as an array of QRgb.
    QImage part = all.copy(std::max(index, 0) * width, 0, width, all.height()).convertToFormat(QImage::Format_ARGB32);
    // The key is read from the whole picture, not from the image cut out, so one colour is
    // transparent in all the images.
    const QRgb key = all.pixel(0, all.height() - 1);
    // If the corner pixel is already see-through, the picture brings its own transparency and no
    // colour is removed.
    if (qAlpha(key) == 255) {
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x)
                if (line[x] == key) line[x] = 0;
        }
    }
    // Embossing must follow the removal of the key colour, since it skips transparent pixels; a
    // dark background would otherwise become a solid shadow block.
    return index < 0 ? Embossed(part) : part;
}

// Both members are in the coordinates of the area given to Place. The glyph needs just its top
// left corner because it is drawn unscaled; the text rectangle has the measured size of the
// caption.
struct TPlacement {
    QPoint glyph;
    QRect text;
};

// Places a glyph and a caption in `area` by Layout, Margin and Spacing (see buttons.h).
TPlacement Place(const QRect& area, QSize glyph, QSize text, TButtonLayout layout, int margin, int spacing) {
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    const int glyphLength = horizontal ? glyph.width() : glyph.height();
    const int textLength = horizontal ? text.width() : text.height();
    const int length = horizontal ? area.width() : area.height();
    // Must come before the margin is worked out: a missing glyph measures 0, and without its gap a
    // margin of -1 centres the caption alone.
    if (glyphLength == 0 || textLength == 0) spacing = 0;
    if (margin < 0) {
        if (spacing < 0) {
            // Both are automatic, so the free room is split in three: with length 90, glyph 16 and
            // text 40, 34 / 3 gives 11 before the glyph and 11 between, and the remaining 12 fall
            // behind the caption.
            spacing = std::max((length - glyphLength - textLength) / 3, 0);
            margin = spacing;
        } else {
            // Glyph, gap and caption are centred as one block: length 90, glyph 16, spacing 4 and
            // text 40 give margin 15, so the glyph starts at 15 and the caption at 35. If they do
            // not fit, the margin stops at 0 and the block runs over the far side.
            margin = std::max((length - glyphLength - spacing - textLength) / 2, 0);
        }
    } else if (spacing < 0) {
        // The margin is fixed and the caption is centred in the rest: with margin 5, length 90,
        // glyph 16 and text 40, the gap is 29 / 2 = 14.
        spacing = std::max((length - margin - glyphLength - textLength) / 2, 0);
    }
    // Offsets along the layout's axis from its side, then mirrored for the right and bottom layouts.
    int glyphAt = margin;
    int textAt = margin + glyphLength + spacing;
    if (layout == blGlyphRight || layout == blGlyphBottom) {
        // Measured back from the far edge. The block with margin 15 in a length of 90 now has its
        // glyph at 59 and its caption at 15, still 4 pixels apart.
        glyphAt = length - margin - glyphLength;
        textAt = glyphAt - spacing - textLength;
    }
    TPlacement p;
    if (horizontal) {
        p.glyph = QPoint(area.left() + glyphAt, area.top() + (area.height() - glyph.height()) / 2);
        p.text = QRect(area.left() + textAt, area.top() + (area.height() - text.height()) / 2, text.width(),
                       text.height());
    } else {
        p.glyph = QPoint(area.left() + (area.width() - glyph.width()) / 2, area.top() + glyphAt);
        p.text = QRect(area.left() + (area.width() - text.width()) / 2, area.top() + textAt, text.width(),
                       text.height());
    }
    return p;
}

// A caption without its mnemonic marks ("&&" is a plain "&").
WideString StripMnemonic(const WideString& caption) {
    WideString out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // Skips the mark and copies the character after it unexamined, so "Save && E&xit" becomes
        // "Save & Exit". A mark at the very end has nothing to skip to and is kept.
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        out.push_back(caption[i]);
    }
    return out;
}

} // namespace

// --- TBitBtn -------------------------------------------------------------------------------------------

// Paints a bit button in place of its QPushButton: the push button's bevel from the style, then the
// glyph and the caption placed by the button's Layout. A child of the widget, installed after the
// control's filter so that it sees paint events first.
class TBitBtnPainter : public QObject {
public:
    // The button is the QObject parent and deletes the painter with itself, so nobody else may
    // delete it.
    TBitBtnPainter(QPushButton* button, TWidgetFilter* filter) : QObject(button), button_(button), filter_(filter) {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // filter_ is a QPointer and turns null when the filter is deleted; from then on the widget
        // paints itself as a plain push button.
        if (watched != button_ || event->type() != QEvent::Paint || !filter_) return false;
        auto* control = dynamic_cast<TBitBtn*>(filter_->Control());
        if (!control || control->IsDestroying()) return false;
        Guarded(control, [&] { Paint(*control); });
        // Stops the paint event here. If it went on, QPushButton would draw its own face and
        // caption over this painting.
        return true;
    }

private:
    void Paint(const TBitBtn& control) {
        QPushButton* button = button_;
        QStyle* style = button->style();
        QStylePainter painter(button);
        QStyleOptionButton option;
        option.initFrom(button);
        option.features = button->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        const bool pressed = button->isDown();
        option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        painter.drawControl(QStyle::CE_PushButtonBevel, option);

        // The pressed shift moves the whole content area, so glyph and caption move together.
        QRect content = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (pressed)
            content.translate(style->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, button),
                              style->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, button));
        const bool enabled = button->isEnabled();
        // A bit button has no down state, so a fourth image is never shown.
        const QImage glyph = GlyphImage(*control.Glyph(), control.NumGlyphs(), enabled, pressed, false);
        const QString text = button->text();
        // Measured with the same mnemonic flag the caption is drawn with, so the marks take no
        // room in the layout.
        const QSize textSize = text.isEmpty() ? QSize() : option.fontMetrics.size(Qt::TextShowMnemonic, text);
        const TPlacement place =
            Place(content, glyph.size(), textSize, control.Layout(), control.Margin(), control.Spacing());
        if (!glyph.isNull()) painter.drawImage(place.glyph, glyph);
        if (!text.isEmpty()) {
            // The control's font colour fills every colour group of the palette; a disabled caption is grey.
            QPalette palette = option.palette;
            if (!enabled) palette.setColor(QPalette::ButtonText, ToQColor(clGrayText));
            // The text is passed as enabled even when the button is not; the grey comes from the
            // palette entry set above.
            style->drawItemText(&painter, place.text, Qt::AlignCenter | Qt::TextShowMnemonic, palette, true, text,
                                QPalette::ButtonText);
        }
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.initFrom(button);
            focus.rect = style->subElementRect(QStyle::SE_PushButtonFocusRect, &option, button);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

    QPushButton* button_;
    QPointer<TWidgetFilter> filter_;
};

// The defaults equal the starting values of the fields in buttons.h; change both together.
VELMO_DEFINE_CLASS(TBitBtn, TButton) {
    c.Property("Glyph", &TBitBtn::Glyph);
    c.Property("Layout", &TBitBtn::Layout, &TBitBtn::SetLayout).Default(blGlyphLeft);
    c.Property("Margin", &TBitBtn::Margin, &TBitBtn::SetMargin).Default(-1);
    c.Property("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs).Default(1);
    c.Property("Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing).Default(4);
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner), glyph_(std::make_unique<TBitmap>()) {
    // Needs the widget and the control's filter, which the base constructor has set up by now. The
    // widget owns the painter, so no pointer is kept.
    new TBitBtnPainter(Peer().WidgetAs<QPushButton>(), Peer().Filter());
    glyph_->OnChange = [this](TObject*) { Invalidate(); };
}

TBitBtn::~TBitBtn() {
    // The handler holds a plain this pointer, and the bitmap is freed only after this body;
    // without a handler it can no longer call into a button that is being taken apart.
    glyph_->OnChange = nullptr;
}

void TBitBtn::SetNumGlyphs(Integer value) {
    numGlyphs_ = std::clamp<Integer>(value, 1, 4);
    Invalidate();
}

void TBitBtn::SetLayout(TButtonLayout value) {
    layout_ = value;
    Invalidate();
}

void TBitBtn::SetMargin(Integer value) {
    // Anything below -1 becomes -1, the one value that stands for automatic placing.
    margin_ = std::max<Integer>(value, -1);
    Invalidate();
}

void TBitBtn::SetSpacing(Integer value) {
    spacing_ = std::max<Integer>(value, -1);
    Invalidate();
}

// --- TSpeedButton --------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TSpeedButton, TGraphicControl) {
    c.Property("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp).Default(false);
    c.Property("Caption", &TSpeedButton::Caption, &TSpeedButton::SetCaption).Default("");
    c.Property("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex).Default(0);
    c.Property("Down", &TSpeedButton::Down, &TSpeedButton::SetDown).Default(false);
    c.Property("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(false);
    c.Property("Glyph", &TSpeedButton::Glyph);
    c.Property("Layout", &TSpeedButton::Layout, &TSpeedButton::SetLayout).Default(blGlyphLeft);
    c.Property("Margin", &TSpeedButton::Margin, &TSpeedButton::SetMargin).Default(-1);
    c.Property("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs).Default(1);
    c.Property("Spacing", &TSpeedButton::Spacing, &TSpeedButton::SetSpacing).Default(4);
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), glyph_(std::make_unique<TBitmap>()) {
    glyph_->OnChange = [this](TObject*) { Invalidate(); };
    // Repaints when the mouse comes and goes: a flat button shows its frame only under the mouse.
    Peer().Widget()->setAttribute(Qt::WA_Hover);
    SetBounds(0, 0, 23, 22);
}

TSpeedButton::~TSpeedButton() {
    // Detached for the same reason as in TBitBtn: the bitmap outlives this body and must not call
    // Invalidate then.
    glyph_->OnChange = nullptr;
}

void TSpeedButton::SetNumGlyphs(Integer value) {
    numGlyphs_ = std::clamp<Integer>(value, 1, 4);
    Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout value) {
    layout_ = value;
    Invalidate();
}

void TSpeedButton::SetMargin(Integer value) {
    margin_ = std::max<Integer>(value, -1);
    Invalidate();
}

void TSpeedButton::SetSpacing(Integer value) {
    spacing_ = std::max<Integer>(value, -1);
    Invalidate();
}

void TSpeedButton::SetFlat(bool value) {
    flat_ = value;
    Invalidate();
}

void TSpeedButton::SetGroupIndex(Integer value) {
    groupIndex_ = value;
    // A button outside a group cannot stay down. The field is cleared directly because
    // SetDown(false) would refuse this while AllowAllUp is off.
    if (groupIndex_ == 0 && down_) {
        down_ = false;
        Invalidate();
    }
}

void TSpeedButton::SetDown(bool value) {
    // Outside a group a request to go down becomes a request to be up, so GroupIndex has to be set
    // before Down can take effect.
    if (groupIndex_ == 0) value = false;
    if (value == down_) return;
    // The down button of a group comes up only when another goes down, unless all may be up.
    if (down_ && !allowAllUp_ && !IsLoading()) return;
    down_ = value;
    // Only going down affects the others, so at most the siblings under the same parent change. A
    // button without a parent just takes the new state.
    if (down_ && Parent()) {
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            if (other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
                // Written directly and not through SetDown, which would refuse to raise a button
                // whose AllowAllUp is off. If A is down and B is clicked, B is set first and this
                // loop then raises A.
                other->down_ = false;
                other->Invalidate();
            }
        }
    }
    Invalidate();
}

void TSpeedButton::Click() {
    // Down changes before the inherited Click, so an OnClick handler reads the new state. A down
    // button without AllowAllUp keeps its state, yet the click is still reported.
    if (groupIndex_ != 0) {
        if (!down_)
            SetDown(true);
        else if (allowAllUp_)
            SetDown(false);
    }
    TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft) {
        // tracking_ lasts as long as the left button is held, while pressed_ follows whether the
        // mouse is inside; dragging out and back in thus lifts and sinks the button again.
        pressed_ = tracking_ = true;
        Invalidate();
    }
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseMove(TShiftState shift, int x, int y) {
    if (tracking_) {
        const bool inside = ClientRect().Contains(Point(x, y));
        // Repaints only when the mouse crosses the edge, not on each move.
        if (inside != pressed_) {
            pressed_ = inside;
            Invalidate();
        }
    }
    TGraphicControl::MouseMove(shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft) {
        // Cleared before the inherited call, so whatever that sets off finds the button released.
        pressed_ = tracking_ = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::Paint() {
    TCanvas& canvas = *Canvas();
    const bool enabled = Enabled();
    const bool sunken = pressed_ || down_;
    // A disabled button never counts as hot, so a flat one gets no raised frame under the mouse.
    const bool hot = enabled && Peer().Widget()->underMouse();
    TRect rect = ClientRect();
    if (!flat_) {
        // A button that stays down shows a lighter face.
        canvas.Brush()->SetColor(down_ && !pressed_ ? cl3DLight : Color());
        canvas.FillRect(rect);
        if (sunken) {
            rect = canvas.Frame3D(rect, cl3DDkShadow, clBtnHighlight, 1);
            rect = canvas.Frame3D(rect, clBtnShadow, cl3DLight, 1);
        } else {
            rect = canvas.Frame3D(rect, clBtnHighlight, cl3DDkShadow, 1);
            rect = canvas.Frame3D(rect, cl3DLight, clBtnShadow, 1);
        }
    } else {
        if (down_ && !pressed_) {
            canvas.Brush()->SetColor(cl3DLight);
            canvas.FillRect(rect);
        }
        if (sunken)
            rect = canvas.Frame3D(rect, clBtnShadow, clBtnHighlight, 1);
        else if (hot)
            rect = canvas.Frame3D(rect, clBtnHighlight, clBtnShadow, 1);
        else
            rect = InflateRect(rect, -1, -1);
        // With the one pixel taken by the frame, or by the equal inset without a frame, this makes
        // two, so the content stays put when the mouse brings up the frame.
        rect = InflateRect(rect, -1, -1);
    }
    // Built from width and height because the right and bottom of a QRect name the last pixel
    // inside, not the edge after it.
    QRect area(rect.Left, rect.Top, rect.Width(), rect.Height());
    if (sunken) area.translate(1, 1);

    // Takes pressed_ and down_ apart, not sunken: a down button shows its down image, and its
    // pressed image while it is held.
    const QImage glyph = GlyphImage(*glyph_, numGlyphs_, enabled, pressed_, down_);
    // Stripped before measuring, so the size used for placing is that of the text drawn. No
    // mnemonic is underlined here.
    const WideString caption = StripMnemonic(AnsiToWide(Caption()));
    const QSize textSize = caption.empty() ? QSize() : QSize(canvas.TextWidth(caption), canvas.TextHeight(caption));
    const TPlacement place = Place(area, glyph.size(), textSize, layout_, margin_, spacing_);
    if (!glyph.isNull()) {
        TBitmap picture;
        // The canvas draws a TBitmap, so the finished image is put into a temporary one, its
        // transparent pixels included.
        BitmapImage(picture) = glyph;
        canvas.Draw(place.glyph.x(), place.glyph.y(), picture);
    }
    if (!caption.empty()) {
        // The brush may still hold the face colour; a clear one keeps the text from painting a box
        // behind itself.
        canvas.Brush()->SetStyle(bsClear);
        if (!enabled) {
            // The disabled caption is embossed like the glyph: a highlight copy one pixel down and
            // right first, then the shadow text over it.
            canvas.Font()->SetColor(clBtnHighlight);
            canvas.TextOut(place.text.x() + 1, place.text.y() + 1, caption);
            canvas.Font()->SetColor(clBtnShadow);
        }
        canvas.TextOut(place.text.x(), place.text.y(), caption);
    }
}

} // namespace velmo
