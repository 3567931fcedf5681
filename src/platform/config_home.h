// The folder that holds the program's own configuration.
#pragma once

#include <string>

namespace quillmar {

// $XDG_CONFIG_HOME/quillmar when that is an absolute path, else ~/.config/quillmar (the home folder from
// HOME, else from the user database); an empty string when there is no home folder either.
std::string QuillmarConfigDir();

}  // namespace quillmar
