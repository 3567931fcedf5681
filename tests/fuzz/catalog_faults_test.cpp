// Catalogues that are hostile by size or by permission: a line of 100 MB loads like any other, and a file
// the user may not read gives the access message.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/section_table.h"
#include "platform/failures.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

constexpr uid_t kNobody = 65534;

TEST(HostileCatalogue, LineOf100MegabytesLoadsAndTheLinesAfterItToo) {
  TTempDir dir;
  const fs::path path = dir / "Quillmar.dat";
  // The name runs over many read blocks, with the line's end far from any block boundary.
  constexpr std::size_t kNameBytes = 100u << 20;
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Big]\r\n4096 ";
    std::string block(1 << 20, ' ');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    for (std::size_t written = 0; written < kNameBytes; written += block.size()) out << block;
    out << "tail\r\n8192 After\r\n[Next]\r\n1 x";
    ASSERT_TRUE(out.good());
  }

  SectionTable table;
  std::vector<std::string> captions;
  LoadCatalog(path.string(), table, [&](const std::string& caption) { captions.push_back(caption); });
  EXPECT_EQ(captions, (std::vector<std::string>{"Big", "Next"}));
  ASSERT_EQ(table.Count(), 2);
  const CatalogSection& big = table.Section(1);
  EXPECT_EQ(big.EntryRefs, (std::vector<std::string>{"4096", "8192"}));
  ASSERT_EQ(big.EntryNames.size(), 2u);
  std::string first100;
  for (std::size_t i = 0; i < 100; ++i) first100 += static_cast<char>('a' + i % 26);
  EXPECT_EQ(big.EntryNames[0], first100);
  EXPECT_EQ(big.EntryNames[1], "After");
  EXPECT_EQ(table.Section(2).EntryRefs, std::vector<std::string>{"1"});
}

// Runs body in a child process as an ordinary user (nobody, when the test runs as root, since root reads
// every file); returns the failure message body ended with, "" when it ended without one.
std::string MessageInChildAsOrdinaryUser(const std::function<void()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string message;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      message = "can't become nobody";
    } else {
      try {
        body();
      } catch (const EFailure& failure) {
        message = failure.what();
      }
    }
    const bool sent =
        ::write(pipeFds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[256];
  ssize_t length;
  while ((length = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, length);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with status " << status;
  return message;
}

TEST(HostileCatalogue, FileTheUserMayNotReadGivesTheAccessMessageAndLoadsNothing) {
  TTempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const fs::path path = dir.Write("Quillmar.dat", std::string("[A]\r\n1 x\r\n"));
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);  // its owner may write it, nobody may read it

  SectionTable table;
  std::vector<std::string> captions;
  const std::string message = MessageInChildAsOrdinaryUser([&] {
    LoadCatalog(path.string(), table, [&](const std::string& caption) { captions.push_back(caption); });
    if (table.Count() != 0 || !captions.empty()) throw EFailure("loaded a section");
  });
  EXPECT_EQ(message, "ﾌｧｲﾙへのｱｸｾｽが拒否されました");
}

}  // namespace
}  // namespace quillmar
