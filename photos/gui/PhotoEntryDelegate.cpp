/*
 * Shortens the text of a list entry before the style draws it, while the model keeps the whole
 * text. The base delegate calls initStyleOption both to paint and to measure, so the shortening is
 * done there; ShownText fills an option of its own and takes the same path, so it agrees with the
 * painting.
 */
#include "photos/gui/PhotoEntryDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace vyrn {
namespace {

// `text` within `room` pixels: whole if it fits, else with the folder elided in its middle, else
// the name and view elided in their middle.
QString Elided(const QString& text, const QFontMetrics& metrics, int room) {
  if (metrics.horizontalAdvance(text) <= room) return text;
  // The name keeps its leading slash, so a shortened folder joins it directly; a text without a
  // slash is all name.
  const qsizetype slash = text.lastIndexOf('/');
  const QString name = slash >= 0 ? text.mid(slash) : text;
  const int nameWidth = metrics.horizontalAdvance(name);
  const int folderRoom = room - nameWidth;
  // With room 200 and an ellipsis 10 wide, a name of 150 leaves the folder 50; a name of 195
  // leaves 5, so the folder is dropped and the name stays whole; a name of 210 is itself cut.
  if (slash >= 0 && folderRoom >= metrics.horizontalAdvance(QString(QChar(0x2026))))
    return metrics.elidedText(text.left(slash), Qt::ElideMiddle, folderRoom) + name;
  return metrics.elidedText(name, Qt::ElideMiddle, room);
}

}  // namespace

PhotoEntryDelegate::PhotoEntryDelegate(int itemHeight, QObject* parent)
    : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}

QSize PhotoEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_);
}

void PhotoEntryDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // Must come first: it fills in the text, font and features that the measuring below depends on.
  QStyledItemDelegate::initStyleOption(option, index);
  const QWidget* widget = option->widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // The style draws the text inside its text rectangle less a focus margin on either side.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const int room = style->subElementRect(QStyle::SE_ItemViewItemText, option, widget).width() - 2 * margin;
  option->text = Elided(option->text, option->fontMetrics, room);
}

QString PhotoEntryDelegate::ShownText(const QAbstractItemView* view, const QModelIndex& index) const {
  QStyleOptionViewItem option;
  // Sets the viewport's rectangle and font metrics, so the entry's own values must be assigned
  // after it.
  option.initFrom(view->viewport());
  option.widget = view;
  option.font = view->font();
  option.fontMetrics = QFontMetrics(view->font());
  option.rect = view->visualRect(index);
  option.features |= QStyleOptionViewItem::HasDisplay;
  initStyleOption(&option, index);
  return option.text;
}

bool PhotoEntryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && index.isValid()) {
    // The rectangle lets the tooltip vanish once the mouse leaves the entry.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, option.rect);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vyrn
