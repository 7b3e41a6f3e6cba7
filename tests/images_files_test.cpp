// The files the image store leaves in its folder: a store that re-points a
// row removes the file the row named before, clearing leaves nothing behind,
// leftovers of an interrupted store are swept, and reading refuses files no
// image can be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "database/task_rows.hpp"
#include "images/image_files.hpp"
#include "images_test_support.hpp"

namespace vardelle::testing {
namespace {

using nlohmann::json;
using StoredFiles = ImageStoreTest;

json request(std::string_view bytes, std::int64_t created_at, const json& extra = json::object()) {
  json r = {{"dataUrl", data_url("image/png", bytes)}, {"source", "upload"}, {"createdAt", created_at}};
  r.update(extra);
  return r;
}

// The names of the regular files in the folder that no image row names.
std::vector<std::string> unnamed_files(const fw::ShellHandle& app, const std::filesystem::path& folder) {
  std::set<std::string> named;
  const auto records = get_all_images(app).value();
  for (const auto& record : records) {
    named.insert(std::filesystem::weakly_canonical(record.file_path).string());
  }
  std::vector<std::string> unnamed;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() &&
        !named.contains(std::filesystem::weakly_canonical(entry.path()).string())) {
      unnamed.push_back(entry.path().filename());
    }
  }
  return unnamed;
}

// Sets a file's modification time this far in the past.
void age(const std::filesystem::path& file, std::chrono::seconds by) {
  const auto then = std::chrono::system_clock::now() - by;
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(then.time_since_epoch()).count();
  const timespec times[2] = {{since_epoch / 1000000000, since_epoch % 1000000000},
                             {since_epoch / 1000000000, since_epoch % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// What the task engine does: a reference is stored when it is added, and
// stored again with every submit that uses it, next to each task's outputs.
TEST_F(StoredFiles, AReferenceStoredAgainBySubmitsLeavesNoFileThatNoRowNames) {
  const std::string reference = "reference bytes";
  ASSERT_TRUE(store_in_folder(request(reference, 10)).has_value());
  for (int submit = 1; submit <= 3; ++submit) {
    const std::string task = "task" + std::to_string(submit);
    ASSERT_TRUE(
        store_in_folder(request(reference, 10 + submit, {{"taskId", task}, {"index", 0}})).has_value());
    ASSERT_TRUE(store_in_folder(
                    request("output of " + task, 20 + submit, {{"taskId", task}, {"source", "generated"}}))
                    .has_value());
  }
  EXPECT_EQ(get_all_image_ids(app.handle).value().size(), 4u);
  EXPECT_EQ(file_names(folder).size(), 4u);
  EXPECT_EQ(unnamed_files(app.handle, folder), std::vector<std::string>{});
}

TEST_F(StoredFiles, TheEarlierFileStaysWhenItIsStillSomeonesFile) {
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    // Sets the scene; answers the path of the file that must stay.
    std::function<std::string()> arrange;
    std::function<std::expected<ImageRecord, std::string>()> store_again;
  };
  const std::vector<Case> cases = {
      // "shared/a" and "shared-a" give the same file name at the same time.
      {"another row names it",
       [&] {
         store_in_folder(request("a", 30, {{"imageId", "shared/a"}})).value();
         return store_in_folder(request("a", 30, {{"imageId", "shared-a"}})).value().file_path;
       },
       [&] {
         return store_in_folder(request("a", 31, {{"imageId", "shared/a"}}));
       }},
      // The same folder spelt another way names the new file itself.
      {"the new file under another spelling",
       [&] {
         return store(request("b", 40, {{"imageId", "spelt"}, {"directory", (folder / ".").string()}}))
             .value()
             .file_path;
       },
       [&] {
         return store(request("b", 40, {{"imageId", "spelt"}, {"directory", folder.string()}}));
       }},
  };
  for (const auto& c : cases) {
    const std::string kept = c.arrange();
    auto again = c.store_again();
    ASSERT_TRUE(again.has_value()) << c.name << ": " << again.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(kept)) << c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(again->file_path)) << c.name;
  }
}

TEST_F(StoredFiles, AnEarlierFileThatCannotBeRemovedIsIgnored) {
  auto first = store_in_folder(request("stuck", 50, {{"imageId", "stuck"}}));
  ASSERT_TRUE(first.has_value());
  // A non-empty folder in the file's place cannot be unlinked, by root either.
  std::filesystem::remove(first->file_path);
  std::filesystem::create_directories(std::filesystem::path(first->file_path) / "inside");
  auto second = store_in_folder(request("stuck", 51, {{"imageId", "stuck"}}));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(get_image(app.handle, "stuck").value()->file_path, second->file_path);
  EXPECT_TRUE(std::filesystem::is_directory(first->file_path));
}

TEST_F(StoredFiles, ClearingTasksAndImagesLeavesNoFileOfThisProgram) {
  std::filesystem::create_directories(folder);
  const auto leftover = folder / ".vardelle-4194304-0.tmp";
  write_file(leftover, "from a store that never ended");
  age(leftover, std::chrono::minutes(5));
  ASSERT_TRUE(put_task(app.handle, {{"id", "t1"}, {"createdAt", 1}}).has_value());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store_in_folder(request("reference", 60 + i, {{"taskId", "t1"}})).has_value());
    ASSERT_TRUE(
        store_in_folder(request("output " + std::to_string(i), 70 + i, {{"taskId", "t1"}})).has_value());
  }
  ASSERT_TRUE(clear_tasks(app.handle).has_value());
  ASSERT_TRUE(clear_images(app.handle).has_value());
  EXPECT_EQ(file_names(folder), std::vector<std::string>{});
}

TEST_F(StoredFiles, AStoreSweepsOldTemporaryFilesAndKeepsEverythingElse) {
  std::filesystem::create_directories(folder);
  struct Planted {
    std::string name;
    std::chrono::seconds age;
    bool swept;
  };
  const std::vector<Planted> planted = {
      {".vardelle-123-0.tmp", std::chrono::seconds(61), true},
      {".vardelle-99999-17.tmp", std::chrono::hours(48), true},
      {".vardelle-123-1.tmp", std::chrono::seconds(5), false},  // a store in progress
      {".vardelle-123-2.tmp", std::chrono::seconds(0), false},
      {".vardelle-x-1.tmp", std::chrono::hours(1), false},
      {".vardelle-12-.tmp", std::chrono::hours(1), false},
      {".vardelle-1-2.tmp.bak", std::chrono::hours(1), false},
      {"vardelle-1-2.tmp", std::chrono::hours(1), false},
      {"1_task_01_abc.png", std::chrono::hours(1), false},
  };
  for (const auto& p : planted) {
    write_file(folder / p.name, "x");
    age(folder / p.name, p.age);
  }
  // A link and a folder under a temporary name are not this program's files.
  const auto outside = test_home() / ("outside-" + std::to_string(getpid()));
  write_file(outside, "not in the folder");
  std::filesystem::create_symlink(outside, folder / ".vardelle-7-7.tmp");
  age(folder / ".vardelle-7-7.tmp", std::chrono::hours(1));
  std::filesystem::create_directories(folder / ".vardelle-8-8.tmp");
  age(folder / ".vardelle-8-8.tmp", std::chrono::hours(1));

  auto stored = store_in_folder(request("new", 80));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  for (const auto& p : planted) {
    EXPECT_EQ(std::filesystem::exists(folder / p.name), !p.swept) << p.name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder / ".vardelle-7-7.tmp"));
  EXPECT_EQ(read_bytes(outside), "not in the folder");
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".vardelle-8-8.tmp"));
  EXPECT_TRUE(std::filesystem::is_regular_file(stored->file_path));
}

TEST_F(StoredFiles, ReadingRefusesAFileAboveTheLimitWithoutReadingIt) {
  std::filesystem::create_directories(folder);
  for (const std::uint64_t size : {std::uint64_t{kMaxImageFileBytes} + 1, std::uint64_t{8} << 30}) {
    const auto path = (folder / ("sparse-" + std::to_string(size) + ".png")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    auto url = read_image_data_url(path);
    ASSERT_FALSE(url.has_value()) << size;
    EXPECT_EQ(display_image_error(url.error()), "image too large: " + path);
  }
}

}  // namespace
}  // namespace vardelle::testing
