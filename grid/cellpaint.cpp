/*
 * Paints one cell from a look value: the box first, then the mark, then the text at the offset
 * AlignedTextLeft computes.
 */
#include "grid/cellpaint.h"

#include "platform/core/ansi.h"

namespace velmo {

int AlignedTextLeft(TColumnAlignType align, int width, int textWidth) {
    switch (align) {
    // Each half truncates separately: width 100 and text 31 give 50 - 15 = 35; text wider than the
    // cell starts at a negative offset.
    case CA_Center: return width / 2 - textWidth / 2;
    case CA_Right: return width - textWidth - 2;
    case CA_Left: break;
    }
    return 2;
}

void PaintCellLook(TCanvas& canvas, const TCellLook& look) {
    canvas.Font()->SetColor(look.FontColor);
    canvas.Font()->SetStyle(look.FontStyle);
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(look.Brush);
    canvas.Pen()->SetColor(look.Pen);
    canvas.Rectangle(0, 0, look.Width, look.Height);
    // The text lies on the brush colour already drawn.
    canvas.Brush()->SetStyle(bsClear);
    if (look.SelectedMark) canvas.TextOut(2, 2, AnsiToWide(kSelectedMark));
    if (look.Text.empty()) return;
    // Measured only after the font style is set above, since bold changes the width.
    const int tw = canvas.TextWidth(look.Text);
    const int th = canvas.TextHeight(look.Text);
    canvas.TextOut(AlignedTextLeft(look.Align, look.Width, tw), look.Height / 2 - th / 2, look.Text);
}

} // namespace velmo
