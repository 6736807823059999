// Dialog units to pixels, and windows placed by them in their template's font.
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include "support.h"
#include "core_p.h"
#include "testing.h"

namespace uitest {
namespace {

struct MulDivCase {
  int n, numerator, denominator, expected;
};
class MulDivRounding : public ::testing::TestWithParam<MulDivCase> {};

TEST_P(MulDivRounding, RoundsHalfAwayFromZero) {
  const MulDivCase& c = GetParam();
  EXPECT_EQ(ui::MulDiv(c.n, c.numerator, c.denominator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, MulDivRounding,
                         ::testing::Values(MulDivCase{10, 6, 4, 15}, MulDivCase{3, 6, 4, 5},
                                           MulDivCase{-3, 6, 4, -5}, MulDivCase{7, 13, 8, 11},
                                           MulDivCase{4, 13, 8, 7}, MulDivCase{1, 1, 3, 0},
                                           MulDivCase{5, 7, 0, -1}));

struct RectCase {
  const char* name;
  ui::BaseUnits units;
  int x, y, cx, cy;
  ui::PixelRect expected;
};
class DialogUnitRects : public ::testing::TestWithParam<RectCase> {};

TEST_P(DialogUnitRects, ScaleByQuarterWidthAndEighthHeight) {
  const RectCase& c = GetParam();
  EXPECT_EQ(ui::DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, c.units), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, DialogUnitRects,
    ::testing::Values(RectCase{"Button", {6, 13}, 7, 7, 50, 14, {11, 11, 75, 23}},
                      RectCase{"Origin", {6, 13}, 0, 0, 4, 8, {0, 0, 6, 13}},
                      RectCase{"LargerFont", {7, 16}, 10, 20, 40, 12, {18, 40, 70, 24}},
                      RectCase{"Empty", {6, 13}, 5, 5, 0, 0, {8, 8, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateGeometry, ControlsSitWhereTheirDialogUnitsSayInTheTemplateFont) {
  RegisterTestResources();
  BoxRecorder boxes;
  ui::PropertySheet sheet("Geometry");
  std::vector<std::string> log;
  LoggingPage page{kFirstPageTemplate, "Page", log};
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.Create());

  const ui::BaseUnits units = ui::TemplateFontBaseUnits("MS Sans Serif", 8);
  EXPECT_GE(units.charWidth, 4);
  EXPECT_LE(units.charWidth, 10);
  EXPECT_GE(units.charHeight, 9);
  EXPECT_LE(units.charHeight, 20);
  const ui::PixelRect edit = ui::DialogUnitsToPixels(86, 30, 30, 12, units);
  EXPECT_EQ(ui::testing::WidgetOf(page.GetDlgItem(kEditId))->geometry(),
            QRect(edit.x, edit.y, edit.width, edit.height));
  const ui::PixelRect client = ui::DialogUnitsToPixels(0, 0, 210, 150, units);
  EXPECT_EQ(ui::testing::WidgetOf(page)->size(), QSize(client.width, client.height));
  EXPECT_EQ(ui::testing::WidgetOf(page)->font().pointSize(), 8);
  ui::testing::FlushDeletes();
}

TEST(TemplateFonts, MapToInstalledFontsOfTheSameKind) {
  const QFont sans = ui::detail::TemplateFont("MS Sans Serif", 8);
  const QFont serif = ui::detail::TemplateFont("Times New Roman", 8);
  EXPECT_EQ(sans.pointSize(), 8);
  EXPECT_EQ(sans.styleHint(), QFont::SansSerif);
  EXPECT_EQ(serif.styleHint(), QFont::Serif);
  EXPECT_NE(QFontInfo(sans).family(), QFontInfo(serif).family());
  // Only installed families are asked for, so the toolkit never matches one it does not have.
  const QStringList installed = QFontDatabase::families();
  for (const QFont& font : {sans, serif}) {
    ASSERT_FALSE(font.families().isEmpty());
    for (const QString& family : font.families())
      EXPECT_TRUE(installed.contains(family, Qt::CaseInsensitive)) << family.toStdString();
    EXPECT_EQ(font.families().front(), QFontInfo(font).family());
  }
  // An unknown name or size still gives a usable font.
  const ui::BaseUnits units = ui::TemplateFontBaseUnits("No Such Font", 0);
  EXPECT_GT(units.charWidth, 0);
  EXPECT_GT(units.charHeight, 0);
}

}  // namespace
}  // namespace uitest
