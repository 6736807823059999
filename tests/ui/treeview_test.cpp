// Tree views and history graphs: row handles under rows, graph cells, activation, and where a
// graph draws its values in its window.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "support.h"
#include "testing.h"

namespace uitest {
namespace {

constexpr int kTreeId = 1040;
constexpr int kGraphId = 1041;
constexpr int kTreeDialogTemplate = 220;

constexpr std::array kTreeControls{
    ui::ControlTemplate{kTreeId, ui::ControlKind::TreeView, {}, ui::style::kBorder, 5, 5, 200, 80},
    ui::ControlTemplate{kGraphId, ui::ControlKind::Graph, {}, 0, 5, 90, 200, 80},
};
constexpr ui::DialogTemplate kTreeDialog{"Tree", "Arial", 9, 210, 175, 0, kTreeControls};

class TreeDialog : public ui::Dialog {
 public:
  TreeDialog() : ui::Dialog(kTreeDialogTemplate) {
    OnClicked(kTreeId, [this] { activated = ui::TreeView(GetDlgItem(kTreeId)).GetSelectedItem(); });
  }
  int activated = 0;
};

class TreeViewTest : public ::testing::Test {
 protected:
  TreeViewTest() {
    RegisterTestResources();
    ui::RegisterDialogTemplate(kTreeDialogTemplate, kTreeDialog);
    EXPECT_TRUE(dialog.Create());
  }
  ~TreeViewTest() override {
    dialog.EndDialog(ui::kIdCancel);
    ui::testing::FlushDeletes();
  }
  TreeDialog dialog;
};

TEST_F(TreeViewTest, RowsUnderRowsByHandle) {
  const ui::TreeView tree(dialog.GetDlgItem(kTreeId));
  EXPECT_EQ(tree.InsertColumn("Sensor", 80), 0);
  EXPECT_EQ(tree.InsertColumn("Current", 60, ui::ColumnAlign::Right), 1);
  EXPECT_EQ(tree.InsertColumn("Last hour", 60), 2);
  const int chip = tree.InsertItem(ui::TreeView::kRoot, "coretemp-isa-0000");
  const int a = tree.InsertItem(chip, "Package id 0");
  const int b = tree.InsertItem(chip, "Core 0");
  ASSERT_GT(chip, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(tree.InsertItem(9999, "orphan"), 0);
  EXPECT_EQ(tree.GetChildCount(ui::TreeView::kRoot), 1);
  EXPECT_EQ(tree.GetChild(ui::TreeView::kRoot, 0), chip);
  EXPECT_EQ(tree.GetChildCount(chip), 2);
  EXPECT_EQ(tree.GetChild(chip, 1), b);
  EXPECT_EQ(tree.GetChild(chip, 2), 0);
  EXPECT_TRUE(tree.SetItemText(b, 1, "41.0 C"));
  EXPECT_EQ(tree.GetItemText(b, 1), "41.0 C");
  EXPECT_FALSE(tree.SetItemText(b, 3, "no such column"));

  ui::GraphSeries series;
  series.values = {40, 41, 42};
  EXPECT_FALSE(tree.SetItemGraph(b, 0, series));  // the label column holds text
  EXPECT_TRUE(tree.SetItemGraph(b, 2, series));
  EXPECT_EQ(tree.GetItemGraphSamples(b, 2), 3);
  EXPECT_EQ(tree.GetItemGraphSamples(a, 2), -1);

  // Activation (double-click, Enter) reaches the window's handler with the row selected.
  EXPECT_TRUE(tree.ActivateItem(a));
  EXPECT_EQ(dialog.activated, a);

  // Deleted rows' handles answer nothing, and new rows get new handles.
  EXPECT_TRUE(tree.DeleteAllItems());
  EXPECT_FALSE(tree.SetItemText(b, 1, "gone"));
  EXPECT_EQ(tree.GetItemGraphSamples(b, 2), -1);
  EXPECT_EQ(tree.GetSelectedItem(), 0);
  EXPECT_GT(tree.InsertItem(ui::TreeView::kRoot, "again"), b);
}

// The columns of the graph's image that hold pixels of the curve's colour.
std::vector<int> CurveColumns(QWidget* widget) {
  QApplication::processEvents();
  const QImage image = widget->grab().toImage();
  const QColor curve = widget->palette().color(QPalette::Highlight);
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      const QColor pixel(image.pixel(x, y));
      if (std::abs(pixel.hue() - curve.hue()) < 12 && pixel.saturation() > 100) {
        columns.push_back(x);
        break;
      }
    }
  }
  return columns;
}

TEST_F(TreeViewTest, AGraphPutsItsValuesAtTheRightOfALongerWindow) {
  const ui::Graph graph(dialog.GetDlgItem(kGraphId));
  QWidget* widget = ui::testing::WidgetOf(graph);
  ASSERT_NE(widget, nullptr);
  ui::GraphSeries series;
  for (int i = 0; i < 600; ++i) series.values.push_back(static_cast<float>(std::sin(i / 30.0)));
  series.limits = {{"max", 2.0, false}, {"crit", 3.0, true}};
  graph.SetSeries(series);
  EXPECT_EQ(graph.GetSampleCount(), 600);
  EXPECT_EQ(graph.GetLimitCount(), 2);
  const std::vector<int> full = CurveColumns(widget);
  ASSERT_FALSE(full.empty());

  // The same ten minutes in an hour's window: only its last sixth holds the curve.
  series.windowSamples = 3600;
  graph.SetSeries(series);
  const std::vector<int> sixth = CurveColumns(widget);
  ASSERT_FALSE(sixth.empty());
  const int span = full.back() - full.front();
  EXPECT_GT(sixth.front(), full.front() + span * 3 / 4) << sixth.front() << " of " << span;
  EXPECT_LE(sixth.back(), full.back() + 1);

  // A gap where a read failed stays a gap; a series of nothing draws no curve.
  series.values.assign(600, std::nanf(""));
  graph.SetSeries(series);
  EXPECT_TRUE(CurveColumns(widget).empty());
}

}  // namespace
}  // namespace uitest
