// TListBox: the entry list, a single-selection list whose refill from code leaves no current row, so the
// focus entering it never makes the first entry current and reports that as the user's choice.
#pragma once

#include <QListWidget>
#include <QStringList>

namespace quillmar {

class TListBox : public QListWidget {
 public:
  explicit TListBox(QWidget* parent);

  // Replaces the items by texts; afterwards no row is current. Reports no change.
  void Refill(const QStringList& texts);
};

}  // namespace quillmar
