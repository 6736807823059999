// Dialog units: template positions scale with the template's font, so a dialog keeps its
// proportions in any font: x pixels = x * average character width / 4, y pixels = y * character
// height / 8.
#pragma once

#include <string_view>

namespace ui {

struct BaseUnits {
  int charWidth = 0;   // average width of the font's letters, in pixels
  int charHeight = 0;  // height of the font, in pixels
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// n * numerator / denominator in 64 bits, rounded half away from zero; -1 for a zero divisor.
int MulDiv(int n, int numerator, int denominator);
int HorizontalDialogUnitsToPixels(int x, BaseUnits units);
int VerticalDialogUnitsToPixels(int y, BaseUnits units);
PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, BaseUnits units);

// The base units of a template font ("MS Sans Serif" 8 and the like map to an installed font of
// the same kind at that size).
BaseUnits TemplateFontBaseUnits(std::string_view fontName, int pointSize);

}  // namespace ui
