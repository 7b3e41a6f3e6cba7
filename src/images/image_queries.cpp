// The image commands that read, list and delete rows (and the files and
// previews of the images they name).
#include "database/open_database.hpp"

#include "images/image_commands.hpp"
#include "images/image_files.hpp"
#include "images/image_previews.hpp"
#include "images/image_rows.hpp"

namespace vardelle {
namespace {

// A failed statement of the image rows themselves: always told as a database error.
std::unexpected<ImageError> database_failure(DbError error) {
  // Whatever kind the DbError had, it is rewritten as Kind::Database. Its text and sqlite code are
  // kept.
  return db_failure(DbError{DbError::Kind::Database, std::move(error.text), error.sqlite_code});
}

}  // namespace

// A missing row is a success that holds nullopt.
std::expected<std::optional<ImageRecord>, ImageError> get_image(const fw::ShellHandle& handle,
                                                                const std::string& id) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  auto record = select_image(*connection, id);
  if (!record) return db_failure(std::move(record.error()));
  return std::move(*record);
}

std::expected<std::vector<ImageRecord>, ImageError> get_all_images(const fw::ShellHandle& handle) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  auto records = list_images(*connection);
  if (!records) return db_failure(std::move(records.error()));
  return std::move(*records);
}

std::expected<std::vector<std::string>, ImageError> get_all_image_ids(const fw::ShellHandle& handle) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  auto ids = select_image_ids(*connection);
  // A failed select is reported through database_failure, so it always reads as a database error.
  // A failure to open keeps its own kind through db_failure.
  if (!ids) return database_failure(std::move(ids.error()));
  return std::move(*ids);
}

std::expected<ListPage<ImageTime>, ImageError> get_image_page(const fw::ShellHandle& handle,
                                                              const std::optional<ListPosition>& after,
                                                              std::int64_t limit) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  auto page = list_image_times(*connection, after, limit);
  if (!page) return db_failure(std::move(page.error()));
  return std::move(*page);
}

// The file goes first, then the previews, then the row. Removing previews after the file lets a
// preview being made at the same time find the file gone and remove itself. An id with no row
// still has its previews removed and its row delete run.
std::expected<void, ImageError> delete_image(const fw::ShellHandle& handle, const std::string& id) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  auto record = select_image(*connection, id);
  if (!record) return db_failure(std::move(record.error()));
  if (*record) remove_image_file_quietly((*record)->file_path);
  remove_image_previews(handle, id);
  if (auto deleted = delete_image_row(*connection, id); !deleted)
    return database_failure(std::move(deleted.error()));
  return {};
}

std::expected<void, ImageError> delete_images(const fw::ShellHandle& handle,
                                              std::span<const std::string> ids) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  // All row deletes run inside one transaction. Files and previews are touched only after the
  // commit succeeds, so an error inside the loop removes no file.
  auto transaction = Transaction::begin(*connection);
  if (!transaction) return database_failure(std::move(transaction.error()));
  std::vector<std::string> files;
  std::vector<std::string> deleted_ids;
  for (const std::string& id : ids) {
    auto file = select_image_file_path(*connection, id);
    if (!file) return db_failure(std::move(file.error()));
    // Ids for which no path comes back are skipped, so unknown ids do not fail the batch. A
    // repeated id finds its row already deleted by the earlier pass.
    if (!*file) continue;
    if (auto deleted = delete_image_row(*connection, id); !deleted)
      return database_failure(std::move(deleted.error()));
    files.push_back(std::move(**file));
    deleted_ids.push_back(id);
  }
  if (auto committed = transaction->commit(); !committed)
    return database_failure(std::move(committed.error()));
  // Only the files and ids of rows actually deleted are collected, so nothing else is removed
  // here.
  for (const std::string& file : files) remove_image_file_quietly(file);
  // The previews go with their pictures, as they do for one deleted image.
  for (const std::string& id : deleted_ids) remove_image_previews(handle, id);
  return {};
}

// Every file and the whole preview folder go before the rows are deleted, the same file-before-row
// order that delete_image follows.
std::expected<void, ImageError> clear_images(const fw::ShellHandle& handle) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  auto records = list_images(*connection);
  if (!records) return db_failure(std::move(records.error()));
  for (const auto& record : *records) remove_image_file_quietly(record.file_path);
  remove_all_previews(handle);
  if (auto deleted = delete_all_image_rows(*connection); !deleted)
    return database_failure(std::move(deleted.error()));
  return {};
}

}  // namespace vardelle
