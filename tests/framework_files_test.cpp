// The file layer on Linux, on real temporary files (its Windows form has the
// same cases in tests/windows/portable_tests.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>

#include "framework/files.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so each test and each concurrent run
    // gets its own folder; removing it first clears anything left by an earlier run that stopped
    // before TearDown.
    folder_ = fs::temp_directory_path() / ("vardelle-files-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes through the file layer itself: create_new, then write_all, sync and close in that
  // order, checking each result. A failed ASSERT here returns only from this helper, and the
  // calling test goes on.
  void write(const fs::path& file, const Bytes& bytes) {
    auto out = WriteFile::create_new(file);
    ASSERT_TRUE(out.has_value()) << system_error_text(out.error());
    ASSERT_TRUE(out->write_all(bytes).has_value());
    ASSERT_TRUE(out->sync().has_value());
    ASSERT_TRUE(out->close().has_value());
  }
  // Reads back with std::ifstream instead of the file layer, so the checks do not rest on the code
  // under test; a missing file yields an empty vector.
  static Bytes read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(FileLayer, ANewFileRefusesATakenNameAndReplaceSwapsWhole) {
  // The bytes hold CR LF, 0x1A, a NUL and 255, so any text-mode translation or stop at a special
  // byte would change what reads back.
  const Bytes picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 255};
  write(folder_ / "target", {'o', 'l', 'd'});
  write(folder_ / "temp", picture);
  // "temp" already exists, so create_new must fail with a name-taken error instead of truncating
  // the file.
  auto again = WriteFile::create_new(folder_ / "temp");
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(is_name_taken_error(again.error()));

  // Replacing moves temp's bytes over target; afterwards temp no longer exists, so the second
  // replace_file below has no source and fails.
  ASSERT_TRUE(replace_file(folder_ / "temp", folder_ / "target").has_value());
  sync_folder(folder_);
  EXPECT_EQ(read(folder_ / "target"), picture);
  EXPECT_FALSE(file_info(folder_ / "temp").has_value());
  EXPECT_FALSE(replace_file(folder_ / "temp", folder_ / "target").has_value());
  const auto info = file_info(folder_ / "target");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->kind, FileKind::Regular);
  EXPECT_EQ(info->size, picture.size());
}

TEST_F(FileLayer, AppendingAddsToTheEnd) {
  // Each pass opens a fresh append handle, so "two\n" only follows "one\n" if opening for append
  // keeps what is already there.
  for (const char* line : {"one\n", "two\n"}) {
    auto out = WriteFile::open_append(folder_ / "log");
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->write_all({reinterpret_cast<const std::uint8_t*>(line), std::strlen(line)}).has_value());
  }
  const Bytes all = read(folder_ / "log");
  EXPECT_EQ(std::string(all.begin(), all.end()), "one\ntwo\n");
}

TEST_F(FileLayer, OnlyRegularFilesAreReadAndToTheirEnd) {
  // 70000 bytes and an 80000-byte buffer: the first read must return the whole file and the second
  // 0 for its end. The value_or defaults make an error fail both: 0 is not 70000, and 1 is not 0.
  write(folder_ / "file", Bytes(70000, 0x1A));
  auto reader = ReadFile::open_regular(folder_ / "file");
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->reported_size(), 70000u);
  Bytes into(80000);
  EXPECT_EQ(reader->read(into).value_or(0), 70000u);
  EXPECT_EQ(reader->read(into).value_or(1), 0u);

  // The FIFO has no writer. "missing" does not exist and "." is a folder, so each of the three
  // names is refused.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  // A FIFO without a writer would block an ordinary open: it is refused at once.
  for (const char* name : {"fifo", "missing", "."})
    EXPECT_FALSE(ReadFile::open_regular(folder_ / name).has_value()) << name;
}

TEST_F(FileLayer, IdentityTellsFilesApartAndSpellingsTogether) {
  fs::create_directories(folder_ / "sub");
  write(folder_ / "a", {1});
  write(folder_ / "b", {1});
  fs::create_symlink(folder_ / "a", folder_ / "link");
  const auto a = file_identity(folder_ / "a");
  ASSERT_TRUE(a.has_value());
  // "b" holds the same byte as "a" but is a different file, so the identities differ.
  EXPECT_NE(a, file_identity(folder_ / "b"));
  // The same file reached through "sub/.." and through the symlink must give one identity, as must
  // the folder reached through "sub/..".
  EXPECT_EQ(a, file_identity(folder_ / "sub" / ".." / "a"));
  EXPECT_EQ(a, file_identity(folder_ / "link"));
  EXPECT_EQ(file_identity(folder_ / "sub" / ".."), file_identity(folder_));
  EXPECT_FALSE(file_identity(folder_ / "missing").has_value());
}

TEST_F(FileLayer, AListingShowsEachEntryItselfAndLinksUnfollowed) {
  // A non-ASCII name checks that listing names survive path_to_utf8.
  write(folder_ / "图片.png", {1, 2, 3});
  fs::create_directories(folder_ / "sub");
  fs::create_symlink(folder_ / "图片.png", folder_ / "link");
  auto entries = list_folder(folder_);
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, std::pair<FileKind, std::uint64_t>> seen;
  for (const auto& entry : *entries) seen[path_to_utf8(entry.name)] = {entry.info.kind, entry.info.size};
  // The sizes for "sub" and "link" are taken from seen itself, so only their kinds are compared.
  // "link" must list as Other rather than Regular, which shows the link is not followed.
  const std::map<std::string, std::pair<FileKind, std::uint64_t>> wanted = {
      {"图片.png", {FileKind::Regular, 3}},
      {"sub", {FileKind::Folder, seen["sub"].second}},
      {"link", {FileKind::Other, seen["link"].second}}};
  EXPECT_EQ(seen, wanted);
  // Removing the link leaves the file it points to, and remove_file on a folder fails.
  EXPECT_TRUE(remove_file(folder_ / "link"));
  EXPECT_TRUE(file_info(folder_ / "图片.png").has_value());
  EXPECT_FALSE(remove_file(folder_ / "sub"));
  EXPECT_FALSE(list_folder(folder_ / "missing").has_value());
}

}  // namespace
}  // namespace fw
