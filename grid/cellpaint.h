// TCellLook: what a data cell of the record grid draws, as a value.
//
// A data cell paints a function of a few inputs: its text (after the pick-list display substitution),
// brush and pen colours, font, size, alignment and the record-select mark. The cell computes them (and
// fits its width) first, then draws the look with PaintCellLook, and keeps the look it drew last. Two
// cells whose looks are equal draw identical pixels, so a grid whose page moves by one record can tell
// which rows show exactly what a neighbouring row showed before.
#pragma once

#include "grid/gridtypes.h"
#include "platform/ui/graphics.h"

namespace velmo {

struct TCellLook {
    WideString Text; // drawn as it stands; empty draws no text
    TColor Brush = clWhite;
    TColor Pen = clSilver;
    TColor FontColor = clBlack;
    TFontStyles FontStyle;
    String FontName;
    int FontHeight = 0;
    int Width = 0;
    int Height = 0;
    TColumnAlignType Align = CA_Left;
    // "#Selected" at (2, 2): a record-select cell whose row is selected.
    bool SelectedMark = false;

    friend bool operator==(const TCellLook&, const TCellLook&) = default;
};

// The text a record-select cell shows for a selected row.
inline constexpr char kSelectedMark[] = "#Selected";

// Draws `look` on `canvas`, whose font is already the cell's: a rectangle over the whole cell in the
// brush and pen colours, the mark, then the text centred vertically and placed by Align (2 pixels from
// the left or right edge, or centred).
void PaintCellLook(TCanvas& canvas, const TCellLook& look);

// Where text of width `textWidth` starts in a cell `width` wide: 2 from the left, centred, or 2 from
// the right (integer division truncating toward zero).
int AlignedTextLeft(TColumnAlignType align, int width, int textWidth);

} // namespace velmo
