/*
 * Checks reading stored image files back as data URLs, the image rows behind them, and the setting
 * for the folder images go to. Reading takes the media type from the file's extension and turns
 * any path it cannot read as a regular file into a not-found error quoting the path as given. Row
 * tests reach into the SQLite file with their own connection to point a row at a folder or put a
 * real number in an integer column, then check that deletion and clearing go on or stop as the
 * rows allow. The last test walks the list page by page with a position that holds across
 * deletions.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "framework/testing.hpp"
#include "images/image_files.hpp"
#include "images/image_rows.hpp"
#include "images_test_support.hpp"

namespace vardelle::testing {
namespace {

using nlohmann::json;
using ReadImage = ImageStoreTest;
using ImageRows = ImageStoreTest;
using ImageFolder = ImageStoreTest;

TEST_F(ReadImage, MediaTypeComesFromTheExtension) {
  // A folder whose name has a dot, so a file inside it checks that only the file name's own
  // extension counts.
  std::filesystem::create_directories(folder / "dir.d");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.png", "image/png"},           {"a.JPG", "image/jpeg"},       {"a.jpeg", "image/jpeg"},
      {"a.webp", "image/webp"},         {"a.GiF", "image/gif"},        {"a.txt", "text/plain"},
      {"noext", "image/png"},           {"a.", "image/png"},           {".hidden", "image/png"},
      {"a.tar.gz", "application/gzip"}, {"a.unknownext", "image/png"}, {"dir.d/plain", "image/png"},
      {"a.\xff", "image/png"},
  };
  // Extensions match without regard to case; no extension, a bare dot, a name that is all
  // dot-prefix such as .hidden, an unknown or non-UTF-8 extension all fall back to image/png, and
  // a.tar.gz counts only its last extension. eHl6 is the base64 of the three bytes xyz.
  for (const auto& [name, type] : cases) {
    write_file(folder / name, "xyz");
    auto url = read_image_data_url((folder / name).string());
    ASSERT_TRUE(url.has_value()) << name;
    EXPECT_EQ(*url, "data:" + type + ";base64,eHl6") << name;
  }
}

TEST_F(ReadImage, EmptyFileGivesAnEmptyPayload) {
  write_file(folder / "empty", "");
  // No extension gives image/png, and zero bytes give an empty base64 part.
  EXPECT_EQ(read_image_data_url((folder / "empty").string()), "data:image/png;base64,");
}

TEST_F(ReadImage, UnreadablePathsAreNotFoundWithThePathAsSent) {
  std::filesystem::create_directories(folder / "a folder.png");
  ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);  // opening it must not wait for a writer
  // A missing file, relative paths with odd separators, a folder, an empty path, a device and a
  // FIFO are all refused alike, and the message carries the path exactly as passed, not resolved.
  for (const std::string& path :
       {(folder / "missing.png").string(), std::string("./nope/../x.png"), std::string("rel\\odd//sep.png"),
        (folder / "a folder.png").string(), std::string(""), std::string("/dev/zero"),
        (folder / "pipe.png").string()}) {
    auto url = read_image_data_url(path);
    ASSERT_FALSE(url.has_value()) << path;
    EXPECT_EQ(display_image_error(url.error()), "image not found: " + path);
  }
}

TEST_F(ReadImage, StoredJpgReadsBackAsJpeg) {
  const std::string bytes = std::string("\xff\xd8\xff\x00 jpeg", 9);
  auto record = store_in_folder({{"dataUrl", data_url("image/jpg", bytes)}, {"source", "upload"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  // The row keeps the media type as sent, while reading names it from the file's extension, which
  // comes out as image/jpeg.
  EXPECT_EQ(record->mime_type, "image/jpg");
  EXPECT_EQ(read_image_data_url(record->file_path), data_url("image/jpeg", bytes));
}

TEST_F(ReadImage, LargeFileRoundTrips) {
  // Just over 3 MiB of varying bytes, so a round trip that dropped or reordered data would not
  // compare equal.
  std::string bytes(3 * 1024 * 1024 + 1, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  auto record = store_in_folder({{"dataUrl", data_url("image/webp", bytes)}, {"source", "generated"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(read_image_data_url(record->file_path), data_url("image/webp", bytes));
}

TEST_F(ImageRows, MissingIdAnswersNullAndDeletesNothing) {
  auto kept =
      store_in_folder({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"imageId", "kept"}});
  ASSERT_TRUE(kept.has_value());
  auto none = get_image(app.handle, "absent");
  ASSERT_TRUE(none.has_value());
  // A missing row is an empty optional, which serialises to null.
  EXPECT_EQ(optional_image_record_to_json(*none), "null");
  // Deleting an absent id succeeds and leaves other rows and their files alone.
  EXPECT_TRUE(delete_image(app.handle, "absent").has_value());
  EXPECT_EQ(get_all_image_ids(app.handle), std::vector<std::string>{"kept"});
  EXPECT_TRUE(std::filesystem::exists(kept->file_path));
}

TEST_F(ImageRows, ListsNewestFirstAndReadsBackAllSevenKeys) {
  EXPECT_EQ(image_records_to_json(get_all_images(app.handle).value()), "[]");
  // Stored out of order, so the listing's order has to come from created_at and not from
  // insertion.
  for (int created : {10, 30, 20}) {
    ASSERT_TRUE(store_in_folder({{"dataUrl", data_url("image/png", std::to_string(created))},
                                 {"source", "s"},
                                 {"createdAt", created},
                                 {"height", created}})
                    .has_value());
  }
  auto records = get_all_images(app.handle);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[0].created_at, 30);
  EXPECT_EQ((*records)[1].created_at, 20);
  EXPECT_EQ((*records)[2].created_at, 10);
  const json first = json::parse(image_records_to_json(*records))[0];
  // All seven keys appear even when a value is absent: width was never given and comes back as
  // null.
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(first["width"], nullptr);
  EXPECT_EQ(first["height"], 30);
  auto ids = get_all_image_ids(app.handle);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->size(), 3u);
}

TEST_F(ImageRows, DeleteRemovesRowEvenWhenTheFileIsGone) {
  auto record =
      store_in_folder({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"imageId", "gone"}});
  ASSERT_TRUE(record.has_value());
  std::filesystem::remove(record->file_path);
  // Deleting with the file already gone removes the row and reports success.
  EXPECT_TRUE(delete_image(app.handle, "gone").has_value());
  EXPECT_EQ(get_image(app.handle, "gone").value(), std::nullopt);
}

// On Linux nothing locks a file against removal the way another program's
// open handle does elsewhere; a path that cannot be unlinked (a folder stands
// under the recorded name) takes its place.
void point_row_at(const FreshApp& app, const std::string& id, const std::string& path) {
  sqlite3* db = nullptr;
  // An ASSERT here returns from this helper only; the calling test goes on with the row unchanged.
  ASSERT_EQ(sqlite3_open(app.database().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE images SET file_path = ?1 WHERE id = ?2", -1, &stmt, nullptr),
            SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite copy the bound strings before the call returns.
  sqlite3_bind_text(stmt, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(ImageRows, DeleteIgnoresAFileThatCannotBeRemoved) {
  ASSERT_TRUE(
      store_in_folder({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"imageId", "locked"}}));
  // The row now names a folder that is created next, so deletion meets a path unlink cannot
  // remove.
  point_row_at(app, "locked", (folder / "locked-dir").string());
  std::filesystem::create_directories(folder / "locked-dir");
  EXPECT_TRUE(delete_image(app.handle, "locked").has_value());
  EXPECT_EQ(get_image(app.handle, "locked").value(), std::nullopt);
  // The row goes although the folder stays.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "locked-dir"));
}

TEST_F(ImageRows, ClearRemovesOtherFilesAndAllRowsDespiteALockedOne) {
  std::vector<std::string> paths;
  for (const char* id : {"a", "b", "c"}) {
    auto record = store_in_folder({{"dataUrl", data_url("image/png", id)}, {"source", "s"}, {"imageId", id}});
    ASSERT_TRUE(record.has_value());
    paths.push_back(record->file_path);
  }
  point_row_at(app, "b", (folder / "locked-dir").string());
  std::filesystem::create_directories(folder / "locked-dir");
  write_file(folder / "unnamed.png", "kept");
  EXPECT_TRUE(clear_images(app.handle).has_value());
  EXPECT_EQ(get_all_image_ids(app.handle), std::vector<std::string>{});
  // a and c go; b's first file stays because no row names it any more, the folder stays because it
  // cannot be removed, and a file no row names is left alone.
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{std::filesystem::path(paths[1]).filename(),
                                                          "locked-dir", "unnamed.png"}));
}

TEST_F(ImageRows, AMistypedColumnFailsTheReadAndDeletesNothing) {
  auto record =
      store_in_folder({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"imageId", "r"}});
  ASSERT_TRUE(record.has_value());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app.database().c_str(), &db), SQLITE_OK);
  // A real value in a column the rows are read back from as an integer.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE images SET created_at = 1.5", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Each of the four calls fails with a database error, and neither clearing nor deleting removes
  // a row or a file before failing.
  for (const auto& failure : {get_all_images(app.handle).error(), get_image(app.handle, "r").error(),
                              clear_images(app.handle).error(), delete_image(app.handle, "r").error()}) {
    EXPECT_EQ(failure.kind, ImageError::Kind::Db);
    EXPECT_TRUE(display_image_error(failure).starts_with("database error: ")) << display_image_error(failure);
  }
  EXPECT_TRUE(std::filesystem::exists(record->file_path));
  EXPECT_EQ(get_all_image_ids(app.handle), std::vector<std::string>{"r"});
}

TEST(ImageCommands, AnUnresolvableDataFolderDisplaysAsTheDatabaseError) {
  // A handle whose paths cannot be resolved: every command, even a store with a malformed data
  // URL, fails with the same path error, so the data folder is resolved before the request is
  // checked.
  const fw::ShellHandle unresolvable = fw::testing::make_handle("");
  const std::string expected = "path unavailable: unknown path";
  EXPECT_EQ(display_image_error(get_all_images(unresolvable).error()), expected);
  EXPECT_EQ(display_image_error(get_image(unresolvable, "x").error()), expected);
  EXPECT_EQ(display_image_error(get_all_image_ids(unresolvable).error()), expected);
  EXPECT_EQ(display_image_error(delete_image(unresolvable, "x").error()), expected);
  EXPECT_EQ(display_image_error(clear_images(unresolvable).error()), expected);
  EXPECT_EQ(display_image_error(set_image_directory(unresolvable, "/x").error()), expected);
  StoreImageRequest request{.data_url = "not a data URL", .source = "s"};
  EXPECT_EQ(display_image_error(store_image_from_data_url(unresolvable, request).error()), expected);
}

TEST_F(ImageFolder, DefaultIsPicturesVardelleAndIsNotCreated) {
  // The default is a Vardelle folder under the pictures folder, answered without being created.
  EXPECT_EQ(get_default_image_directory(app.handle), (pictures / "Vardelle").string());
  EXPECT_FALSE(std::filesystem::exists(pictures / "Vardelle"));
}

TEST_F(ImageFolder, SetStoresTheTextAsGivenAndCreatesNothing) {
  // The setting is stored as the exact text given, and the folder is made only when a store writes
  // into it.
  ASSERT_TRUE(set_image_directory(app.handle, (folder / "chosen").string()).has_value());
  EXPECT_EQ(get_settings(app.handle, "imageDirectory").value(), json((folder / "chosen").string()));
  EXPECT_FALSE(std::filesystem::exists(folder));
  auto record = store({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(std::filesystem::path(record->file_path).parent_path(), folder / "chosen");

  // An empty setting makes stores fall back to the default folder.
  ASSERT_TRUE(set_image_directory(app.handle, "").has_value());
  EXPECT_EQ(get_settings(app.handle, "imageDirectory").value(), json(""));
  record = store({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(std::filesystem::path(record->file_path).parent_path(), pictures / "Vardelle");
}

TEST_F(ImageFolder, PickerAnswersTheChoiceOrNullAndStoresNothing) {
  picker->answer = std::nullopt;
  EXPECT_EQ(pick_image_directory(app.handle), std::nullopt);
  // A valid UTF-8 answer is passed through as is.
  picker->answer = "/home/someone/Bilder \xce\xb1";
  EXPECT_EQ(pick_image_directory(app.handle), "/home/someone/Bilder \xce\xb1");
  // An invalid byte comes back as the UTF-8 replacement character.
  picker->answer = "/bad/\xff";
  EXPECT_EQ(pick_image_directory(app.handle), "/bad/\xef\xbf\xbd");
  EXPECT_EQ(picker->calls, 3);
  // Picking never writes the setting.
  EXPECT_EQ(get_settings(app.handle, "imageDirectory").value(), std::nullopt);
}

}  // namespace
}  // namespace vardelle::testing

namespace vardelle::testing {
namespace {

// Every image's id, page by page from the list's start.
std::vector<std::vector<std::string>> image_pages(const fw::ShellHandle& handle, std::int64_t limit) {
  // Follows next from page to page until a page has none; a failed read records a test failure and
  // answers the pages read so far.
  std::vector<std::vector<std::string>> pages;
  std::optional<ListPosition> after;
  for (;;) {
    auto page = get_image_page(handle, after, limit);
    EXPECT_TRUE(page.has_value());
    if (!page) return pages;
    std::vector<std::string> ids;
    for (const auto& image : page->rows) ids.push_back(image.id);
    pages.push_back(ids);
    if (!page->next) return pages;
    after = page->next;
  }
}

TEST_F(ImageRows, PagesGoOverEveryImageOnceNewestFirstAndADeletionBetweenThemSkipsNothing) {
  auto db = open_database(app.handle);
  ASSERT_TRUE(db.has_value());
  // Equal times (the three at 5) come by id, descending.
  for (const auto& [id, created] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a", 5}, {"c", 5}, {"b", 5}, {"old", 1}, {"new", 9}, {"negative", -3}}) {
    // Rows are written directly with upsert_image, so their files need not exist.
    ASSERT_TRUE(
        upsert_image(*db, ImageRecord{id, "/nowhere/" + id, "generated", {}, {}, "image/png", created}));
  }
  // Newest first, and among the three at 5 the ids descend, c, b, a; the negative time comes last.
  const std::vector<std::string> order = {"new", "c", "b", "a", "old", "negative"};
  // Limits below, equal to and above the six rows; every page but the last must be full, and
  // joined the pages must give each id once, in order.
  for (const std::int64_t limit : {1, 2, 4, 6, 7}) {
    std::vector<std::string> joined;
    const auto pages = image_pages(app.handle, limit);
    for (std::size_t i = 0; i + 1 < pages.size(); ++i)
      EXPECT_EQ(pages[i].size(), std::size_t(limit)) << limit;
    for (const auto& page : pages) joined.insert(joined.end(), page.begin(), page.end());
    EXPECT_EQ(joined, order) << "limit " << limit;
  }

  const auto first = get_image_page(app.handle, std::nullopt, 2).value();
  // The position is that of the page's last row: its time and its id.
  EXPECT_EQ(first.next, (ListPosition{5, "c"}));
  EXPECT_EQ(first.rows.front().created_at, 9);
  // The row a page ended at and one not yet read are deleted before the next page: the rest comes whole.
  ASSERT_TRUE(delete_image(app.handle, "c"));
  ASSERT_TRUE(delete_image(app.handle, "old"));
  // Deleting the row the position names and one not yet read leaves the rest whole: the position
  // is a time and id, not a row, so it still places the next page when that row is gone.
  const auto rest = get_image_page(app.handle, first.next, 10).value();
  std::vector<std::string> ids;
  for (const auto& image : rest.rows) ids.push_back(image.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "negative"}));
  // The last page has no next position.
  EXPECT_FALSE(rest.next.has_value());
}

}  // namespace
}  // namespace vardelle::testing
