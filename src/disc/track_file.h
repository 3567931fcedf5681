// The file that a container names for a track, found beside the container.
#pragma once

#include <optional>
#include <string>

namespace quillmar {

// The path of the file named (as a container names it: relative to the container's folder, or absolute;
// "/" separates folders) for the container at containerPath: the name as it stands when such a file
// exists, else each part of it matched without regard to ASCII case (of several matches, the first in
// byte order); none when no file matches, so that the caller can say which name was not found.
std::optional<std::string> ResolveTrackFile(const std::string& containerPath, const std::string& named);

// The name of the file beside the container at containerPath that has its name with extension (".img")
// in place of its own: the file that a CloneCD or Alcohol descriptor does not name.
std::string SiblingFileName(const std::string& containerPath, const std::string& extension);

}  // namespace quillmar
