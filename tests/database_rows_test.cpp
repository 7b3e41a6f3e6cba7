/*
 * Exercises the task and settings row functions, each called with a fresh application handle,
 * against the store they write to disk. The helpers at the top read rows back through a raw
 * Connection on the database file, so assertions see the stored columns rather than what the
 * functions under test return. Unreadable rows are planted with run_sql, which goes through
 * open_database so the schema exists first. Outcomes are compared as error_of strings, so a
 * failing expectation also prints the error text it got.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "database/task_rows.hpp"
#include "database_test_home.hpp"

namespace vardelle {
namespace {

using nlohmann::json;
using testing::fresh_app;

// One tasks row as stored: the full record text plus the three columns derived from it;
// finished_at is empty when the column is NULL.
struct TaskRow {
  std::string task_json;
  std::int64_t created_at;
  std::optional<std::int64_t> finished_at;
  std::string status;
};

// Reads the row for id through a raw Connection on the database file, bypassing the row functions
// under test; returns nullopt when the query yields no row, so callers can tell a missing row from
// a present one.
std::optional<TaskRow> task_row(const testing::FreshApp& app, const std::string& id) {
  auto db = Connection::open(app.database());
  auto select = db->prepare("SELECT task_json, created_at, finished_at, status FROM tasks WHERE id = ?1");
  EXPECT_TRUE(select.has_value());
  EXPECT_TRUE(select->bind({std::string_view(id)}).has_value());
  // step() gives false when no row matches the id.
  if (!select->step().value()) return std::nullopt;
  return TaskRow{select->column_text(0).value(), select->column_int64(1).value(),
                 select->column_optional_int64(2).value(), select->column_text(3).value()};
}

// Counts rows in table; the name is pasted into the SQL text rather than bound, since a table name
// cannot be a parameter, so callers pass only fixed table names.
std::int64_t count_rows(const testing::FreshApp& app, const char* table) {
  auto db = Connection::open(app.database());
  auto select = db->prepare(std::string("SELECT count(*) FROM ") + table);
  EXPECT_TRUE(select->step().value());
  return select->column_int64(0).value();
}

// Runs raw SQL through open_database, so the schema is created first; used to plant rows that
// put_task would never write. The ASSERT macros here end only this helper, not the calling test.
void run_sql(const testing::FreshApp& app, const char* sql) {
  auto db = open_database(app.handle);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->execute(sql).has_value()) << sql;
}

// Turns a result into one comparable string: "(ok)" on success, otherwise the displayed error, so
// an expectation on the text both checks the outcome and shows the error when it differs.
template <class T>
std::string error_of(const std::expected<T, DbError>& result) {
  return result ? std::string("(ok)") : display_db_error(result.error());
}

// Joins (indent, text) pairs with newlines, each line prefixed by indent spaces and no newline
// after the last; for example {0, "A"} and {9, "B"} give A, a newline, nine spaces and B.
std::string joined_lines(const std::vector<std::pair<int, const char*>>& lines) {
  std::string out;
  for (const auto& [indent, line] : lines) {
    if (!out.empty()) out.push_back('\n');
    out += std::string(static_cast<std::size_t>(indent), ' ') + line;
  }
  return out;
}

// Pins both upsert statements character for character, whitespace included; on a key conflict each
// replaces every non-key column from excluded.
TEST(Upserts, StatementTexts) {
  EXPECT_EQ(kTaskUpsert,
            joined_lines({{0, "INSERT INTO tasks (id, task_json, created_at, finished_at, status)"},
                          {9, "VALUES (?1, ?2, ?3, ?4, ?5)"},
                          {9, "ON CONFLICT(id) DO UPDATE SET"},
                          {11, "task_json = excluded.task_json,"},
                          {11, "created_at = excluded.created_at,"},
                          {11, "finished_at = excluded.finished_at,"},
                          {11, "status = excluded.status"}}));
  EXPECT_EQ(kSettingsUpsert, joined_lines({{0, "INSERT INTO app_settings (key, value_json, updated_at)"},
                                           {9, "VALUES (?1, ?2, ?3)"},
                                           {9, "ON CONFLICT(key) DO UPDATE SET"},
                                           {11, "value_json = excluded.value_json,"},
                                           {11, "updated_at = excluded.updated_at"}}));
}

// Each input lacks a string id: a number, an array, no id member, a null id, a bare string, a JSON
// null. put_task must fail with path unavailable and leave the data folder uncreated, which shows
// the check comes before any open, since a first open creates the folder.
TEST(TaskRows, TaskWithoutTextIdIsRefusedBeforeOpening) {
  const std::vector<const char*> tasks = {R"({"id":5})",    R"([{"id":"a"}])", R"({"createdAt":1})",
                                          R"({"id":null})", R"("a")",          "null"};
  for (const char* task : tasks) {
    const auto app = fresh_app();
    EXPECT_EQ(error_of(put_task(app.handle, json::parse(task))), "path unavailable: task.id missing") << task;
    EXPECT_FALSE(std::filesystem::exists(app.data_dir)) << task;
  }
}

TEST(TaskRows, DerivedColumns) {
  struct Case {
    const char* task;
    std::int64_t created_at;
    std::optional<std::int64_t> finished_at;
    const char* status;
  };
  // createdAt and finishedAt count only when they are JSON integers that fit in int64; otherwise
  // createdAt becomes 0 and finishedAt NULL. status counts only when it is a string, else
  // "running". 1.5, 1e3 and 1000.0 parse as floats, 18446744073709551615 and 9223372036854775808
  // as unsigned values above the int64 maximum, and the longest number as a float, so all give 0.
  // The empty status string is kept as is.
  const std::vector<Case> cases = {
      {R"({"id":"t","createdAt":123,"finishedAt":456,"status":"done"})", 123, 456, "done"},
      {R"({"id":"t","createdAt":-5})", -5, std::nullopt, "running"},
      {R"({"id":"t","createdAt":1.5,"finishedAt":null,"status":null})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":1e3,"finishedAt":1e3,"status":3})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":1000.0,"finishedAt":"456"})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":"123","finishedAt":true})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":18446744073709551615})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":9223372036854775808})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":99999999999999999999999})", 0, std::nullopt, "running"},
      {R"({"id":"t","createdAt":9223372036854775807,"finishedAt":-9223372036854775808})", 9223372036854775807,
       std::numeric_limits<std::int64_t>::min(), "running"},
      {R"({"id":"t","status":""})", 0, std::nullopt, ""},
  };
  // A fresh app per case, so each put_task creates row t anew rather than overwriting an earlier
  // case.
  for (const auto& c : cases) {
    const auto app = fresh_app();
    ASSERT_EQ(error_of(put_task(app.handle, json::parse(c.task))), "(ok)") << c.task;
    const auto row = task_row(app, "t");
    ASSERT_TRUE(row.has_value()) << c.task;
    EXPECT_EQ(row->created_at, c.created_at) << c.task;
    EXPECT_EQ(row->finished_at, c.finished_at) << c.task;
    EXPECT_EQ(row->status, c.status) << c.task;
  }
}

// Three writes to one id: the third omits finishedAt and status, and the row goes back to NULL and
// "running", so the columns come from each new record alone and are never merged with the old row.
TEST(TaskRows, UpsertReplacesEveryColumn) {
  const auto app = fresh_app();
  ASSERT_TRUE(put_task(app.handle, json::parse(R"({"id":"t","createdAt":1,"status":"running"})")));
  EXPECT_EQ(task_row(app, "t")->finished_at, std::nullopt);
  ASSERT_TRUE(
      put_task(app.handle, json::parse(R"({"id":"t","createdAt":2,"finishedAt":456,"status":"done"})")));
  auto row = task_row(app, "t");
  EXPECT_EQ(row->created_at, 2);
  EXPECT_EQ(row->finished_at, 456);
  EXPECT_EQ(row->status, "done");
  ASSERT_TRUE(put_task(app.handle, json::parse(R"({"id":"t","createdAt":2})")));
  row = task_row(app, "t");
  EXPECT_EQ(row->finished_at, std::nullopt);
  EXPECT_EQ(row->status, "running");
  // task_json is the newest record only, keys in the sorted order nlohmann::json keeps them in.
  EXPECT_EQ(row->task_json, R"({"createdAt":2,"id":"t"})");
  // The conflict updated in place; no second row was added.
  EXPECT_EQ(count_rows(app, "tasks"), 1);
}

TEST(TaskRows, StoredCompactAndReadBack) {
  const auto app = fresh_app();
  const json task = json::parse(R"({ "id": "t", "b": "x\ty/", "a": [ { "z": 1, "y": 2.5 } ], "": null })");
  ASSERT_TRUE(put_task(app.handle, task));
  // Spaces vanish, keys sort with the empty key first, the tab comes back as an escape and the
  // slash stays unescaped, as nlohmann::json dumps compact text.
  EXPECT_EQ(task_row(app, "t")->task_json, R"({"":null,"a":[{"y":2.5,"z":1}],"b":"x\ty/","id":"t"})");
  const auto all = get_all_tasks(app.handle);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  // Reading parses task_json back into a value equal to the one written.
  EXPECT_EQ(all->front(), task);

  // The empty string is still a string id, so it is accepted and stored under the key "".
  ASSERT_TRUE(put_task(app.handle, json{{"id", ""}}));
  EXPECT_TRUE(task_row(app, "").has_value());
}

TEST(TaskRows, NewestFirstAndDeletion) {
  const auto app = fresh_app();
  // Written out of time order (2, 3, 1), so the read order can only come from createdAt, newest
  // first.
  for (int created : {2, 3, 1}) {
    ASSERT_TRUE(put_task(app.handle, json{{"id", "t" + std::to_string(created)}, {"createdAt", created}}));
  }
  auto ids = [&] {
    std::vector<std::string> out;
    const auto tasks = get_all_tasks(app.handle);
    for (const auto& task : tasks.value()) out.push_back(task["id"]);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"t3", "t2", "t1"}));
  ASSERT_TRUE(delete_task(app.handle, "t2"));
  // Deleting an id with no row still succeeds; removing nothing is not an error.
  ASSERT_TRUE(delete_task(app.handle, "no such id"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"t3", "t1"}));
  ASSERT_TRUE(clear_tasks(app.handle));
  // Clearing an already empty table also succeeds.
  ASSERT_TRUE(clear_tasks(app.handle));
  EXPECT_TRUE(ids().empty());
}

TEST(TaskRows, UnreadableStoredRowsFailUntilReplaced) {
  const auto app = fresh_app();
  ASSERT_TRUE(put_task(app.handle, json{{"id", "good"}}));
  // A row put_task would refuse, since its task_json is not JSON; it fails the whole
  // get_all_tasks, not only itself.
  run_sql(app, "INSERT INTO tasks VALUES ('bad', '{not json', 5, NULL, 'done')");
  const std::string failed = error_of(get_all_tasks(app.handle));
  EXPECT_EQ(failed.rfind("json error: ", 0), 0u) << failed;
  // The error keeps the parser's message but not nlohmann's bracketed exception prefix.
  EXPECT_EQ(failed.find("[json.exception"), std::string::npos) << failed;

  // Rewriting the bad id through put_task replaces the text, and the full list reads again.
  ASSERT_TRUE(put_task(app.handle, json{{"id", "bad"}}));
  EXPECT_EQ(get_all_tasks(app.handle).value().size(), 2u);

  // The stored task_json is a blob here, and the read fails with a database error rather than a
  // JSON one.
  run_sql(app, "INSERT INTO tasks VALUES ('blob', x'7b7d', 5, NULL, 'done')");
  const std::string wrong_type = error_of(get_all_tasks(app.handle));
  EXPECT_EQ(wrong_type.rfind("database error: ", 0), 0u) << wrong_type;
}

// The ids of what get_tasks answers.
std::vector<std::string> ids_read(const testing::FreshApp& app, const std::vector<std::string>& asked) {
  std::vector<std::string> out;
  auto tasks = get_tasks(app.handle, asked);
  EXPECT_TRUE(tasks.has_value()) << error_of(tasks);
  // On failure the test is already marked failed and an empty list comes back, so the caller's
  // comparison fails too.
  if (tasks) {
    for (const auto& task : *tasks) out.push_back(task["id"]);
  }
  return out;
}

TEST(TaskRows, ReadByIdInTheOrderAskedEachIdOnce) {
  const auto app = fresh_app();
  // An id holding SQL syntax; the row count of 6 after all the reads shows no statement ran from
  // it.
  const std::string quoted = "x'); DELETE FROM tasks; --";
  // The createdAt values make the list order Ab, quoted, "", b, c, a, so the asked order in the
  // first case differs from the list's.
  for (const auto& [id, created] : std::vector<std::pair<std::string, int>>{
           {"a", 1}, {"b", 3}, {"c", 2}, {"", 4}, {quoted, 5}, {"Ab", 6}}) {
    ASSERT_TRUE(put_task(app.handle, json{{"id", id}, {"createdAt", created}}));
  }
  struct Case {
    const char* what;
    std::vector<std::string> asked;
    std::vector<std::string> read;
  };
  const std::vector<Case> cases = {
      {"the order asked, not the list's", {"a", "c", "b"}, {"a", "c", "b"}},
      {"ids without a row left out", {"none", "b", "gone"}, {"b"}},
      {"an id asked again answered at its first place", {"b", "a", "b", "a", "b"}, {"b", "a"}},
      {"nothing found", {"none", "zz"}, {}},
      {"only the exact id", {"A", "a ", " a", "ab", "AB"}, {}},
      {"the empty id", {"", "a"}, {"", "a"}},
      {"an id that reads as SQL is only an id", {quoted, "Ab"}, {quoted, "Ab"}},
      {"nothing asked", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_read(app, c.asked), c.read) << c.what;
  EXPECT_EQ(count_rows(app, "tasks"), 6);

  ASSERT_TRUE(delete_task(app.handle, "b"));
  // After b is deleted, asking for it simply omits it; the others keep the asked order.
  EXPECT_EQ(ids_read(app, {"c", "b", "a"}), (std::vector<std::string>{"c", "a"}));
}

TEST(TaskRows, ReadByIdGivesTheRecordAsStored) {
  const auto app = fresh_app();
  // Escaped quotes and backslashes, a surrogate pair, a NUL inside the id, control characters,
  // U+2028, the largest int64, -0.0, 1e300 and the largest uint64 must all come back unchanged.
  const json task = json::parse(R"({
    "id": "t\"\\\u00e9\ud83d\ude00 \u0000",
    "createdAt": 9223372036854775807,
    "prompt": "line\nbreak\ttab \u0001 \u001f \u2028 \u00a0 /\\ \"quoted\" 中文 🎨",
    "params": { "b": 1.5, "a": -0.0, "c": 1e300, "d": 18446744073709551615, "list": [[], {}, null, true, "x"] },
    "": ""
  })");
  ASSERT_TRUE(put_task(app.handle, task));
  ASSERT_TRUE(put_task(app.handle, json{{"id", "other"}}));
  // The id is bound with its NUL inside; finding two rows shows the whole string was matched.
  const auto read = get_tasks(app.handle, std::vector<std::string>{task["id"], "other"});
  ASSERT_TRUE(read.has_value()) << error_of(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ(read->front(), task);
  // Comparing the dump text too catches what value equality lets pass, such as -0.0 read back as
  // 0.0 or the uint64 read back as another kind of number.
  EXPECT_EQ(read->front().dump(), task.dump());
  EXPECT_EQ(read->back(), (json{{"id", "other"}}));
}

TEST(TaskRows, ReadByIdFailsOnAnUnreadableRowItIsAskedFor) {
  const auto app = fresh_app();
  ASSERT_TRUE(put_task(app.handle, json{{"id", "good"}}));
  run_sql(app, "INSERT INTO tasks VALUES ('bad', '{not json', 5, NULL, 'done')");
  // The bad row is not asked for here and does not fail the read.
  EXPECT_EQ(ids_read(app, {"good", "none"}), (std::vector<std::string>{"good"}));
  // Asking for it fails the whole call, the good row included.
  const std::string failed = error_of(get_tasks(app.handle, std::vector<std::string>{"good", "bad"}));
  EXPECT_EQ(failed.rfind("json error: ", 0), 0u) << failed;
  // The failed read left nothing held: the store takes a write at once.
  ASSERT_TRUE(put_task(app.handle, json{{"id", "bad"}}));
  EXPECT_EQ(ids_read(app, {"bad", "good"}), (std::vector<std::string>{"bad", "good"}));
}

TEST(TaskRows, ManyDeletedOrChangedInOneTransaction) {
  const auto app = fresh_app();
  for (const char* task : {R"({"id":"a","createdAt":1,"status":"done","isFavorite":false,"prompt":"x"})",
                           R"({"id":"b","createdAt":2,"status":"running"})", R"({"id":"c","createdAt":3})"}) {
    ASSERT_TRUE(put_task(app.handle, json::parse(task)));
  }
  // Members laid over each stored record, its columns made anew; an id without a row or asked again is
  // changed once or not at all.
  const json change = json::parse(R"({"isFavorite":true,"status":"done","finishedAt":9,"prompt":null})");
  ASSERT_TRUE(update_tasks(app.handle, std::vector<std::string>{"a", "none", "b", "a"}, change));
  const auto a = task_row(app, "a");
  ASSERT_TRUE(a.has_value());
  // The merged record: isFavorite replaced, status and finishedAt set, prompt set to null rather
  // than removed; createdAt and id untouched.
  EXPECT_EQ(a->task_json,
            R"({"createdAt":1,"finishedAt":9,"id":"a","isFavorite":true,"prompt":null,"status":"done"})");
  // The columns are derived anew from the merged record, while created_at stays 1.
  EXPECT_EQ(std::tuple(a->created_at, a->finished_at, a->status),
            std::tuple(1, std::optional<std::int64_t>(9), "done"));
  const auto b = task_row(app, "b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(std::tuple(b->finished_at, b->status), std::tuple(std::optional<std::int64_t>(9), "done"));
  // c was not asked for and keeps its text.
  EXPECT_EQ(task_row(app, "c")->task_json, R"({"createdAt":3,"id":"c"})");
  EXPECT_EQ(count_rows(app, "tasks"), 3);

  // Duplicate and unknown ids in a delete batch are no error; b, the only row not listed, remains.
  ASSERT_TRUE(delete_tasks(app.handle, std::vector<std::string>{"c", "none", "a", "c"}));
  EXPECT_EQ(ids_read(app, {"a", "b", "c"}), (std::vector<std::string>{"b"}));
}

TEST(TaskRows, ABatchChangeThatFailsPartWayChangesNothing) {
  const auto app = fresh_app();
  ASSERT_TRUE(put_task(app.handle, json{{"id", "a"}, {"createdAt", 1}}));
  run_sql(app, "INSERT INTO tasks VALUES ('bad', '{not json', 5, NULL, 'done')");
  // a comes before bad in the list, yet a is unchanged afterwards, so the batch takes effect all
  // or nothing.
  const std::string failed =
      error_of(update_tasks(app.handle, std::vector<std::string>{"a", "bad"}, json{{"isFavorite", true}}));
  EXPECT_EQ(failed.rfind("json error: ", 0), 0u) << failed;
  EXPECT_EQ(task_row(app, "a")->task_json, R"({"createdAt":1,"id":"a"})");
  // Nothing is left held: the store takes a write at once.
  ASSERT_TRUE(delete_tasks(app.handle, std::vector<std::string>{"bad", "a"}));
  EXPECT_EQ(count_rows(app, "tasks"), 0);
}

TEST(SettingsRows, ReadWriteAndClear) {
  const auto app = fresh_app();
  // A missing key is a success holding nullopt, not an error.
  EXPECT_EQ(get_settings(app.handle, "settings").value(), std::nullopt);

  // A stored JSON null is a present value, distinct from an absent key.
  ASSERT_TRUE(put_settings(app.handle, "settings", nullptr));
  const auto null_value = get_settings(app.handle, "settings").value();
  ASSERT_TRUE(null_value.has_value());
  EXPECT_TRUE(null_value->is_null());

  // updated_at must come from now_unix_ms during the write, so it lies between the two readings.
  const std::int64_t before = now_unix_ms();
  ASSERT_TRUE(put_settings(app.handle, "settings", json::parse(R"({"b":[1,{"d":0,"c":"é"}],"a":true})")));
  const std::int64_t after = now_unix_ms();
  {
    auto db = Connection::open(app.database());
    auto select = db->prepare("SELECT value_json, updated_at FROM app_settings WHERE key = 'settings'");
    ASSERT_TRUE(select->step().value());
    // Stored compact with keys sorted at every level; é stays as raw UTF-8, not an escape.
    EXPECT_EQ(select->column_text(0).value(), R"({"a":true,"b":[1,{"c":"é","d":0}]})");
    const std::int64_t updated_at = select->column_int64(1).value();
    EXPECT_GE(updated_at, before);
    EXPECT_LE(updated_at, after);
    // Exactly one row exists for the key.
    EXPECT_FALSE(select->step().value());
  }
  EXPECT_EQ(get_settings(app.handle, "settings").value(),
            json::parse(R"({"a":true,"b":[1,{"c":"é","d":0}]})"));

  ASSERT_TRUE(put_settings(app.handle, "appState", json{{"x", 1}}));
  // A bare JSON string is a valid setting value.
  ASSERT_TRUE(put_settings(app.handle, "imageDirectory", "/pictures/elsewhere"));
  EXPECT_EQ(count_rows(app, "app_settings"), 3);
  // Clearing removes every key, not only the one first written.
  ASSERT_TRUE(clear_settings(app.handle));
  EXPECT_EQ(count_rows(app, "app_settings"), 0);
  EXPECT_EQ(get_settings(app.handle, "imageDirectory").value(), std::nullopt);
}

// A row whose text can never be parsed is copied aside once, byte for byte,
// before the read fails, so the page's next save loses nothing.
TEST(SettingsRows, AnUnreadableRowIsKeptAsideOnceBeforeItIsSavedOver) {
  const auto app = fresh_app();
  ASSERT_TRUE(put_settings(app.handle, "appState", json{{"x", 1}}));
  // Text cut off in the middle of a literal, so no parser will accept it.
  const std::string truncated = R"({"settings":{"enterSubmit":tr)";
  {
    auto db = Connection::open(app.database());
    // Written straight into the row with updated_at 42, which becomes part of the copy's key
    // below.
    ASSERT_TRUE(db->execute("UPDATE app_settings SET value_json = ?1, updated_at = 42 WHERE key = 'appState'",
                            {std::string_view(truncated)}));
  }
  // Two failing reads, to show the copy is made on the first and not again.
  for (int i = 0; i < 2; ++i) {
    const std::string failed = error_of(get_settings(app.handle, "appState"));
    EXPECT_EQ(failed.rfind("json error: ", 0), 0u) << failed;
  }
  const auto rows = [&] {
    std::vector<std::tuple<std::string, std::string, std::int64_t>> list;
    auto db = Connection::open(app.database());
    auto select = db->prepare("SELECT key, value_json, updated_at FROM app_settings ORDER BY key");
    while (select->step().value()) {
      list.emplace_back(select->column_text(0).value(), select->column_text(1).value(),
                        select->column_int64(2).value());
    }
    return list;
  };
  using Row = std::tuple<std::string, std::string, std::int64_t>;
  // The copy's key is the original key, ".unreadable." and the row's updated_at; it keeps both the
  // text and updated_at, and ORDER BY key puts it second.
  EXPECT_EQ(rows(),
            (std::vector<Row>{{"appState", truncated, 42}, {"appState.unreadable.42", truncated, 42}}));

  // Saving over the row resumes; the copy stays.
  ASSERT_TRUE(put_settings(app.handle, "appState", json{{"x", 2}}));
  EXPECT_EQ(get_settings(app.handle, "appState").value(), (json{{"x", 2}}));
  // rows()[1] is still the copy, untouched by the save over appState.
  EXPECT_EQ(std::get<1>(rows()[1]), truncated);
  EXPECT_EQ(rows().size(), 2u);
}

// read_setting and write_setting take an open Connection rather than the handle; here every step
// uses the same one.
TEST(SettingsRows, SharedRoutinesOnOneConnection) {
  const auto app = fresh_app();
  auto db = open_database(app.handle);
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(read_setting(*db, "imageDirectory").value(), std::nullopt);
  ASSERT_TRUE(write_setting(*db, "imageDirectory", "/a"));
  // A second write to the key replaces the first.
  ASSERT_TRUE(write_setting(*db, "imageDirectory", "/b"));
  EXPECT_EQ(read_setting(*db, "imageDirectory").value(), json("/b"));

  // Plants unparseable text directly, so the next read_setting fails on it.
  ASSERT_TRUE(db->execute("UPDATE app_settings SET value_json = 'nope' WHERE key = 'imageDirectory'"));
  const std::string failed = error_of(read_setting(*db, "imageDirectory"));
  EXPECT_EQ(failed.rfind("json error: ", 0), 0u) << failed;
  // write_setting overwrites an unreadable row, after which reads work again.
  ASSERT_TRUE(write_setting(*db, "imageDirectory", "/c"));
  EXPECT_EQ(read_setting(*db, "imageDirectory").value(), json("/c"));

  // A non-finite double is refused at write time as a JSON error.
  const auto unwritable = write_setting(*db, "bad", json(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(error_of(unwritable).rfind("json error: ", 0), 0u);
}

TEST(SettingsRows, OpenFailureReachesEveryWorker) {
  const auto app = fresh_app();
  // A file where the data folder should be makes every open fail; each listed call must pass that
  // io error out instead of its own.
  testing::write_file(app.data_dir, "a file, not a folder");
  const std::vector<std::string> errors = {
      error_of(get_settings(app.handle, "k")), error_of(put_settings(app.handle, "k", 1)),
      error_of(clear_settings(app.handle)),    error_of(put_task(app.handle, json{{"id", "a"}})),
      error_of(get_all_tasks(app.handle)),     error_of(delete_task(app.handle, "a")),
      error_of(clear_tasks(app.handle)),       error_of(get_tasks(app.handle, std::vector<std::string>{"a"})),
  };
  for (const auto& text : errors) EXPECT_EQ(text.rfind("io error: ", 0), 0u) << text;
}

// Reads the whole list page by page from the start; the ids of each page.
std::vector<std::vector<std::string>> pages_of(const testing::FreshApp& app, std::int64_t limit) {
  std::vector<std::vector<std::string>> pages;
  // No position means the first page; each later page starts after the position the previous one
  // returned.
  std::optional<ListPosition> after;
  for (;;) {
    auto page = get_task_page(app.handle, after, limit);
    EXPECT_TRUE(page.has_value());
    // On a failed read the pages so far are returned; the EXPECT above has already marked the test
    // failed.
    if (!page) return pages;
    std::vector<std::string> ids;
    for (const auto& task : page->rows) ids.push_back(task["id"]);
    pages.push_back(ids);
    // An empty next means the list ended on this page.
    if (!page->next) return pages;
    after = page->next;
  }
}

TEST(TaskPages, NewestFirstWithTiesByIdAndTheWholeListOnce) {
  const auto app = fresh_app();
  // Equal times (the three at 5) come by id, descending; a createdAt that is no integer counts as 0.
  for (const auto& [id, created] : std::vector<std::pair<std::string, json>>{
           {"a", 5}, {"c", 5}, {"b", 5}, {"old", 1}, {"new", 9}, {"float", 2.5}, {"negative", -3}}) {
    ASSERT_TRUE(put_task(app.handle, json{{"id", id}, {"createdAt", created}}));
  }
  const std::vector<std::string> order = {"new", "c", "b", "a", "old", "float", "negative"};
  // Limits 1, 2 and 3 split seven tasks unevenly; 7 fills exactly one page, which must carry no
  // next, and 8 and 1000 exceed the list.
  for (const std::int64_t limit : {1, 2, 3, 7, 8, 1000}) {
    std::vector<std::string> joined;
    const auto pages = pages_of(app, limit);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // Every page is full but the last; a page ending the list exactly says so (no empty page after).
      if (i + 1 < pages.size()) {
        EXPECT_EQ(pages[i].size(), static_cast<std::size_t>(limit)) << limit;
      }
      EXPECT_FALSE(pages[i].empty()) << limit;
      joined.insert(joined.end(), pages[i].begin(), pages[i].end());
    }
    EXPECT_EQ(joined, order) << "limit " << limit;
  }

  const auto page = get_task_page(app.handle, std::nullopt, 2).value();
  // next is the createdAt and id of the last row shown: with limit 2 the page is new then c, so
  // the position is {5, "c"}.
  EXPECT_EQ(page.next, (ListPosition{5, "c"}));
  // Rows are the stored records as written, not the derived columns.
  EXPECT_EQ(page.rows.front(), (json{{"id", "new"}, {"createdAt", 9}}));
  // A limit below 1 reads one task.
  EXPECT_EQ(get_task_page(app.handle, std::nullopt, 0).value().rows.size(), 1u);
  // An empty store gives an empty first page, not an error.
  EXPECT_TRUE(get_task_page(fresh_app().handle, std::nullopt, 5).value().rows.empty());
}

TEST(TaskPages, WritesAndDeletionsBetweenPagesNeitherSkipNorRepeatTheRest) {
  const auto app = fresh_app();
  for (int created = 1; created <= 6; ++created) {
    ASSERT_TRUE(put_task(app.handle, json{{"id", "t" + std::to_string(created)}, {"createdAt", created}}));
  }
  // first.next is {5, "t5"}, and each following page begins strictly below that position.
  const auto first = get_task_page(app.handle, std::nullopt, 2).value();  // t6, t5
  // Meanwhile: a new task, a shown one deleted, a shown one changed, a task of the rest rewritten.
  ASSERT_TRUE(put_task(app.handle, json{{"id", "t7"}, {"createdAt", 7}}));
  ASSERT_TRUE(delete_task(app.handle, "t6"));
  // t5 rewritten with the same createdAt keeps its position above the saved one, so it is not
  // repeated.
  ASSERT_TRUE(put_task(app.handle, json{{"id", "t5"}, {"createdAt", 5}, {"isFavorite", true}}));
  // t3 keeps createdAt 3 and so keeps its place among the rest.
  ASSERT_TRUE(put_task(app.handle, json{{"id", "t3"}, {"createdAt", 3}, {"status", "done"}}));
  std::vector<std::string> rest;
  std::optional<ListPosition> after = first.next;
  while (after) {
    const auto page = get_task_page(app.handle, after, 2).value();
    for (const auto& task : page.rows) rest.push_back(task["id"]);
    after = page.next;
  }
  // t7 lies above the saved position and t6 is gone, so neither shows; t4 to t1 each appear once.
  EXPECT_EQ(rest, (std::vector<std::string>{"t4", "t3", "t2", "t1"}));
}

TEST(TaskPages, AnUnreadableRowFailsOnlyThePageHoldingIt) {
  const auto app = fresh_app();
  ASSERT_TRUE(put_task(app.handle, json{{"id", "new"}, {"createdAt", 9}}));
  run_sql(app, "INSERT INTO tasks VALUES ('bad', '{not json', 5, NULL, 'done')");
  // The first page holds only new (9); bad, at createdAt 5, falls on the second.
  const auto first = get_task_page(app.handle, std::nullopt, 1);
  ASSERT_TRUE(first.has_value());
  const std::string failed = error_of(get_task_page(app.handle, first->next, 1));
  // Only the page that must parse bad fails.
  EXPECT_EQ(failed.rfind("json error: ", 0), 0u) << failed;
}

}  // namespace
}  // namespace vardelle
