/*
 * Builds the display text by prefixing the message with its kind's name; a kind value outside the
 * four named ones yields the bare text.
 */
#include "database/db_error.hpp"

namespace vardelle {

std::string display_db_error(const DbError& error) {
  switch (error.kind) {
    case DbError::Kind::Database:
      return "database error: " + error.text;
    case DbError::Kind::Io:
      return "io error: " + error.text;
    case DbError::Kind::Json:
      return "json error: " + error.text;
    case DbError::Kind::PathUnavailable:
      return "path unavailable: " + error.text;
  }
  return error.text;
}

}  // namespace vardelle
