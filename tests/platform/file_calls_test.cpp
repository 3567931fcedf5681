// The platform folder is the one place that calls the system for files: a call made anywhere else would be
// out of reach of the tests that make the system-call table fail. The sources are scanned as code, with
// their comments and literals blanked out, so that a word in a comment or a message and a member function
// of the same name (file.Write(...), widget->close(), TFoo::open) are no calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quillmar {
namespace {

namespace fs = std::filesystem;

// The file calls of the C library and the system that only src/platform makes.
const std::set<std::string> kFileCalls = {
    "open",      "openat",      "creat",        "close",    "read",      "pread",     "pread64",
    "readv",     "preadv",      "write",        "pwrite",   "pwrite64",  "writev",    "pwritev",
    "lseek",     "ftruncate",   "truncate",     "fsync",    "fdatasync", "fallocate", "posix_fallocate",
    "flock",     "fcntl",       "dup",          "dup2",     "dup3",      "fstat",     "fstatat",
    "stat",      "lstat",       "statx",        "fchown",   "fchownat",  "chown",     "lchown",
    "fchmod",    "fchmodat",    "chmod",        "rename",   "renameat",  "renameat2", "link",
    "linkat",    "unlink",      "unlinkat",     "symlink",  "symlinkat", "readlink",  "readlinkat",
    "mkdir",     "mkdirat",     "rmdir",        "getxattr", "lgetxattr", "fgetxattr", "setxattr",
    "fsetxattr", "removexattr", "fremovexattr", "opendir",  "fdopendir", "readdir",   "closedir",
    "mkstemp",   "mkostemp",    "realpath",     "fopen",    "fdopen",    "freopen",   "fclose",
    "fread",     "fwrite",
};

// Words that may stand before a call: "return ::close(fd)", "else read(...)".
const std::set<std::string> kKeywords = {"return", "throw", "else", "case", "co_return", "do", "not"};

// The headers that declare them: without one of these, an unqualified name can't be the system's function
// (the window's close() is its widget's).
const char* const kFileHeaders[] = {"<unistd.h>",   "<fcntl.h>",     "<sys/stat.h>", "<sys/uio.h>",
                                    "<sys/file.h>", "<sys/xattr.h>", "<dirent.h>",   "<stdio.h>",
                                    "<cstdio>",     "<stdlib.h>",    "<cstdlib>"};

// The text with comments, string and character literals blanked (newlines kept, so lines still count).
std::string CodeOnly(const std::string& text) {
  std::string code = text;
  std::size_t i = 0;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < code.size(); ++k) {
      if (code[k] != '\n') code[k] = ' ';
    }
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const std::size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? text.size() : end);
      i = end == std::string::npos ? text.size() : end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (text[i] == 'R' && i + 1 < text.size() && text[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      const std::size_t open = text.find('(', i + 2);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
      blank(i, stop);
      i = stop;
    } else if (text[i] == '"' ||
               (text[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      // A quote after a digit is a digit separator (1'000), no literal.
      const char quote = text[i];
      std::size_t k = i + 1;
      while (k < text.size() && text[k] != quote && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      blank(i, k + 1);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return code;
}

bool IncludesFileHeader(const std::string& text) {
  return std::any_of(std::begin(kFileHeaders), std::end(kFileHeaders), [&](const char* header) {
    return text.find(std::string("#include ") + header) != std::string::npos;
  });
}

// Whether name is declared in the code as a variable, a parameter or a function of its own ("auto read =",
// "const TOpen& open)", "std::size_t read(int fd)").
bool DeclaredLocally(const std::string& code, const std::string& name) {
  if (std::regex_search(code, std::regex("(\\bauto\\s+|[&*]\\s*)" + name + "\\s*[=,)\\[]"))) return true;
  const std::regex typed("\\b([A-Za-z_][A-Za-z_0-9]*)\\s+" + name + "\\s*\\(");
  for (std::sregex_iterator it(code.begin(), code.end(), typed), end; it != end; ++it) {
    if (kKeywords.count((*it)[1].str()) == 0) return true;
  }
  return false;
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

struct TCall {
  std::string File;
  int Line;
  std::string Text;
};

// Every call of a file function in code: "::name(" (the global one) and "std::name(" anywhere, and "name("
// unqualified where the file includes the function's header and declares no name of its own so.
std::vector<TCall> FileCallsIn(const std::string& file, const std::string& text) {
  const std::string code = CodeOnly(text);
  const bool headers = IncludesFileHeader(text);
  std::vector<TCall> calls;
  static const std::regex call("\\b([a-z_0-9]+)\\s*\\(");
  for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it) {
    const std::string name = (*it)[1].str();
    if (kFileCalls.count(name) == 0) continue;
    const std::size_t at = static_cast<std::size_t>(it->position(1));
    std::size_t before = at;
    const auto skipSpace = [&] {
      while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
    };
    skipSpace();
    bool counted = false;
    if (before >= 2 && code.compare(before - 2, 2, "::") == 0) {
      before -= 2;
      skipSpace();
      std::size_t start = before;
      while (start > 0 && IsWordChar(code[start - 1])) --start;
      const std::string scope = code.substr(start, before - start);
      // The global function, or the C library's in std; TStream::read and a template's are others.
      const bool global = scope.empty() || kKeywords.count(scope) != 0;
      counted = (global && (before == 0 || code[before - 1] != '>')) || scope == "std";
    } else if (before > 0 &&
               (code[before - 1] == '.' || (before >= 2 && code.compare(before - 2, 2, "->") == 0))) {
      counted = false;  // a member: file.Write(...), widget->close()
    } else {
      counted = headers && !DeclaredLocally(code, name);
    }
    if (!counted) continue;
    const int line =
        static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n')) + 1;
    const std::size_t lineStart = text.rfind('\n', at) + 1;
    const std::size_t lineEnd = text.find('\n', at);
    calls.push_back({file, line, text.substr(lineStart, lineEnd - lineStart)});
  }
  return calls;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Names(const std::vector<TCall>& calls) {
  std::string names;
  for (const TCall& c : calls) names += c.File + ":" + std::to_string(c.Line) + ": " + c.Text + "\n";
  return names;
}

// The scan itself finds what it must and only that.
TEST(FileCalls, TheScanFindsCallsAndNothingElse) {
  const struct {
    const char* Name;
    const char* Code;
    std::size_t Calls;
  } cases[] = {
      {"a global call", "#include <unistd.h>\nvoid f(int fd) { ::close(fd); }\n", 1},
      {"an unqualified call", "#include <unistd.h>\nvoid f(int fd) { close(fd); }\n", 1},
      {"after a keyword", "#include <unistd.h>\nvoid f(int fd) { if (fd < 0) return; else close(fd); }\n", 1},
      {"stdio", "#include <cstdio>\nvoid f() { std::FILE* f = std::fopen(\"x\", \"r\"); }\n", 1},
      {"a call after a line break", "#include <fcntl.h>\nint f() { return ::open(\n  \"x\", 0); }\n", 1},
      {"in a comment", "#include <unistd.h>\n// ::close(fd) here\n/* ::read(fd, b, 1) */\n", 0},
      {"in a message", "#include <unistd.h>\nconst char* m = \"can't ::open(it)\";\n", 0},
      {"in a raw string", "#include <unistd.h>\nconst char* m = R\"x(::write(1))x\";\n", 0},
      {"a member function",
       "#include <unistd.h>\nvoid f(T& file) { file.Write(b, 1); file.close(); p->read(); }\n", 0},
      {"a qualified member",
       "#include <unistd.h>\nvoid TStream::read(int) {}\nvoid g() { TStream::open(); }\n", 0},
      {"a parameter of the name", "#include <unistd.h>\nvoid f(const TOpen& open) { open(1, 2); }\n", 0},
      {"a lambda of the name", "#include <unistd.h>\nvoid f() { const auto read = [&](int) {}; read(0); }\n",
       0},
      {"no header, a widget's close", "#include <QWidget>\nvoid TForm::Quit() { close(); }\n", 0},
      {"a longer name", "#include <unistd.h>\nvoid f() { ReadAll(1); do_read(2); SysIo().Read(3); }\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FileCallsIn("case.cpp", c.Code).size(), c.Calls) << Names(FileCallsIn("case.cpp", c.Code));
  }
}

TEST(FileCalls, NoSourceOutsideThePlatformCallsTheSystemForFiles) {
  const char* root = std::getenv("QUILLMAR_SOURCE_DIR");
  if (root == nullptr) GTEST_SKIP() << "QUILLMAR_SOURCE_DIR is not set";
  const fs::path sources = fs::path(root) / "src";
  ASSERT_TRUE(fs::is_directory(sources)) << sources;
  std::vector<TCall> calls;
  int scanned = 0;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    const fs::path relative = entry.path().lexically_relative(sources);
    if (*relative.begin() == "platform") continue;
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    ++scanned;
    const std::vector<TCall> found = FileCallsIn("src/" + relative.string(), ReadText(entry.path()));
    calls.insert(calls.end(), found.begin(), found.end());
  }
  EXPECT_GT(scanned, 50);
  EXPECT_TRUE(calls.empty()) << "file calls outside src/platform, out of reach of the system-call table:\n"
                             << Names(calls);
}

}  // namespace
}  // namespace quillmar
