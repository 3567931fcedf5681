// The pictures of the window, drawn in code: the application icon and the drive kinds.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

#include "disc/drive_table.h"

namespace quillmar {

// The application icon with its two images, 32 x 32 and 16 x 16.
QIcon ApplicationIcon();
// One image of the application icon: size 32 or 16 (other sizes get the 32 x 32 drawing scaled).
QPixmap ApplicationIconImage(int size);

// Draws the application icon with painter into the square of side size at (0, 0): on an image, or in an
// SVG file for the scalable icon.
void PaintApplicationIcon(QPainter& painter, int size);

// The 16 x 16 picture of a drive kind in the drive selector.
QPixmap DriveKindImage(DriveKind kind);

}  // namespace quillmar
