/*
 * Tests storing a data-URL image through the ImageStoreTest fixture, which reads the request JSON
 * and turns any error into its display text. Each test gets a fresh application and a folder that
 * does not exist yet. store_in_folder points the request at that folder, while store leaves the
 * directory to the request, the imageDirectory setting or the pictures folder. The cases fix which
 * data URLs and payloads are accepted, how file names are built, and what a second store of the
 * same image does to rows and files. They also fix which failure wins when several apply, and what
 * each failure leaves on disk.
 */
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>

#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "images_test_support.hpp"

namespace vardelle::testing {
namespace {

using nlohmann::json;

// Id expected when the decoded payload is empty, even when the image id given is blank; its first
// twelve characters appear in the file name.
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The stored fields that tests compare against the returned record.
struct Row {
  std::string file_path;
  std::optional<std::int64_t> width;
  std::int64_t created_at;
};

// Reads the stored row for id. A failed lookup is recorded as a test failure, while a missing row
// just gives nullopt.
std::optional<Row> image_row(const fw::ShellHandle& app, const std::string& id) {
  auto record = get_image(app, id);
  EXPECT_TRUE(record.has_value());
  if (!record || !*record) return std::nullopt;
  return Row{(*record)->file_path, (*record)->width, (*record)->created_at};
}

// Copy of base with extra's keys merged in; where both have a key, extra's value wins.
json with(json base, const json& extra) {
  base.update(extra);
  return base;
}

using StoreImage = ImageStoreTest;

// Only a lowercase data: and ;base64, with nothing between the type and ;base64, are accepted. The
// media type is matched case-insensitively and reported lowercased, and svg+xml and non-image
// types are refused. image/jpg keeps its own type but shares the jpg extension with image/jpeg.
// Each accepted QQ== payload leaves a one-byte file holding A.
TEST_F(StoreImage, AcceptsOnlyBase64ImageDataUrls) {
  struct Case {
    std::string url;
    std::string mime_type;  // empty: rejected
    std::string extension;
  };
  // Rejections first: none of them may create the folder.
  const std::vector<Case> cases = {
      {"DATA:image/png;base64,QQ==", "", ""},
      {"data:image/png;BASE64,QQ==", "", ""},
      {"data:image/svg+xml;base64,QQ==", "", ""},
      {"data:image/png;charset=utf-8;base64,QQ==", "", ""},
      {"data:image/png;base64QQ==", "", ""},
      {"data:;base64,QQ==", "", ""},
      {" data:image/png;base64,QQ==", "", ""},
      {"data:image/png ;base64,QQ==", "", ""},
      {"data:text/plain;base64,QQ==", "", ""},
      {"data:image/PNG;base64,QQ==", "image/png", "png"},
      {"data:image/jpeg;base64,QQ==", "image/jpeg", "jpg"},
      {"data:image/jpg;base64,QQ==", "image/jpg", "jpg"},
      {"data:IMAGE/WebP;base64,QQ==", "image/webp", "webp"},
      {"data:image/gif;base64,QQ==", "image/gif", "gif"},
  };
  for (const auto& c : cases) {
    auto record = store_in_folder({{"dataUrl", c.url}, {"source", "upload"}, {"createdAt", 42}});
    if (c.mime_type.empty()) {
      ASSERT_FALSE(record.has_value()) << c.url;
      EXPECT_EQ(record.error(), "unsupported image data URL") << c.url;
      EXPECT_FALSE(std::filesystem::exists(folder)) << c.url;
      continue;
    }
    ASSERT_TRUE(record.has_value()) << c.url << ": " << record.error();
    EXPECT_EQ(record->mime_type, c.mime_type);
    EXPECT_TRUE(record->file_path.ends_with("." + c.extension)) << record->file_path;
    EXPECT_EQ(read_bytes(record->file_path), "A");
  }
}

// Whitespace is dropped before decoding, including line breaks and the Unicode spaces in the
// seventh case. Error offsets therefore count positions in the cleaned text, so AA\r\nAA,AAA fails
// at offset 4 just like AAAA,AAA. Decoding is strict: missing padding is refused, and so is a last
// symbol that leaves bits over.
TEST_F(StoreImage, CleansAndStrictlyDecodesThePayload) {
  const std::string bytes(200, '\x7f');
  std::string encoded = base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  std::string wrapped;
  // The 200 bytes encode to 268 characters, wrapped here into lines of 76, 76, 76 and 40, each
  // ended by CRLF.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  struct Case {
    std::string payload;
    std::string decoded_or_error;
    bool ok;
  };
  // Failures first: none of them may create the folder.
  const std::vector<Case> cases = {
      {"QQ", "base64 error: Invalid padding", false},
      {"QR==", "base64 error: Invalid last symbol 82, offset 1.", false},
      {"AAAA,AAA", "base64 error: Invalid symbol 44, offset 4.", false},
      {"AA\r\nAA,AAA", "base64 error: Invalid symbol 44, offset 4.", false},
      {"QQ\u200b==", "base64 error: Invalid symbol 226, offset 2.",
       false},  // zero-width space is no White_Space
      {wrapped, bytes, true},
      {" Q Q\t=\v=\f\u00a0\u3000\u2029\u0085", "A", true},
      {"QQ==", "A", true},
  };
  for (const auto& c : cases) {
    auto record = store_in_folder({{"dataUrl", "data:image/png;base64," + c.payload}, {"source", "s"}});
    if (!c.ok) {
      ASSERT_FALSE(record.has_value()) << c.payload;
      EXPECT_EQ(record.error(), c.decoded_or_error) << c.payload;
      EXPECT_FALSE(std::filesystem::exists(folder)) << c.payload;
      continue;
    }
    ASSERT_TRUE(record.has_value()) << c.payload << ": " << record.error();
    EXPECT_EQ(read_bytes(record->file_path), c.decoded_or_error);
  }
}

// An empty payload is accepted and written as a zero-byte file, whose name carries the first
// twelve characters of the id.
TEST_F(StoreImage, EmptyPayloadStoresAnEmptyFileUnderTheHashOfNoBytes) {
  auto record =
      store_in_folder({{"dataUrl", "data:image/png;base64,"}, {"source", "upload"}, {"createdAt", 42}});
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->id, kEmptySha256);
  EXPECT_EQ(record->file_path, (folder / "42_task_01_e3b0c44298fc.png").string());
  EXPECT_EQ(std::filesystem::file_size(record->file_path), 0u);
  EXPECT_EQ(file_names(folder), std::vector<std::string>{"42_task_01_e3b0c44298fc.png"});
}

// A name joins createdAt, the task part, the index plus one padded to two digits, and the id part
// with underscores. Both parts keep ASCII letters, digits and underscores. Other characters, such
// as #, become dashes, dashes are trimmed from the ends, and an empty result falls back to task or
// image. The task part is cut to eight characters after trimming, so ab-------cdefgh keeps six
// dashes; the id part is cut to twelve. Index 4294967295 gives 4294967296, without wrapping.
TEST_F(StoreImage, NamesFilesByTimeTaskIndexAndId) {
  struct Case {
    json fields;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{{"taskId", "Task#42/\u03b1"}, {"imageId", "abc"}}, "7_Task-42_01_abc.png"},
      {{{"taskId", "-----"}, {"imageId", "abc"}}, "7_task_01_abc.png"},
      {{{"taskId", "abcdefghijk"}, {"imageId", "abc"}}, "7_abcdefgh_01_abc.png"},
      {{{"taskId", "ab-------cdefgh"}, {"imageId", "abc"}}, "7_ab------_01_abc.png"},
      {{{"taskId", "__a__"}, {"imageId", "--x--"}}, "7___a___01_x.png"},
      {{{"imageId", "../../x"}}, "7_task_01_x.png"},
      {{{"imageId", "\u00e9\u00e9"}}, "7_task_01_image.png"},
      {{{"imageId", "0123456789abcdef"}, {"index", 0}}, "7_task_01_0123456789ab.png"},
      {{{"imageId", "i"}, {"index", 9}}, "7_task_10_i.png"},
      {{{"imageId", "i"}, {"index", 99}}, "7_task_100_i.png"},
      {{{"imageId", "i"}, {"index", 4294967295u}}, "7_task_4294967296_i.png"},
      {{{"imageId", "i"}, {"createdAt", -5}}, "-5_task_01_i.png"},
  };
  // Some ids repeat (abc four times, i four times). Storing an id again in the same folder removes
  // its earlier file, so the 12 cases leave 6 files, one per id.
  std::map<std::string, std::string> last_name_of_id;
  for (const auto& c : cases) {
    json request = {{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "generated"}, {"createdAt", 7}};
    request.update(c.fields);
    auto record = store_in_folder(request);
    ASSERT_TRUE(record.has_value()) << c.name << ": " << record.error();
    EXPECT_EQ(record->file_path, (folder / c.name).string());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / c.name)) << c.name;
    last_name_of_id[record->id] = c.name;
  }
  // "../../x" is kept as the id but never reaches the path.
  EXPECT_TRUE(image_row(app.handle, "../../x").has_value());
  // Each id's row names its last file; the earlier ones went.
  std::vector<std::string> expected;
  for (const auto& [id, name] : last_name_of_id) expected.push_back(name);
  // The map is ordered by id, not by name, so the names are sorted before comparing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(file_names(folder), expected);
}

// A blank id, including one made only of U+3000, counts as no image id, so the id comes from the
// content; the empty payload makes it kEmptySha256.
TEST_F(StoreImage, BlankImageIdFallsBackToTheContentHash) {
  auto record =
      store_in_folder({{"dataUrl", "data:image/png;base64,"}, {"source", "s"}, {"imageId", " \u3000"}});
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->id, kEmptySha256);
}

// The row names the new file; the file it named before is no row's and goes.
TEST_F(StoreImage, StoringAgainKeepsTheFirstCreationTimeAndOnlyTheNewFile) {
  // Without an image id both stores get the same content-derived id. The returned record and the
  // file name take the second createdAt, while the row keeps the first.
  const json request = {{"dataUrl", data_url("image/png", "same bytes")}, {"source", "upload"}};
  auto first = store_in_folder(with(request, {{"createdAt", 1}}));
  auto second = store_in_folder(with(request, {{"createdAt", 2}}));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->id, second->id);
  EXPECT_EQ(second->created_at, 2);
  const auto names = file_names(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("2_")) << names[0];
  EXPECT_EQ(read_bytes(second->file_path), "same bytes");
  auto row = image_row(app.handle, first->id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->file_path, second->file_path);
  EXPECT_EQ(row->created_at, 1);
}

// The earlier file goes only when the new one lands in its folder: stored
// into another folder, the image's file in the first folder stays where it
// is. Folders are compared as folders, whatever the spelling of their paths.
TEST_F(StoreImage, StoringAgainElsewhereKeepsTheFileInTheEarlierFolder) {
  const std::filesystem::path old_folder = folder / "old";
  const std::filesystem::path new_folder = folder / "new";
  std::filesystem::create_directories(old_folder);
  std::filesystem::create_directories(new_folder);
  // old-link names the old folder by another path, for the link case.
  std::filesystem::create_directory_symlink(old_folder, folder / "old-link");
  struct Case {
    const char* name;
    std::string first_folder;
    std::string second_folder;
    bool earlier_file_stays;
  };
  const std::vector<Case> cases = {
      {"another folder", old_folder.string(), new_folder.string(), true},
      {"a folder inside the first", old_folder.string(), (old_folder / "inner").string(), true},
      {"the same folder", old_folder.string(), old_folder.string(), false},
      {"the same folder with a trailing slash", old_folder.string(), old_folder.string() + "/", false},
      {"the same folder through a link", old_folder.string(), (folder / "old-link").string(), false},
  };
  // createdAt rises by one per store, so the two files of a case never share a name. In the
  // same-folder cases the earlier file must therefore go by removal, not by being overwritten.
  // Distinct bytes per case give each case its own id.
  std::int64_t created_at = 1;
  for (const auto& c : cases) {
    const json request = {{"dataUrl", data_url("image/png", std::string("bytes of ") + c.name)},
                          {"source", "generated"}};
    auto first = store(with(request, {{"directory", c.first_folder}, {"createdAt", created_at++}}));
    auto second = store(with(request, {{"directory", c.second_folder}, {"createdAt", created_at++}}));
    ASSERT_TRUE(first.has_value() && second.has_value()) << c.name;
    EXPECT_EQ(std::filesystem::exists(first->file_path), c.earlier_file_stays) << c.name;
    EXPECT_EQ(read_bytes(second->file_path), std::string("bytes of ") + c.name) << c.name;
    EXPECT_EQ(image_row(app.handle, second->id)->file_path, second->file_path) << c.name;
  }
}

// A store without width returns null for it but leaves the row's earlier 640 in place.
TEST_F(StoreImage, WidthChangesOnlyWhenGiven) {
  const json request = {{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"imageId", "w"}};
  ASSERT_TRUE(store_in_folder(with(request, {{"width", 320}})).has_value());
  ASSERT_TRUE(store_in_folder(with(request, {{"width", 640}})).has_value());
  EXPECT_EQ(image_row(app.handle, "w")->width, 640);
  auto third = store_in_folder(request);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->width, std::nullopt);
  EXPECT_EQ(serialize_image_record(*third).find("\"width\":null") != std::string::npos, true);
  EXPECT_EQ(image_row(app.handle, "w")->width, 640);
}

// A request folder is used only when it is a non-blank string. Otherwise a non-blank string
// imageDirectory setting is used. Anything else falls back to Vardelle under the pictures folder.
TEST_F(StoreImage, ChoosesRequestFolderThenSettingThenPictures) {
  const std::filesystem::path setting_folder = folder / "from-setting";
  const std::filesystem::path default_folder = pictures / "Vardelle";
  struct Case {
    const char* name;
    std::optional<json> directory;  // the request's, when present
    std::optional<json> setting;    // stored "imageDirectory", when present
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {"request folder wins", json((folder / "req").string()), json(setting_folder.string()), folder / "req"},
      {"blank request folder", json(" \t\u3000"), json(setting_folder.string()), setting_folder},
      {"null request folder", json(nullptr), json(setting_folder.string()), setting_folder},
      {"no setting", std::nullopt, std::nullopt, default_folder},
      {"number setting", std::nullopt, json(5), default_folder},
      {"null setting", std::nullopt, json(nullptr), default_folder},
      {"blank setting", std::nullopt, json("  "), default_folder},
      {"empty setting", std::nullopt, json(""), default_folder},
  };
  for (const auto& c : cases) {
    // Removed each round, so the existence check shows that this store created it.
    std::filesystem::remove_all(pictures / "Vardelle");
    if (c.setting) {
      ASSERT_TRUE(put_settings(app.handle, "imageDirectory", *c.setting).has_value());
    } else {
      ASSERT_TRUE(clear_settings(app.handle).has_value());
    }
    json request = {{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"createdAt", 3}};
    if (c.directory) request["directory"] = *c.directory;
    auto record = store(request);
    ASSERT_TRUE(record.has_value()) << c.name << ": " << record.error();
    EXPECT_EQ(std::filesystem::path(record->file_path).parent_path(), c.expected) << c.name;
    EXPECT_TRUE(std::filesystem::exists(record->file_path)) << c.name;
  }
}

// The folder is used exactly as given, blanks included, and relative to the working directory, so
// the returned path is relative too.
TEST_F(StoreImage, UsesAFolderWithBlanksAroundItAsGiven) {
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  auto record = store(
      {{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"directory", " sub "}, {"createdAt", 1}});
  // Restored before any ASSERT can return early, so later tests never run in the wrong directory.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_TRUE(record->file_path.starts_with(" sub /1_task_01_")) << record->file_path;
  EXPECT_TRUE(std::filesystem::is_directory(folder / " sub "));
}

// Both the file's own path and a path below it fail with an io error that carries the OS error
// code, and no row is written.
TEST_F(StoreImage, AFileWhereTheFolderShouldBeIsAnIoError) {
  write_file(folder, "not a folder");
  for (const auto& directory : {folder, folder / "below"}) {
    auto record = store(
        {{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"directory", directory.string()}});
    ASSERT_FALSE(record.has_value());
    EXPECT_TRUE(record.error().starts_with("io error: ")) << record.error();
    EXPECT_TRUE(record.error().find("(os error ") != std::string::npos) << record.error();
  }
  auto rows = get_all_images(app.handle);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

// A file where the data folder should be makes opening the database fail as an io error, before
// the data URL is looked at; the target folder is never created.
TEST_F(StoreImage, DatabaseFailureComesBeforeAnyDataUrlError) {
  write_file(app.data_dir, "a file where the data folder belongs");
  auto record = store_in_folder({{"dataUrl", "not a data URL"}, {"source", "s"}});
  ASSERT_FALSE(record.has_value());
  EXPECT_TRUE(record.error().starts_with("io error: ")) << record.error();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// 4096 bytes of x in place of the database make SQLite refuse the file. No directory is given, so
// an untouched default folder shows the failure came before any folder was chosen.
TEST_F(StoreImage, ANotDatabaseFileFailsBeforeTheFolderIsChosen) {
  write_file(app.database(), std::string(4096, 'x'));
  auto record = store({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}});
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error(), "database error: file is not a database");
  EXPECT_FALSE(std::filesystem::exists(pictures / "Vardelle"));
}

// An images table without the expected columns makes the upsert fail with SQLite's message. The
// image file was already written by then, and it stays.
TEST_F(StoreImage, AFailingUpsertIsADatabaseErrorAndKeepsTheWrittenFile) {
  std::filesystem::create_directories(app.data_dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app.database().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE images (id TEXT PRIMARY KEY, other TEXT)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  auto record =
      store_in_folder({{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "s"}, {"createdAt", 4}});
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error(), "database error: table images has no column named file_path");
  EXPECT_EQ(file_names(folder).size(), 1u);
}

// A write that fails part-way (here: the file size limit) must leave neither
// a truncated file under the final name nor a temporary file, and must keep a
// file that already had that name whole.
TEST_F(StoreImage, AFailedWriteLeavesNoPartialFile) {
  // The sizes straddle the 100000-byte limit set below: 1000 bytes fit, 200000 do not.
  const std::string small(1000, 's');
  const std::string large(200000, 'L');
  const json base = {{"source", "s"}, {"imageId", "fixed"}, {"createdAt", 5}};
  auto first = store_in_folder(with(base, {{"dataUrl", data_url("image/png", small)}}));
  ASSERT_TRUE(first.has_value()) << first.error();

  // Ignoring SIGXFSZ makes an oversized write fail with an error instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  // Only the soft limit is lowered, so it can be raised back afterwards.
  limited.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // replaced targets the existing 5_task_01_fixed.png name; fresh uses createdAt 6, and so a new
  // name that must not appear.
  auto replaced = store_in_folder(with(base, {{"dataUrl", data_url("image/png", large)}}));
  auto fresh = store_in_folder(with(base, {{"dataUrl", data_url("image/png", large)}, {"createdAt", 6}}));
  // Restored before any ASSERT, so a failure cannot leave the limit on for later tests.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, SIG_DFL);

  for (const auto* failed : {&replaced, &fresh}) {
    ASSERT_FALSE(failed->has_value());
    EXPECT_EQ(failed->error(), "io error: File too large (os error 27)");
  }
  // Only the first file remains, whole, and the row still holds createdAt 5.
  EXPECT_EQ(file_names(folder), std::vector<std::string>{"5_task_01_fixed.png"});
  EXPECT_EQ(read_bytes(first->file_path), small);
  EXPECT_EQ(image_row(app.handle, "fixed")->created_at, 5);
}

// The same id and createdAt give the same name, so the second store replaces the first file's
// content in place.
TEST_F(StoreImage, OverwritesAFileOfTheSameName) {
  const json base = {{"source", "s"}, {"imageId", "same"}, {"createdAt", 9}};
  auto first = store_in_folder(with(base, {{"dataUrl", data_url("image/png", "first")}}));
  auto second = store_in_folder(with(base, {{"dataUrl", data_url("image/png", "second")}}));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->file_path, second->file_path);
  EXPECT_EQ(read_bytes(second->file_path), "second");
  EXPECT_EQ(file_names(folder).size(), 1u);
}

}  // namespace
}  // namespace vardelle::testing
