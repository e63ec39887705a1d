// Panels (TCustomPanel, TPanel), bevels (TBevel) and splitters (TSplitter).
//
// A panel paints, in this order: its background in Color; the outer bevel (BevelWidth pixels at the
// edge); BorderWidth pixels of Color; the inner bevel; the caption, aligned by Alignment and centred
// vertically. A raised bevel has clBtnHighlight on its top and left edges and clBtnShadow on its bottom
// and right ones; a lowered bevel the reverse. That is TCustomPanel::Paint, so a subclass that paints
// more calls it first:
//
//     void Paint() override {
//         TCustomPanel::Paint();   // the panel's normal painting runs, then ...
//         Canvas()->TextOut(2, 2, cellText_);
//     }
//
// Aligned children fill the area inside the bevels and the border.
//
// A bevel draws a line or a frame in the 3-D colours and nothing else (its parent shows through). A
// lowered bevel is clBtnShadow above and to the left of clBtnHighlight, a raised one the reverse:
//   bsBox         a one-pixel sunken (raised) box: shadow on the top and left edges, highlight on the
//                 bottom and right ones (the reverse when raised)
//   bsFrame       an etched frame: a shadow rectangle and a highlight rectangle one pixel down and right
//   bsTopLine     rows 0 (shadow) and 1 (highlight); bsBottomLine the last two rows
//   bsLeftLine    columns 0 and 1; bsRightLine the last two columns
//   bsSpacer      nothing
//
// A splitter is aligned to an edge of its parent (alLeft by default) and placed after the control it
// sizes: the visible sibling aligned to the same edge whose far side touches the splitter. Dragging the
// splitter resizes that control; the control keeps at least MinSize pixels (with AutoSnap, dragging it
// below MinSize collapses it to 0), and the rest of the parent (what alClient controls get) keeps at least
// MinSize too. ResizeStyle rsUpdate resizes while dragging; rsLine and rsPattern show a line where the
// edge will be and resize when the mouse is released; rsNone resizes on release without the line.
// OnCanResize may change or refuse each new size; OnMoved follows a drag that resized.
#pragma once

#include "platform/ui/controls.h"

#include <memory>

namespace velmo {

VELMO_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace);

class TCustomPanel : public TCustomControl {
    VELMO_CLASS(TCustomPanel, TCustomControl)

public:
    explicit TCustomPanel(TComponent* owner);

    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel value);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel value);
    Integer BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(Integer value);
    Integer BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(Integer value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

protected:
    void Paint() override;
    void AdjustClientRect(TRect& rect) const override;
    void TextChanged() override;

private:
    void Changed();

    TPanelBevel bevelInner_ = bvNone;
    TPanelBevel bevelOuter_ = bvRaised;
    Integer bevelWidth_ = 1;
    Integer borderWidth_ = 0;
    TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
    VELMO_CLASS(TPanel, TCustomPanel)

public:
    using TCustomPanel::TCustomPanel;
};

VELMO_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer);
VELMO_ENUM(TBevelStyle, bsLowered, bsRaised);

class TBevel : public TGraphicControl {
    VELMO_CLASS(TBevel, TGraphicControl)

public:
    explicit TBevel(TComponent* owner);

    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle value);

protected:
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

VELMO_ENUM(TResizeStyle, rsNone, rsLine, rsUpdate, rsPattern);

using TCanResizeEvent = TEvent<TObject*, int&, bool&>;

class TSplitterState;

class TSplitter : public TGraphicControl {
    VELMO_CLASS(TSplitter, TGraphicControl)

public:
    explicit TSplitter(TComponent* owner);
    ~TSplitter() override;

    Integer MinSize() const { return minSize_; }
    void SetMinSize(Integer value);
    bool AutoSnap() const { return autoSnap_; }
    void SetAutoSnap(bool value) { autoSnap_ = value; }
    TResizeStyle ResizeStyle() const { return resizeStyle_; }
    void SetResizeStyle(TResizeStyle value) { resizeStyle_ = value; }
    bool Beveled() const { return beveled_; }
    void SetBeveled(bool value);

    TCanResizeEvent OnCanResize;
    TNotifyEvent OnMoved;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    // The control the splitter sizes, or nullptr.
    TControl* FindTarget() const;
    bool Vertical() const { return Align() == alLeft || Align() == alRight; }
    // The target's size for a drag `delta` pixels from where it began, within the limits.
    int NewSize(int delta) const;
    void ApplySize(int size);
    void ShowLine(int size);
    void HideLine();

    Integer minSize_ = 30;
    bool autoSnap_ = true;
    TResizeStyle resizeStyle_ = rsPattern;
    bool beveled_ = false;
    std::unique_ptr<TSplitterState> state_;
};

} // namespace velmo
