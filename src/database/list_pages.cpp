#include "database/list_pages.hpp"

namespace vardelle {

std::string list_page_query(std::string_view select, bool after) {
  // "SELECT a, b FROM t" becomes "SELECT a, b, created_at, id FROM t ...".
  const auto from = select.find(" FROM ");
  std::string query(select.substr(0, from));
  query += ", created_at, id";
  query += select.substr(from);
  if (after) {
    query +=
        " WHERE created_at < ?1 OR (created_at = ?1 AND id < ?2) ORDER BY created_at DESC, id DESC LIMIT ?3";
  } else {
    query += " ORDER BY created_at DESC, id DESC LIMIT ?1";
  }
  return query;
}

}  // namespace vardelle
