/*
 * Builds BackendError values and maps each kind to the fixed text given to the log and the page;
 * only StartFailed appends the operating system's error text after its lead-in.
 */
#include "backend/backend_error.hpp"

namespace vardelle {

BackendError BackendError::start_failed(int os_code) {
  return {BackendErrorKind::StartFailed, os_error_text(os_code)};
}

BackendError BackendError::start_failed(std::string os_error_text) {
  return {BackendErrorKind::StartFailed, std::move(os_error_text)};
}

std::string display_backend_error(const BackendError& error) {
  switch (error.kind) {
    case BackendErrorKind::StartFailed:
      return "后端服务启动失败：" + error.os_error;
    case BackendErrorKind::ResourcesMissing:
      return "后端服务资源不存在，请重新构建安装包";
    case BackendErrorKind::StartTimeout:
      return "后端服务启动超时";
    case BackendErrorKind::StateUnavailable:
      return "后端服务状态不可用";
  }
  // Reached only for a kind value outside the listed enumerators; it answers the same text as
  // StateUnavailable.
  return "后端服务状态不可用";
}

}  // namespace vardelle
