/*
 * Maps rows of the images table to ImageRecord and ImageTime values and back, on a Connection the
 * caller opened and keeps. Each function prepares its statement, binds the parameters, steps it
 * and reads columns. The first DbError from any of those steps becomes the result, and nothing
 * read up to then is returned. The two full-row queries and read_record must agree on the column
 * order. The upsert lets a later store of the same id repoint the row without losing its first
 * created_at, or a width and height the new record lacks.
 */
#include "images/image_rows.hpp"

namespace vardelle {
namespace {

constexpr std::string_view kSelectImage =
    "SELECT id, file_path, source, width, height, mime_type, created_at FROM images WHERE id = ?1";
constexpr std::string_view kListImages =
    "SELECT id, file_path, source, width, height, mime_type, created_at FROM images ORDER BY created_at DESC";

// Conflicts are on id. file_path, source and mime_type always take the new values. Width and
// height take the stored value when the new one is NULL: a row with width 640 upserted with no
// width keeps 640. created_at keeps the stored value whenever it is not NULL.
constexpr std::string_view kUpsertImage =
    "INSERT INTO images (id, file_path, source, width, height, mime_type, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "         ON CONFLICT(id) DO UPDATE SET\n"
    "           file_path = excluded.file_path,\n"
    "           source = excluded.source,\n"
    "           width = COALESCE(excluded.width, images.width),\n"
    "           height = COALESCE(excluded.height, images.height),\n"
    "           mime_type = excluded.mime_type,\n"
    "           created_at = COALESCE(images.created_at, excluded.created_at)";

// Columns 0 to 6 of the current row: text, text, text, integer or NULL,
// integer or NULL, text, integer.
std::expected<ImageRecord, DbError> read_record(const Statement& row) {
  // Columns are read in order, and the first failing read ends the function with its error.
  auto id = row.column_text(0);
  if (!id) return std::unexpected(id.error());
  auto file_path = row.column_text(1);
  if (!file_path) return std::unexpected(file_path.error());
  auto source = row.column_text(2);
  if (!source) return std::unexpected(source.error());
  auto width = row.column_optional_int64(3);
  if (!width) return std::unexpected(width.error());
  auto height = row.column_optional_int64(4);
  if (!height) return std::unexpected(height.error());
  auto mime_type = row.column_text(5);
  if (!mime_type) return std::unexpected(mime_type.error());
  auto created_at = row.column_int64(6);
  if (!created_at) return std::unexpected(created_at.error());
  // The braces follow ImageRecord's member order, which matches columns 0 to 6 of both SELECTs.
  return ImageRecord{std::move(*id), std::move(*file_path), std::move(*source), *width,
                     *height,        std::move(*mime_type), *created_at};
}

// An absent width or height is bound as SQL NULL, so the upsert's COALESCE falls back to the
// stored value.
SqlValue optional_value(const std::optional<std::int64_t>& value) {
  return value ? SqlValue(*value) : SqlValue(nullptr);
}

}  // namespace

std::expected<std::optional<ImageRecord>, DbError> select_image(Connection& connection,
                                                                const std::string& id) {
  auto statement = connection.prepare(kSelectImage);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind({std::string_view(id)}); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // A step that finds no row is not an error: the result is an empty optional.
  if (!*row) return std::optional<ImageRecord>{};
  auto record = read_record(*statement);
  if (!record) return std::unexpected(record.error());
  return std::optional<ImageRecord>(std::move(*record));
}

std::expected<std::vector<ImageRecord>, DbError> list_images(Connection& connection) {
  auto statement = connection.prepare(kListImages);
  if (!statement) return std::unexpected(statement.error());
  std::vector<ImageRecord> records;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // When the rows run out, the records read so far are returned, so an empty table gives an
    // empty vector.
    if (!*row) return records;
    auto record = read_record(*statement);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
}

std::expected<void, DbError> upsert_image(Connection& connection, const ImageRecord& record) {
  return connection.execute(
      kUpsertImage, {std::string_view(record.id), std::string_view(record.file_path),
                     std::string_view(record.source), optional_value(record.width),
                     optional_value(record.height), std::string_view(record.mime_type), record.created_at});
}

std::expected<std::optional<std::string>, DbError> select_image_file_path(Connection& connection,
                                                                          const std::string& id) {
  auto statement = connection.prepare("SELECT file_path FROM images WHERE id = ?1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind({std::string_view(id)}); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  auto path = statement->column_text(0);
  if (!path) return std::unexpected(path.error());
  return std::optional<std::string>(std::move(*path));
}

// Only the existence of a row matters: no column is read. LIMIT 1 stops at the first match, so the
// step's flag is the answer.
std::expected<bool, DbError> any_image_names_file(Connection& connection, const std::string& file_path) {
  auto statement = connection.prepare("SELECT 1 FROM images WHERE file_path = ?1 LIMIT 1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind({std::string_view(file_path)}); !bound)
    return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  return *row;
}

// There is no ORDER BY, so the ids come in whatever order SQLite yields.
std::expected<std::vector<std::string>, DbError> select_image_ids(Connection& connection) {
  auto statement = connection.prepare("SELECT id FROM images");
  if (!statement) return std::unexpected(statement.error());
  std::vector<std::string> ids;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return ids;
    auto id = statement->column_text(0);
    if (!id) return std::unexpected(id.error());
    ids.push_back(std::move(*id));
  }
}

std::expected<ListPage<ImageTime>, DbError> list_image_times(Connection& connection,
                                                             const std::optional<ListPosition>& after,
                                                             std::int64_t limit) {
  // The lambda reads column 0 as the id and column 1 as created_at, matching the order of the
  // column list passed here.
  return read_list_page<ImageTime>(connection, "id, created_at", "images", after, limit,
                                   [](const Statement& row) -> std::expected<ImageTime, DbError> {
                                     auto id = row.column_text(0);
                                     if (!id) return std::unexpected(id.error());
                                     auto created_at = row.column_int64(1);
                                     if (!created_at) return std::unexpected(created_at.error());
                                     return ImageTime{std::move(*id), *created_at};
                                   });
}

std::expected<void, DbError> delete_image_row(Connection& connection, const std::string& id) {
  return connection.execute("DELETE FROM images WHERE id = ?1", {std::string_view(id)});
}

// Only rows go. No image file is touched here.
std::expected<void, DbError> delete_all_image_rows(Connection& connection) {
  return connection.execute("DELETE FROM images");
}

}  // namespace vardelle
