/*
 * Delegates to the framework's run key maker, named by the overriding variable.
 */
#include "backend/backend_token.hpp"

#include "framework/run_key.hpp"

namespace vardelle {

std::string make_backend_token() { return fw::make_run_key("VARDELLE_BACKEND_TOKEN"); }

}  // namespace vardelle
