// Dropping a disc image or a folder onto the window: it becomes a drive of this run and is selected, as if
// the user had chosen it in the drive selector.
#pragma once

#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

namespace quillmar {

class TDriveComboBox;

// The one local folder or disc image that dragged data names; empty for anything else (several files, a
// remote address, a plain file).
QString DroppedLocation(const QMimeData* data);

// Lets window accept drops of a folder or an image, which drives then adds and selects.
void InstallDropHandler(QWidget& window, TDriveComboBox& drives);

}  // namespace quillmar
