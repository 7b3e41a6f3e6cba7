// Reading and writing image rows on a connection the caller opened.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "database/db_error.hpp"
#include "database/list_pages.hpp"
#include "database/sqlite.hpp"
#include "images/image_record.hpp"

namespace vardelle {

std::expected<std::optional<ImageRecord>, DbError> select_image(Connection& connection,
                                                                const std::string& id);
// Every row, newest created_at first.
std::expected<std::vector<ImageRecord>, DbError> list_images(Connection& connection);
// Inserts the record's row, or points the existing row of its id at the new
// file (width and height only when given; created_at keeps its first value).
std::expected<void, DbError> upsert_image(Connection& connection, const ImageRecord& record);
// The file path the row of this id names, or nothing when there is no row.
std::expected<std::optional<std::string>, DbError> select_image_file_path(Connection& connection,
                                                                          const std::string& id);
// Whether any row names this file path.
std::expected<bool, DbError> any_image_names_file(Connection& connection, const std::string& file_path);
std::expected<std::vector<std::string>, DbError> select_image_ids(Connection& connection);
// A page of the rows' ids and creation times, newest first (list_pages.hpp).
std::expected<ListPage<ImageTime>, DbError> list_image_times(Connection& connection,
                                                             const std::optional<ListPosition>& after,
                                                             std::int64_t limit);
std::expected<void, DbError> delete_image_row(Connection& connection, const std::string& id);
std::expected<void, DbError> delete_all_image_rows(Connection& connection);

}  // namespace vardelle
