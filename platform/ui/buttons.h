// Picture buttons: TBitBtn (a push button with a glyph) and TSpeedButton (a flat picture button that
// takes no focus).
//
// Glyphs. Glyph is a picture of NumGlyphs images of equal width side by side: the first shows normally,
// the second while the button is disabled, the third while it is pressed, the fourth while a speed
// button stays down. A missing image falls back to the first (a missing disabled image is drawn from the
// first, embossed in clBtnHighlight and clBtnShadow). The colour of the picture's bottom-left pixel is
// transparent.
//
// Layout. The glyph sits on the side Layout names and the caption beside it, Spacing pixels away (-1:
// the caption centred in the room left). Margin is the distance from that side to the glyph; -1 centres
// glyph and caption together.
//
// TSpeedButton. Clicking it raises OnClick. With GroupIndex 0 it springs back up; with another
// GroupIndex it stays Down after a click and the other speed buttons of its parent with the same
// GroupIndex come up (with AllowAllUp, clicking the down button brings it up). Flat draws no frame
// until the mouse is over the button.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/stdctrls.h"

#include <memory>

namespace velmo {

VELMO_ENUM(TButtonLayout, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom);

class TBitBtn : public TButton {
    VELMO_CLASS(TBitBtn, TButton)

public:
    explicit TBitBtn(TComponent* owner);
    ~TBitBtn() override;

    // Owned by the button, as long as it lives; assigning or loading a picture repaints the button.
    TBitmap* Glyph() const { return glyph_.get(); }
    void SetGlyph(const TBitmap& value) { glyph_->Assign(&value); }
    // 1 to 4.
    Integer NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(Integer value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    Integer Margin() const { return margin_; }
    void SetMargin(Integer value);
    Integer Spacing() const { return spacing_; }
    void SetSpacing(Integer value);

private:
    friend class TBitBtnPainter;

    std::unique_ptr<TBitmap> glyph_;
    Integer numGlyphs_ = 1;
    TButtonLayout layout_ = blGlyphLeft;
    Integer margin_ = -1;
    Integer spacing_ = 4;
};

class TSpeedButton : public TGraphicControl {
    VELMO_CLASS(TSpeedButton, TGraphicControl)

public:
    explicit TSpeedButton(TComponent* owner);
    ~TSpeedButton() override;

    // Owned by the button, as long as it lives; assigning or loading a picture repaints the button.
    TBitmap* Glyph() const { return glyph_.get(); }
    void SetGlyph(const TBitmap& value) { glyph_->Assign(&value); }
    Integer NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(Integer value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    Integer Margin() const { return margin_; }
    void SetMargin(Integer value);
    Integer Spacing() const { return spacing_; }
    void SetSpacing(Integer value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    bool Down() const { return down_; }
    // Only a button with a GroupIndex stays down; see the header comment.
    void SetDown(bool value);
    Integer GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(Integer value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }

    void Click() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    std::unique_ptr<TBitmap> glyph_;
    Integer numGlyphs_ = 1;
    TButtonLayout layout_ = blGlyphLeft;
    Integer margin_ = -1;
    Integer spacing_ = 4;
    bool flat_ = false;
    bool down_ = false;
    Integer groupIndex_ = 0;
    bool allowAllUp_ = false;
    // The left button went down on the button and the mouse is still over it.
    bool pressed_ = false;
    bool tracking_ = false;
};

} // namespace velmo
