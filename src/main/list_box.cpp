#include "main/list_box.h"

#include <QSignalBlocker>

namespace quillmar {

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);
}

void TListBox::Refill(const QStringList& texts) {
  const QSignalBlocker blocker(this);
  clear();
  addItems(texts);
  // Without an explicit "no current row" the view makes the first row current when it gets the focus.
  setCurrentIndex(QModelIndex());
}

}  // namespace quillmar
