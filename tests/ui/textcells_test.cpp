// The text-cell painter against the style it stands in for: a list painted with it and painted
// by the style alone are the same pixels, in every state a cell can be in, the first time and
// once the layouts are kept.
#include "textcells_p.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QStyleFactory>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct CellCase {
  const char* name;
  const char* style;
};

class TextCellsTest : public ::testing::TestWithParam<CellCase> {};

// A list like the program's: left- and right-aligned figures, a label that fits and one that
// must be elided, icons, a selected row and a disabled one; one row has the focus frame.
std::unique_ptr<QTreeWidget> MakeList(QStyle* style) {
  auto list = std::make_unique<QTreeWidget>();
  list->setStyle(style);
  list->setColumnCount(3);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setHeaderLabels({"Description", "Current", "Limits"});
  list->header()->resizeSection(0, 110);
  list->header()->resizeSection(1, 80);
  list->header()->resizeSection(2, 60);
  const char* rows[][3] = {
      {"VCoreA", "+1.648 V", "min 1.49"},
      {"CPU A Temp.", "41 \u00B0C", "high = +80 \u00B0C, hyst = +75 \u00B0C"},
      {"CPU A Fan", "4591 RPM", ""},
      {"A label far too long for its column", "12160 mV", "x"},
      {"Intrusion", "closed", "-"},
  };
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem({row[0], row[1], row[2]});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignHCenter | Qt::AlignVCenter);
    list->addTopLevelItem(item);
  }
  QPixmap badge(12, 12);
  badge.fill(Qt::red);
  for (int row : {1, 2, 4}) list->topLevelItem(row)->setIcon(0, QIcon(badge));
  list->topLevelItem(1)->setSelected(true);
  list->topLevelItem(4)->setDisabled(true);
  list->setCurrentItem(list->topLevelItem(3), 1, QItemSelectionModel::NoUpdate);
  list->resize(270, 140);
  return list;
}

TEST_P(TextCellsTest, PaintsTheSamePixelsAsTheStyle) {
  std::unique_ptr<QStyle> style(QStyleFactory::create(GetParam().style));
  ASSERT_TRUE(style) << GetParam().style;
  auto byStyle = MakeList(style.get());
  const QImage expected = byStyle->grab().toImage();

  auto list = MakeList(style.get());
  auto* delegate = new ui::detail::TextCellDelegate(list.get());
  list->setItemDelegate(delegate);
  const QImage first = list->grab().toImage();
  EXPECT_GT(delegate->KeptLayouts(), 0) << "no cell took the fast path";
  const QImage again = list->grab().toImage();
  ASSERT_EQ(first.size(), expected.size());
  EXPECT_TRUE(first == expected) << "painted differently from the style";
  EXPECT_TRUE(again == expected) << "painted differently from kept layouts";

  // A changed figure is laid out afresh; the row then looks as the style paints it.
  byStyle->topLevelItem(0)->setText(1, "+1.664 V");
  list->topLevelItem(0)->setText(1, "+1.664 V");
  EXPECT_TRUE(list->grab().toImage() == byStyle->grab().toImage());
}

TEST_P(TextCellsTest, SizesEveryCellAsTheStyle) {
  std::unique_ptr<QStyle> style(QStyleFactory::create(GetParam().style));
  ASSERT_TRUE(style) << GetParam().style;
  auto list = MakeList(style.get());
  list->show();
  QStyledItemDelegate byStyle;
  ui::detail::TextCellDelegate delegate(nullptr);
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.widget = list.get();
  option.font = list->font();
  option.fontMetrics = list->fontMetrics();
  option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(16, 16);
  // The second pass from what was kept; the third after the first row's label gained an icon:
  // the same text, another size.
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 2) list->topLevelItem(0)->setIcon(0, list->topLevelItem(2)->icon(0));
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      for (int column = 0; column < list->columnCount(); ++column) {
        const QModelIndex index = list->model()->index(row, column);
        EXPECT_EQ(delegate.sizeHint(option, index), byStyle.sizeHint(option, index))
            << "row " << row << ", column " << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, TextCellsTest,
                         ::testing::Values(CellCase{"Fusion", "Fusion"},
                                           CellCase{"Windows", "Windows"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
