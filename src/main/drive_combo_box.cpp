#include "main/drive_combo_box.h"

#include <QStyle>
#include <filesystem>
#include <system_error>

#include "disc/archive_location.h"
#include "main/icons.h"
#include "platform/ascii_case.h"
#include "platform/failures.h"

namespace quillmar {

namespace {

std::optional<char> CurrentDirectoryDrive(const TDriveTable& table) {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return table.StartDrive(cwd.string());
}

}  // namespace

TDriveComboBox::TDriveComboBox(const DriveTableSources& sources, QWidget* parent)
    : QComboBox(parent), Table_(sources), StartDrive_(Table_.GivenDrive()) {
  if (!StartDrive_) StartDrive_ = CurrentDirectoryDrive(Table_);
  setEditable(false);
  // Setting the size makes the drop-down list at once; it is made when first opened where the style's
  // small icons are the drives' size already.
  if (style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) != 16) setIconSize(QSize(16, 16));
  connect(this, &QComboBox::activated, this, [this](int index) { UserSelected(index); });
}

void TDriveComboBox::showEvent(QShowEvent* event) {
  if (!ListBuilt_) {
    ListBuilt_ = true;
    BuildList();
    SelectDrive(StartDrive_);
    ReportChange();
  }
  QComboBox::showEvent(event);
}

void TDriveComboBox::BuildList() {
  for (const DriveInfo& drive : Table_.Drives()) {
    addItem(QIcon(DriveKindImage(drive.Kind)), QString::fromStdString(DriveItemText(drive)));
  }
}

void TDriveComboBox::SelectDrive(std::optional<char> letter) {
  setCurrentIndex(-1);
  Drive_.reset();
  if (!letter) return;
  // The letter is held even when no item matches it.
  Drive_ = LowerAscii(*letter);
  const QString prefix = QString(QChar(*Drive_)) + ':';
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
      setCurrentIndex(i);
      return;
    }
  }
}

bool TDriveComboBox::AddDrive(const std::string& path) {
  const std::optional<char> letter = Table_.AddSubstitute(path);
  if (!letter) return false;
  clear();
  BuildList();
  ListBuilt_ = true;
  SelectDrive(letter);
  ReportChange();
  return true;
}

void TDriveComboBox::CheckHeldImage() const {
  if (!Drive_) return;
  try {
    CheckImageDrive(Table_, *Drive_);
  } catch (const EFileOpenError& failure) {
    // An image that the user gave or dropped says why it can't be read, below the open message.
    if (failure.Reason().empty()) throw;
    throw EFailure(std::string(failure.what()) + "\n" + failure.Reason());
  }
}

void TDriveComboBox::UserSelected(int index) {
  const QString text = itemText(index);
  if (text.isEmpty()) return;
  Drive_ = LowerAscii(static_cast<char>(text.at(0).toLatin1()));
  ReportChange();
}

void TDriveComboBox::ReportChange() {
  if (OnChange) OnChange();
}

}  // namespace quillmar
