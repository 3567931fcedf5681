// TDriveComboBox: the drive selector. It holds one drive letter of the drive table, or none.
#pragma once

#include <QComboBox>
#include <functional>
#include <optional>

#include "disc/drive_table.h"

namespace quillmar {

class TDriveComboBox : public QComboBox {
 public:
  // Reads the drive table from sources and records the start drive: the drive that the sources' given
  // location became, else the drive of the current directory.
  TDriveComboBox(const DriveTableSources& sources, QWidget* parent);

  // The held drive: a lower-case letter, or none.
  std::optional<char> Drive() const { return Drive_; }
  const TDriveTable& Table() const { return Table_; }

  // Adds the folder or disc image at path as a drive (TDriveTable::AddSubstitute) and selects it as if the
  // user had chosen it; false, changing nothing, when path is neither or no letter is free.
  bool AddDrive(const std::string& path);

  // Fails with the open failure and its reason when the held drive is a disc image whose archive can't be
  // read (CheckImageDrive); for an image given to the viewer or dropped on it, which the user should hear
  // about, unlike a drive chosen in the list.
  void CheckHeldImage() const;

  // Runs whenever the selector reports a change: once when its list is built, and on every choice of the
  // user, also of the drive already held.
  std::function<void()> OnChange;

 protected:
  // The list is built once, when the selector is first shown, which is before its window becomes visible.
  void showEvent(QShowEvent* event) override;

 private:
  void BuildList();
  // Holds letter and shows its item; holds nothing for none.
  void SelectDrive(std::optional<char> letter);
  void UserSelected(int index);
  void ReportChange();

  TDriveTable Table_;
  std::optional<char> StartDrive_;
  std::optional<char> Drive_;
  bool ListBuilt_ = false;
};

}  // namespace quillmar
