// Paths that hold a NUL byte: the system's file calls would stop at the NUL
// and act on some other file than the text names.
#include <sqlite3.h>

#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "images_test_support.hpp"

namespace vardelle::testing {
namespace {

using nlohmann::json;
using NulPaths = ImageStoreTest;

// Built with a count, since a NUL inside a string literal would end the std::string there.
const std::string kNul(1, '\0');

// Writes the path straight into the database, past the app's checks. The explicit length stores
// the NUL and what follows it, where a length of -1 would stop at the NUL; SQLITE_TRANSIENT makes
// SQLite take its own copy.
void set_file_path(const FreshApp& app, const std::string& id, const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app.database().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE images SET file_path = ?1 WHERE id = ?2", -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(NulPaths, AFolderWithANulIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool in_request;  // else the setting "imageDirectory"
  };
  for (const Case& c : {Case{"request folder", true}, Case{"stored folder", false}}) {
    // A call stopped at the NUL would see only the test folder and write there.
    const std::string text = folder.string() + kNul + "/elsewhere";
    json request = {{"dataUrl", "data:image/png;base64,QQ=="}, {"source", "upload"}};
    if (c.in_request) {
      request["directory"] = text;
    } else {
      ASSERT_TRUE(set_image_directory(app.handle, text).has_value());
    }
    auto record = store(request);
    ASSERT_FALSE(record.has_value()) << c.name << ": stored at " << record->file_path;
    EXPECT_EQ(record.error(), "io error: path contains a NUL byte") << c.name;
    // The folder must not have been created and no row stored, so the refusal comes before any
    // write.
    EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
    EXPECT_EQ(get_all_image_ids(app.handle), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(NulPaths, ReadingAPathWithANulIsNotFound) {
  write_file(folder / "a.png", "xyz");
  // Cut at the NUL, both paths would name the existing a.png, so "not found" shows the whole text
  // is used.
  for (const std::string& path :
       {(folder / "a.png").string() + kNul, (folder / "a.png").string() + kNul + ".txt"}) {
    auto url = read_image_data_url(path);
    ASSERT_FALSE(url.has_value()) << *url;
    EXPECT_EQ(display_image_error(url.error()), "image not found: " + path);
  }
}

TEST_F(NulPaths, DeletingARowWhosePathHoldsANulRemovesNoOtherFile) {
  struct Case {
    const char* name;
    bool clear;  // clear_images, else delete_image
  };
  for (const Case& c : {Case{"delete_image", false}, Case{"clear_images", true}}) {
    auto odd =
        store_in_folder({{"dataUrl", "data:image/png;base64,Qg=="}, {"source", "s"}, {"imageId", "odd"}});
    ASSERT_TRUE(odd.has_value()) << c.name;
    const auto other = folder / "other.png";
    write_file(other, "another image");
    // A delete stopped at the NUL would remove other.png. Instead the row goes, other.png keeps
    // its bytes, and odd's real file stays, since the stored path no longer names it.
    set_file_path(app, "odd", other.string() + kNul + "x");
    auto done = c.clear ? clear_images(app.handle) : delete_image(app.handle, "odd");
    ASSERT_TRUE(done.has_value()) << c.name;
    EXPECT_EQ(get_all_image_ids(app.handle), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(read_bytes(other), "another image") << c.name;
    EXPECT_TRUE(std::filesystem::exists(odd->file_path)) << c.name;
  }
}

}  // namespace
}  // namespace vardelle::testing
