// Temporary stand-ins until the backend supervisor lands.
#include <nlohmann/json.hpp>

#include "backend/backend_service.hpp"

namespace vardelle {

struct BackendState {};

// Writes the single member baseUrl as a compact JSON object, keeping insertion order.
std::string serialize_backend_service_info(const BackendServiceInfo& info) {
  return nlohmann::ordered_json{{"baseUrl", info.base_url}}.dump();
}
void warm_up_backend(fw::ShellHandle) {}
// Always fails with this message; callers never receive a BackendServiceInfo from it.
std::expected<BackendServiceInfo, std::string> ensure_backend_service(const fw::ShellHandle&) {
  return std::unexpected("backend supervisor not built yet");
}
void stop_backend(const fw::ShellHandle&) {}

}  // namespace vardelle
