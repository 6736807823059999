// Paints the text cells of list and tree views the way the style does, with each text's layout
// kept: a style lays a cell's text out three times at every paint (its size, whether it must be
// elided, the drawing), nearly all of a refresh's painting, while a reading's text takes only a
// few values. Cells the fast path cannot match exactly (a check box, an icon not on the left,
// the focus frame, elided or wrapped text, right-to-left text, another style) are painted by the
// style itself.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

#include <memory>

class QTextLayout;

namespace ui::detail {

class TextCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TextCellDelegate(QObject* parent);
  ~TextCellDelegate() override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // The style's size of a cell, kept per text: a view asks again at every change of its first
  // row, and the answer is the style's laying out of every text in the row.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // How many text layouts are kept now: for tests.
  int KeptLayouts() const { return static_cast<int>(m_layouts.size()); }

 protected:
  // Paints a cell whose style option is filled in: the fast path where it matches the style,
  // the style otherwise.
  void PaintCell(QPainter* painter, const QStyleOptionViewItem& cell) const;

 private:
  struct LayoutKey {
    QString text;
    int width = 0;
    int alignment = 0;
    bool operator==(const LayoutKey&) const = default;
  };
  friend size_t qHash(const LayoutKey& key, size_t seed) {
    return qHashMulti(seed, key.text, key.width, key.alignment);
  }
  struct SizeKey {
    QString text;
    int features = 0;
    QSize decorationSize;
    bool operator==(const SizeKey&) const = default;
  };
  friend size_t qHash(const SizeKey& key, size_t seed) {
    return qHashMulti(seed, key.text, key.features, key.decorationSize.width(),
                      key.decorationSize.height());
  }
  // The laid-out text of a cell, as the style lays it out; null where it would be elided.
  const QTextLayout* LayoutOf(const QStyleOptionViewItem& cell, int width) const;
  // Drops what was kept when the cells' font is another.
  void KeepFor(const QFont& font) const;

  mutable QFont m_font;  // the font the kept layouts and sizes were made with
  mutable QHash<LayoutKey, std::shared_ptr<QTextLayout>> m_layouts;
  mutable QHash<SizeKey, QSize> m_sizes;
};

}  // namespace ui::detail
