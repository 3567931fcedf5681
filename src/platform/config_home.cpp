/*
 * Builds the configuration path from the environment or the user database, without checking that
 * the folder exists.
 */
#include "platform/config_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillmar {

std::string QuillmarConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::string(xdg) + "/quillmar";
  std::string home;
  // An empty HOME counts as unset, so the user database is still asked.
  if (const char* env = std::getenv("HOME"); env && env[0] != '\0') {
    home = env;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.config/quillmar";
}

}  // namespace quillmar
