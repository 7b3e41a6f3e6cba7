/*
 * Builds the page statement text. With a position, ?1 and ?2 are its created_at and id and ?3 the
 * limit; without one, ?1 alone is the limit.
 */
#include "database/list_pages.hpp"

namespace vardelle {

std::string list_page_query(std::string_view columns, std::string_view table, bool after) {
  std::string query = "SELECT ";
  query += columns;
  query += ", created_at, id FROM ";
  query += table;
  if (after) {
    query +=
        " WHERE created_at < ?1 OR (created_at = ?1 AND id < ?2) ORDER BY created_at DESC, id DESC LIMIT ?3";
  } else {
    query += " ORDER BY created_at DESC, id DESC LIMIT ?1";
  }
  return query;
}

}  // namespace vardelle
