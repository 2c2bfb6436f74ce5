#pragma once
// How the photo list draws its entries. An entry is a full path, or a path and a view ("...png,
// view 03 of 4x2"), usually wider than the list: the folder gives way first, elided in its middle,
// so the file's name and the view stay readable, and the tooltip shows the whole entry.
#include <QStyledItemDelegate>

namespace vyrn {

class PhotoEntryDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Entries `itemHeight` pixels high.
  PhotoEntryDelegate(int itemHeight, QObject* parent);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The text drawn for `index` in `view` at its current size.
  QString ShownText(const QAbstractItemView* view, const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  int itemHeight_;
};

}  // namespace vyrn
