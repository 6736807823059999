// Dialog-unit arithmetic and the mapping of template fonts onto installed fonts.
#include "dialogunits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core_p.h"

namespace ui {
namespace {

// Template font names and the installed families of the same kind, best first. The template's
// own name stays first, so a machine that has the font uses it.
struct FontFamilyMap {
  std::string_view templateName;
  std::array<const char*, 3> families;
  QFont::StyleHint hint;
};

constexpr FontFamilyMap kFontFamilies[] = {
    {"MS Sans Serif", {"Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif},
    {"MS Shell Dlg", {"Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif},
    {"MS Shell Dlg 2", {"Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif},
    {"Microsoft Sans Serif", {"Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif},
    {"Arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}, QFont::SansSerif},
    {"Tahoma", {"DejaVu Sans", "Liberation Sans", "Arimo"}, QFont::SansSerif},
    {"Verdana", {"DejaVu Sans", "Liberation Sans", "Arimo"}, QFont::SansSerif},
    {"Times New Roman", {"Liberation Serif", "Tinos", "DejaVu Serif"}, QFont::Serif},
    {"Courier New", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}, QFont::Monospace},
    {"Courier", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}, QFont::Monospace},
};

// The base units of an 8-point sans-serif font (the templates' own), used when no toolkit is up
// to measure fonts with.
constexpr BaseUnits kFallbackBaseUnits{6, 13};
constexpr int kDefaultPointSize = 8;

bool SameName(std::string_view a, std::string_view b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                      Qt::CaseInsensitive) == 0;
}

// Of a template font's families, those the machine has, in order; all of them when it has none,
// and the toolkit then picks by the style hint. Asked for installed families alone, the toolkit
// neither matches nor looks for fallbacks of a family it does not have.
QStringList InstalledFirst(const QStringList& families) {
  const QStringList installed = QFontDatabase::families();
  QStringList found;
  for (const QString& family : families)
    if (installed.contains(family, Qt::CaseInsensitive)) found << family;
  return found.isEmpty() ? families : found;
}

}  // namespace

int MulDiv(int n, int numerator, int denominator) {
  if (denominator == 0) return -1;  // no scale to apply
  const std::int64_t product = static_cast<std::int64_t>(n) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t magnitude = std::llabs(product);
  const std::int64_t divisor = std::llabs(static_cast<std::int64_t>(denominator));
  const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
  return static_cast<int>(negative ? -rounded : rounded);
}

int HorizontalDialogUnitsToPixels(int x, BaseUnits units) { return MulDiv(x, units.charWidth, 4); }
int VerticalDialogUnitsToPixels(int y, BaseUnits units) { return MulDiv(y, units.charHeight, 8); }

PixelRect DialogUnitsToPixels(int x, int y, int cx, int cy, BaseUnits units) {
  // Both edges are converted, so adjacent controls meet exactly as in dialog units.
  const int left = HorizontalDialogUnitsToPixels(x, units);
  const int top = VerticalDialogUnitsToPixels(y, units);
  return {left, top, HorizontalDialogUnitsToPixels(x + cx, units) - left,
          VerticalDialogUnitsToPixels(y + cy, units) - top};
}

BaseUnits TemplateFontBaseUnits(std::string_view fontName, int pointSize) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return kFallbackBaseUnits;
  return detail::FontBaseUnits(detail::TemplateFont(std::string(fontName), pointSize));
}

namespace detail {

QFont TemplateFont(const std::string& name, int pointSize) {
  QFont font;
  QStringList families;
  QFont::StyleHint hint = QFont::AnyStyle;
  if (!name.empty()) families << QString::fromStdString(name);
  for (const FontFamilyMap& entry : kFontFamilies) {
    if (!SameName(entry.templateName, name)) continue;
    for (const char* family : entry.families) families << QString::fromLatin1(family);
    hint = entry.hint;
    break;
  }
  if (!families.isEmpty()) font.setFamilies(InstalledFirst(families));
  font.setStyleHint(hint);
  font.setPointSize(pointSize > 0 ? pointSize : kDefaultPointSize);
  return font;
}

BaseUnits FontBaseUnits(const QFont& font) {
  // Average width as the dialog manager measures it: the 52 letters, halved with rounding.
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  BaseUnits units{(letters / 26 + 1) / 2, metrics.height()};
  if (units.charWidth <= 0 || units.charHeight <= 0) return kFallbackBaseUnits;
  return units;
}

}  // namespace detail
}  // namespace ui
