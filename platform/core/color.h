// Colours as the suite stores them: 32-bit values with red in the low byte, green in the next and blue
// in the third (`0x00BBGGRR`). Values with the high byte 0x80 name a system colour by index
// (`clBtnFace` is 0x8000000F); the windowing layer resolves them to the platform's palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmo {

// A distinct type so that published colour properties are told apart from plain integers; any 32-bit
// value is a valid TColor.
enum TColor : std::int32_t {
    clBlack = 0x000000,
    clMaroon = 0x000080,
    clGreen = 0x008000,
    clOlive = 0x008080,
    clNavy = 0x800000,
    clPurple = 0x800080,
    clTeal = 0x808000,
    clGray = 0x808080,
    clSilver = 0xC0C0C0,
    clRed = 0x0000FF,
    clLime = 0x00FF00,
    clYellow = 0x00FFFF,
    clBlue = 0xFF0000,
    clFuchsia = 0xFF00FF,
    clAqua = 0xFFFF00,
    clWhite = 0xFFFFFF,
    clMoneyGreen = 0xC0DCC0,
    clSkyBlue = 0xF0CAA6,
    clCream = 0xF0FBFF,
    clMedGray = 0xA4A0A0,
    clScrollBar = static_cast<std::int32_t>(0x80000000),
    clBackground = static_cast<std::int32_t>(0x80000001),
    clActiveCaption = static_cast<std::int32_t>(0x80000002),
    clInactiveCaption = static_cast<std::int32_t>(0x80000003),
    clMenu = static_cast<std::int32_t>(0x80000004),
    clWindow = static_cast<std::int32_t>(0x80000005),
    clWindowFrame = static_cast<std::int32_t>(0x80000006),
    clMenuText = static_cast<std::int32_t>(0x80000007),
    clWindowText = static_cast<std::int32_t>(0x80000008),
    clCaptionText = static_cast<std::int32_t>(0x80000009),
    clActiveBorder = static_cast<std::int32_t>(0x8000000A),
    clInactiveBorder = static_cast<std::int32_t>(0x8000000B),
    clAppWorkSpace = static_cast<std::int32_t>(0x8000000C),
    clHighlight = static_cast<std::int32_t>(0x8000000D),
    clHighlightText = static_cast<std::int32_t>(0x8000000E),
    clBtnFace = static_cast<std::int32_t>(0x8000000F),
    clBtnShadow = static_cast<std::int32_t>(0x80000010),
    clGrayText = static_cast<std::int32_t>(0x80000011),
    clBtnText = static_cast<std::int32_t>(0x80000012),
    clInactiveCaptionText = static_cast<std::int32_t>(0x80000013),
    clBtnHighlight = static_cast<std::int32_t>(0x80000014),
    cl3DDkShadow = static_cast<std::int32_t>(0x80000015),
    cl3DLight = static_cast<std::int32_t>(0x80000016),
    clInfoText = static_cast<std::int32_t>(0x80000017),
    clInfoBk = static_cast<std::int32_t>(0x80000018),
    clNone = 0x1FFFFFFF,
    clDefault = 0x20000000,
};

constexpr TColor RGBColor(int red, int green, int blue) {
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int ColorRed(TColor c) { return c & 0xFF; }
constexpr int ColorGreen(TColor c) { return (c >> 8) & 0xFF; }
constexpr int ColorBlue(TColor c) { return (c >> 16) & 0xFF; }
constexpr bool IsSystemColor(TColor c) { return (static_cast<std::uint32_t>(c) & 0xFF000000u) == 0x80000000u; }

// The name of a named colour ("clSilver"), or nothing for other values.
std::optional<std::string> ColorToIdent(TColor color);
// The colour of a name, compared without regard to letter case; nothing for an unknown name.
std::optional<TColor> IdentToColor(const std::string& ident);

} // namespace velmo
