// Files replaced whole: on a full disk or across volumes the earlier file stays as it was
// and nothing partial is left beside it.
#include "base/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/file_size_limit.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class FileReplace : public ::testing::Test {
 protected:
  // The target's folder on the build's disk; the moved file's on a memory file system, so
  // that a rename between them fails and the move copies.
  fs::path dir = fs::current_path() / "kw-file-replace";
  fs::path other = fs::path("/dev/shm") / ("kw-file-replace-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(dir);
    fs::remove_all(other);
    fs::create_directories(dir);
    fs::create_directories(other);
    struct stat a{}, b{};
    ASSERT_EQ(stat(dir.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    ASSERT_NE(a.st_dev, b.st_dev) << "the test needs two volumes";
  }
  void TearDown() override {
    fs::remove_all(dir);
    fs::remove_all(other);
  }
};

TEST_F(FileReplace, WrittenAndMovedFilesReplaceTheEarlierOneWhole) {
  const fs::path target = dir / "r.kwp";
  std::error_code ec;
  ASSERT_TRUE(WriteFileReplacing(target, "first", ec)) << ec.message();
  ASSERT_TRUE(WriteFileReplacing(target, "second", ec)) << ec.message();
  EXPECT_EQ(Read(target), "second");
  for (const fs::path& from : {dir / "same-volume", other / "other-volume"}) {
    Write(from, "moved from " + from.filename().string());
    ASSERT_TRUE(MoveFileReplacing(from, target, ec)) << ec.message();
    EXPECT_EQ(Read(target), "moved from " + from.filename().string());
    EXPECT_FALSE(fs::exists(from));
  }
  EXPECT_FALSE(fs::exists(PartPathOf(target)));
}

// A disk that fills up while the new version is written: the earlier file is kept whole, no
// partial file is left, and the reason is the system's. Moving across volumes once copied
// straight over the target and truncated it first.
TEST_F(FileReplace, FullDiskKeepsTheEarlierFile) {
  const std::string big(256 * 1024, 'n');
  struct Case {
    const char* what;
    bool (*replace)(const fs::path& target, const fs::path& source, const std::string& bytes, std::error_code& ec);
  } cases[] = {
      {"written", [](const fs::path& t, const fs::path&, const std::string& b,
                     std::error_code& ec) { return WriteFileReplacing(t, b, ec); }},
      {"moved across volumes", [](const fs::path& t, const fs::path& s, const std::string&,
                                  std::error_code& ec) { return MoveFileReplacing(s, t, ec); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / "report.xlsx", source = other / "finished.xlsx";
    Write(target, "the earlier file");
    Write(source, big);
    std::error_code ec;
    bool replaced;
    {
      testing::ScopedFileSizeLimit full(64 * 1024);
      replaced = c.replace(target, source, big, ec);
    }
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(ec);
    const std::string kept = Read(target);
    EXPECT_TRUE(kept == "the earlier file") << "the target now holds " << kept.size() << " bytes";
    EXPECT_FALSE(fs::exists(PartPathOf(target)));
    EXPECT_EQ(fs::file_size(source), big.size()) << "the finished file stays for its owner";
  }
}

}  // namespace
}  // namespace kw
