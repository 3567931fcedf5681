// Where the viewer reads its catalogue.
#pragma once

#include <string>

namespace quillmar {

// The catalogue of the current folder when anything of that name is there; else the one of the
// configuration folder (configDir/Quillmar.dat) when that exists; else the current folder's, whose load
// then fails as a missing catalogue does.
std::string ViewerCatalogPath(const std::string& configDir);

}  // namespace quillmar
