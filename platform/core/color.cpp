/*
 * Translates between colour values and their identifiers by searching one constant table from the
 * top, in either direction. Because both functions read the same rows, and no value or name occurs
 * twice, a name that was found converts back to itself in the table's spelling.
 */
#include "platform/core/color.h"

#include <array>
#include <strings.h>

namespace velmo {

namespace {

struct NamedColor {
    TColor color;
    const char* name;
};

// The element type and the array size are deduced from the rows, so each row spells out NamedColor
// and a new one needs no count changed. A constant without a row here has no name in either
// direction.
constexpr std::array kNamedColors{
    NamedColor{clBlack, "clBlack"},
    NamedColor{clMaroon, "clMaroon"},
    NamedColor{clGreen, "clGreen"},
    NamedColor{clOlive, "clOlive"},
    NamedColor{clNavy, "clNavy"},
    NamedColor{clPurple, "clPurple"},
    NamedColor{clTeal, "clTeal"},
    NamedColor{clGray, "clGray"},
    NamedColor{clSilver, "clSilver"},
    NamedColor{clRed, "clRed"},
    NamedColor{clLime, "clLime"},
    NamedColor{clYellow, "clYellow"},
    NamedColor{clBlue, "clBlue"},
    NamedColor{clFuchsia, "clFuchsia"},
    NamedColor{clAqua, "clAqua"},
    NamedColor{clWhite, "clWhite"},
    NamedColor{clMoneyGreen, "clMoneyGreen"},
    NamedColor{clSkyBlue, "clSkyBlue"},
    NamedColor{clCream, "clCream"},
    NamedColor{clMedGray, "clMedGray"},
    NamedColor{clScrollBar, "clScrollBar"},
    NamedColor{clBackground, "clBackground"},
    NamedColor{clActiveCaption, "clActiveCaption"},
    NamedColor{clInactiveCaption, "clInactiveCaption"},
    NamedColor{clMenu, "clMenu"},
    NamedColor{clWindow, "clWindow"},
    NamedColor{clWindowFrame, "clWindowFrame"},
    NamedColor{clMenuText, "clMenuText"},
    NamedColor{clWindowText, "clWindowText"},
    NamedColor{clCaptionText, "clCaptionText"},
    NamedColor{clActiveBorder, "clActiveBorder"},
    NamedColor{clInactiveBorder, "clInactiveBorder"},
    NamedColor{clAppWorkSpace, "clAppWorkSpace"},
    NamedColor{clHighlight, "clHighlight"},
    NamedColor{clHighlightText, "clHighlightText"},
    NamedColor{clBtnFace, "clBtnFace"},
    NamedColor{clBtnShadow, "clBtnShadow"},
    NamedColor{clGrayText, "clGrayText"},
    NamedColor{clBtnText, "clBtnText"},
    NamedColor{clInactiveCaptionText, "clInactiveCaptionText"},
    NamedColor{clBtnHighlight, "clBtnHighlight"},
    NamedColor{cl3DDkShadow, "cl3DDkShadow"},
    NamedColor{cl3DLight, "cl3DLight"},
    NamedColor{clInfoText, "clInfoText"},
    NamedColor{clInfoBk, "clInfoBk"},
    NamedColor{clNone, "clNone"},
    NamedColor{clDefault, "clDefault"},
};

} // namespace

// Only exact values match: 0xC0C0C0 gives "clSilver", 0xC0C0C1 gives nothing. System colours are
// compared by their index value, not by the colour they show.
std::optional<std::string> ColorToIdent(TColor color) {
    for (const NamedColor& c : kNamedColors)
        if (c.color == color) return std::string(c.name);
    return std::nullopt;
}

// The whole name must match, prefix included: "CLRED" gives clRed, "red" gives nothing. The
// optional keeps an unknown name apart from clBlack, whose value is 0.
std::optional<TColor> IdentToColor(const std::string& ident) {
    for (const NamedColor& c : kNamedColors)
        if (strcasecmp(c.name, ident.c_str()) == 0) return c.color;
    return std::nullopt;
}

} // namespace velmo
