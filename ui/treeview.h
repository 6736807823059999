// A tree view in report mode: rows under rows, in columns, with an image list for the first
// column and, in any other column, a small history graph in place of text. Rows are reached by
// handles the view gives out, which stay valid until the rows are deleted.
#pragma once

#include <string>
#include <string_view>

#include "controls.h"
#include "graph.h"

namespace ui {

class TreeView : public Control {
 public:
  // The invisible parent of the top-level rows; no row has this handle.
  static constexpr int kRoot = 0;

  TreeView() = default;
  explicit TreeView(const Control& control) : Control(control) {}

  // Appends a column; gives its index, or -1 when the control is not a tree view.
  int InsertColumn(std::string_view title, int widthPx, ColumnAlign align = ColumnAlign::Left) const;
  int GetColumnCount() const;
  void SetImageList(const ImageList& images) const;

  // Appends a row under `parent` with its first column's text and image index. Gives the row's
  // handle (> 0), or 0 when the parent does not exist or the control is not a tree view.
  int InsertItem(int parent, std::string_view text, int image = -1) const;
  bool SetItemText(int item, int column, std::string_view text) const;
  std::string GetItemText(int item, int column) const;
  bool SetItemImage(int item, int image) const;
  // -1 when the row has no image or does not exist.
  int GetItemImage(int item) const;
  // Draws the series in that cell instead of text (a column other than the first).
  bool SetItemGraph(int item, int column, const GraphSeries& series) const;
  // How many values the cell's graph was given; -1 when the cell has no graph.
  int GetItemGraphSamples(int item, int column) const;
  // The row's first column's text runs across the whole row (a heading row without figures).
  bool SetItemSpansColumns(int item) const;
  bool Expand(int item) const;
  bool IsExpanded(int item) const;

  // kRoot's rows are the top-level ones. 0 for an index past the end.
  int GetChildCount(int parent) const;
  int GetChild(int parent, int index) const;
  bool DeleteAllItems() const;

  // The selected row, 0 when none is; SelectItem makes it the current row.
  int GetSelectedItem() const;
  bool SelectItem(int item) const;
  // Activates the row as a double-click or Enter on it does: selects it and runs the window's
  // clicked handler for the tree's id (where the window learns which row with GetSelectedItem).
  bool ActivateItem(int item) const;
};

}  // namespace ui
