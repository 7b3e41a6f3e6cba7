// Reading a table's rows a page at a time, newest first: created_at
// descending and, among equal times, id descending (byte order). A page ends
// at a position (its last row's created_at and id), which names one place in
// that order for good: rows written or deleted elsewhere never shift the next
// page, so the pages of a whole list neither repeat nor skip a row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db_error.hpp"
#include "database/sqlite.hpp"

namespace vardelle {

struct ListPosition {
  std::int64_t created_at = 0;
  std::string id;
  bool operator==(const ListPosition&) const = default;
};

template <class Row>
struct ListPage {
  std::vector<Row> rows;
  std::optional<ListPosition> next;  // nothing when the list ends with this page
};

// The statement text of a page of the table: the columns the reader takes
// ("a, b"), then created_at and id.
std::string list_page_query(std::string_view columns, std::string_view table, bool after);

// At most `limit` (at least 1) rows of the table that come after `after`, from
// the list's start without one. `read` turns the current row's `columns` into
// a Row (std::expected<Row, DbError>).
template <class Row, class Read>
std::expected<ListPage<Row>, DbError> read_list_page(Connection& db, std::string_view columns,
                                                     std::string_view table,
                                                     const std::optional<ListPosition>& after,
                                                     std::int64_t limit, Read read) {
  limit = std::max<std::int64_t>(limit, 1);
  auto statement = db.prepare(list_page_query(columns, table, after.has_value()));
  if (!statement) return std::unexpected(statement.error());
  // One row beyond the page tells whether another page follows.
  const std::int64_t wanted = limit < std::numeric_limits<std::int64_t>::max() ? limit + 1 : limit;
  auto bound = after ? statement->bind({after->created_at, std::string_view(after->id), wanted})
                     : statement->bind({wanted});
  if (!bound) return std::unexpected(bound.error());
  // The position's two columns follow the reader's.
  const int position = statement->column_count() - 2;
  ListPage<Row> page;
  ListPosition last;
  for (;;) {
    auto step = statement->step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    if (static_cast<std::int64_t>(page.rows.size()) == limit) {
      page.next = std::move(last);
      break;
    }
    auto row = read(*statement);
    if (!row) return std::unexpected(row.error());
    auto created_at = statement->column_int64(position);
    if (!created_at) return std::unexpected(created_at.error());
    auto id = statement->column_text(position + 1);
    if (!id) return std::unexpected(id.error());
    page.rows.push_back(std::move(*row));
    last = ListPosition{*created_at, std::move(*id)};
  }
  return page;
}

}  // namespace vardelle
