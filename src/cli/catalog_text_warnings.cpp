#include "cli/catalog_text_warnings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/terminal_text.h"

namespace quillmar::cli {

namespace {

struct TTextFindings {
  bool ByteOrderMark = false;
  bool LoneLf = false;
};

TTextFindings Examine(const std::string& path) {
  TTextFindings found;
  // Read as the load reads it: only a regular file, never waiting on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return found;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return found;
  }
  std::vector<char> block(256 * 1024);
  bool first = true;
  char before = '\0';  // the byte before the block
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    auto size = static_cast<std::size_t>(got);
    // The text ends at the first 0x1A, as for the load.
    const void* ctrlZ = std::memchr(block.data(), '\x1A', size);
    if (ctrlZ != nullptr) size = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - block.data());
    if (first) found.ByteOrderMark = size >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0;
    first = false;
    for (const char* lf = static_cast<const char*>(std::memchr(block.data(), '\n', size)); lf != nullptr;
         lf = static_cast<const char*>(std::memchr(lf + 1, '\n', size - (lf + 1 - block.data())))) {
      const char previous = lf == block.data() ? before : lf[-1];
      if (previous != '\r') {
        found.LoneLf = true;
        break;
      }
    }
    if (found.LoneLf || ctrlZ != nullptr) break;
    before = block[size - 1];
  }
  ::close(fd);
  return found;
}

}  // namespace

void WarnAboutCatalogText(const std::string& path, std::ostream& err) {
  const TTextFindings found = Examine(path);
  std::string lines;
  if (found.LoneLf) {
    lines += "quillmar-cli: warning: " + Escaped(path) +
             " has line ends of LF alone; only CR ends a line, so its lines run together\n";
  }
  if (found.ByteOrderMark) {
    lines += "quillmar-cli: warning: " + Escaped(path) +
             " begins with a UTF-8 byte order mark, which is read as part of its first line\n";
  }
  err.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

}  // namespace quillmar::cli
