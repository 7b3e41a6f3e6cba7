#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "database/open_database.hpp"
#include "database/task_rows.hpp"
#include "database_test_home.hpp"
#include "framework/testing.hpp"

namespace vardelle {
namespace {

using testing::fresh_app;

// One table's name and its column definitions, each written exactly as in the CREATE TABLE text.
struct TableText {
  const char* name;
  std::vector<const char*> columns;
};

// The tables as the store defines them, in creation order.
const std::vector<TableText>& tables() {
  // Built once on first call; the order must match creation order, because tests compare it with
  // sqlite_master in rowid order.
  static const std::vector<TableText> list = {
      {"schema_migrations", {"version INTEGER PRIMARY KEY", "applied_at TEXT NOT NULL"}},
      {"app_settings", {"key TEXT PRIMARY KEY", "value_json TEXT NOT NULL", "updated_at INTEGER NOT NULL"}},
      {"images",
       {"id TEXT PRIMARY KEY", "file_path TEXT NOT NULL", "source TEXT NOT NULL", "width INTEGER",
        "height INTEGER", "mime_type TEXT NOT NULL", "created_at INTEGER NOT NULL"}},
      {"image_thumbnails",
       {"id TEXT PRIMARY KEY", "file_path TEXT NOT NULL", "width INTEGER", "height INTEGER",
        "thumbnail_version INTEGER NOT NULL", "created_at INTEGER NOT NULL",
        "FOREIGN KEY(id) REFERENCES images(id) ON DELETE CASCADE"}},
      {"tasks",
       {"id TEXT PRIMARY KEY", "task_json TEXT NOT NULL", "created_at INTEGER NOT NULL",
        "finished_at INTEGER", "status TEXT NOT NULL"}},
  };
  return list;
}

// Puts each definition on its own line indented ten spaces, with a comma after all but the last
// and a newline after every one; for columns a and b it gives ten spaces, a, comma, newline, ten
// spaces, b, newline.
std::string column_lines(const TableText& table) {
  std::string out;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    out += std::string(10, ' ') + table.columns[i] + (i + 1 < table.columns.size() ? ",\n" : "\n");
  }
  return out;
}

// Names and SQL of the sqlite_master entries of one type in rowid order; automatic indexes have
// NULL sql, which coalesce turns into an empty string.
std::vector<std::pair<std::string, std::string>> master_rows(Connection& db, const char* type) {
  auto select =
      db.prepare("SELECT name, coalesce(sql, '') FROM sqlite_master WHERE type = ?1 ORDER BY rowid");
  EXPECT_TRUE(select.has_value());
  EXPECT_TRUE(select->bind({std::string_view(type)}).has_value());
  std::vector<std::pair<std::string, std::string>> rows;
  while (select->step().value())
    rows.emplace_back(select->column_text(0).value(), select->column_text(1).value());
  return rows;
}

std::int64_t scalar(Connection& db, std::string_view sql) {
  auto select = db.prepare(sql);
  EXPECT_TRUE(select.has_value()) << sql;
  EXPECT_TRUE(select->step().value()) << sql;
  return select->column_int64(0).value();
}

// "(opened)" on success, else the error text, for comparisons and assertion messages.
std::string error_text(const std::expected<Connection, DbError>& db) {
  return db ? std::string("(opened)") : display_db_error(db.error());
}

TEST(Schema, BatchTextIsTheFixedLayout) {
  std::string expected = "\n        PRAGMA foreign_keys = ON;\n";
  for (const auto& table : tables()) {
    expected += std::string("        CREATE TABLE IF NOT EXISTS ") + table.name + " (\n" +
                column_lines(table) + "        );\n";
  }
  expected += "        ";
  // The length is pinned as well as the text.
  EXPECT_EQ(kSchemaBatch.size(), 1181u);
  EXPECT_EQ(std::string(kSchemaBatch), expected);
}

TEST(Schema, FirstOpenCreatesFolderFileAndTables) {
  const auto app = fresh_app();
  ASSERT_FALSE(std::filesystem::exists(app.data_dir));
  auto db = open_database(app.handle);
  ASSERT_TRUE(db.has_value()) << error_text(db);
  EXPECT_TRUE(std::filesystem::is_regular_file(app.database()));

  const auto rows = master_rows(*db, "table");
  ASSERT_EQ(rows.size(), tables().size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& table = tables()[i];
    EXPECT_EQ(rows[i].first, table.name);
    // SQLite keeps each table's text without IF NOT EXISTS and the closing semicolon, so the
    // expected text is rebuilt from tables() in that form.
    EXPECT_EQ(rows[i].second,
              std::string("CREATE TABLE ") + table.name + " (\n" + column_lines(table) + "        )");
  }
  // Each text primary key has SQLite's automatic unique index; nothing else.
  const auto indexes = master_rows(*db, "index");
  ASSERT_EQ(indexes.size(), 4u);  // schema_migrations' integer key is the rowid
  for (const auto& [name, sql] : indexes) {
    EXPECT_EQ(name.rfind("sqlite_autoindex_", 0), 0u) << name;
    EXPECT_EQ(sql, "");
  }
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(*db, "PRAGMA busy_timeout"), 5000);
}

// A commit survives a power cut: the rollback journal with the folder synced
// after the journal is deleted (synchronous EXTRA, 3), on every connection.
TEST(Schema, EveryConnectionCommitsDurably) {
  const auto app = fresh_app();
  // The second open meets an existing file and must set the same modes again.
  for (int i = 0; i < 2; ++i) {
    auto db = open_database(app.handle);
    ASSERT_TRUE(db.has_value()) << error_text(db);
    EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 3);
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.has_value());
    ASSERT_TRUE(mode->step().value());
    EXPECT_EQ(mode->column_text(0).value(), "delete");
  }
}

TEST(Schema, LaterOpensChangeNothing) {
  const auto app = fresh_app();
  std::vector<std::pair<std::string, std::string>> first;
  {
    auto db = open_database(app.handle);
    ASSERT_TRUE(db.has_value());
    first = master_rows(*db, "table");
    // A row inserted on the first open must survive the later ones.
    ASSERT_TRUE(db->execute("INSERT INTO tasks VALUES ('t', '{}', 1, NULL, 'done')").has_value());
  }
  for (int i = 0; i < 2; ++i) {
    auto db = open_database(app.handle);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(master_rows(*db, "table"), first);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM tasks"), 1);
    // schema_migrations stays empty, so opening records no version rows.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM schema_migrations"), 0);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM image_thumbnails"), 0);
  }
}

TEST(Schema, ForeignTableShapesAreKeptAndFailLater) {
  const auto app = fresh_app();
  {
    // A tasks table of another shape is made before the store ever opens the file.
    std::filesystem::create_directories(app.data_dir);
    auto raw = Connection::open(app.database());
    ASSERT_TRUE(raw.has_value());
    ASSERT_TRUE(raw->execute("CREATE TABLE tasks (id TEXT PRIMARY KEY, other TEXT)").has_value());
  }
  auto db = open_database(app.handle);
  ASSERT_TRUE(db.has_value()) << error_text(db);
  const auto rows = master_rows(*db, "table");
  // CREATE TABLE IF NOT EXISTS leaves it as it was; it comes first in rowid order because it was
  // created first.
  EXPECT_EQ(rows.front().second, "CREATE TABLE tasks (id TEXT PRIMARY KEY, other TEXT)");

  const auto put = put_task(app.handle, nlohmann::json{{"id", "a"}});
  ASSERT_FALSE(put.has_value());
  // The mismatch surfaces only when a write names a missing column, with SQLite's message passed
  // through.
  EXPECT_EQ(display_db_error(put.error()), "database error: table tasks has no column named task_json");
}

TEST(Schema, OpenFailuresNameTheirKind) {
  struct Case {
    const char* name;
    void (*prepare)(const testing::FreshApp&);
    const char* prefix;
    const char* detail;  // a part of the text after the prefix
  };
  // Each case breaks one thing before the open; detail is matched as a substring, since the rest
  // of the text comes from SQLite or the OS.
  const std::vector<Case> cases = {
      {"not a database",
       [](const testing::FreshApp& app) { testing::write_file(app.database(), std::string(4096, 'x')); },
       "database error: ", "file is not a database"},
      {"a file where the folder should be",
       [](const testing::FreshApp& app) { testing::write_file(app.data_dir, "not a folder"); },
       "io error: ", " (os error "},
      {"the database file is a folder",
       [](const testing::FreshApp& app) { std::filesystem::create_directories(app.database()); },
       "database error: ", "unable to open database file"},
  };
  for (const auto& c : cases) {
    const auto app = fresh_app();
    c.prepare(app);
    const std::string text = error_text(open_database(app.handle));
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find(c.detail), std::string::npos) << c.name << ": " << text;
  }
}

TEST(Schema, UnresolvableFolderIsPathUnavailable) {
  // The resolver has no folder for an application without an identifier.
  const auto handle = fw::testing::make_handle("");
  EXPECT_EQ(error_text(open_database(handle)), "path unavailable: unknown path");
  // open_database_in takes the resolved folder or the resolver's error text, and reports that text
  // as path unavailable.
  EXPECT_EQ(error_text(open_database_in(std::unexpected(std::string("unknown path")))),
            "path unavailable: unknown path");
}

TEST(Schema, StatementMisuseFailsBeforeRunning) {
  const auto app = fresh_app();
  auto db = open_database(app.handle);
  ASSERT_TRUE(db.has_value());
  // Two values for one placeholder are refused as a database error.
  const auto wrong_count =
      db->execute("DELETE FROM tasks WHERE id = ?1", {std::string_view("a"), std::int64_t{1}});
  ASSERT_FALSE(wrong_count.has_value());
  EXPECT_EQ(display_db_error(wrong_count.error()).rfind("database error: ", 0), 0u);

  const auto bad_sql = db->execute("SELEC 1");
  ASSERT_FALSE(bad_sql.has_value());
  // SQLite's syntax error message passes through unchanged after the prefix.
  EXPECT_EQ(display_db_error(bad_sql.error()), "database error: near \"SELEC\": syntax error");
}

TEST(Clock, UnixMillisecondsRule) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  // Times before the epoch give 0; later ones truncate to whole milliseconds, so 1,999,999 ns
  // gives 1 and 1 s plus 999,999,999 ns gives 1999.
  const std::vector<std::pair<system_clock::duration, std::int64_t>> cases = {
      {nanoseconds(0), 0},
      {nanoseconds(999'999), 0},
      {nanoseconds(1'999'999), 1},
      {seconds(1) + nanoseconds(999'999'999), 1999},
      {seconds(1'700'000'000) + milliseconds(123), 1'700'000'000'123},
      {-nanoseconds(1), 0},
      {-seconds(1), 0},
      {-hours(24 * 365 * 10), 0},
  };
  for (const auto& [offset, ms] : cases) {
    EXPECT_EQ(unix_ms_at(epoch + offset), ms) << offset.count();
  }
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // now_unix_ms must track the system clock to within a second.
  EXPECT_LE(std::abs(now_unix_ms() - now), 1000);
}

TEST(DbErrors, DisplayAndSerializedTexts) {
  // Each kind has its own prefix before the message; the numeric code given in the Database case
  // is not part of the text.
  const std::vector<std::pair<DbError, const char*>> cases = {
      {{DbError::Kind::Database, "database is locked", 5}, "database error: database is locked"},
      {{DbError::Kind::Io, "Not a directory (os error 20)"}, "io error: Not a directory (os error 20)"},
      {{DbError::Kind::Json, "syntax error \"x\""}, "json error: syntax error \"x\""},
      {{DbError::Kind::PathUnavailable, "task.id missing"}, "path unavailable: task.id missing"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(display_db_error(error), text);
  }
}

}  // namespace
}  // namespace vardelle
