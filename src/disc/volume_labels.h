// Volume labels: udev's links in /dev/disk/by-label, their names decoded, and the label of a mount.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "disc/mount_table.h"

namespace quillmar {

// The labels of a label folder, each by the real path of the device that its link names.
using TVolumeLabels = std::vector<std::pair<std::string, std::string>>;

// The labels of the folder byLabelDir, their names decoded (udev writes every byte that is unsafe in a file
// name as \x and two hexadecimal digits); a folder that can't be read gives none.
TVolumeLabels ReadVolumeLabels(const std::string& byLabelDir);

// The label of a mount: the label of its source device (a link to it resolved), else, for a mount under
// /media/USER or /run/media/USER, the mount point's last component; else empty.
std::string LabelOf(const TMount& mount, const TVolumeLabels& labels);

}  // namespace quillmar
