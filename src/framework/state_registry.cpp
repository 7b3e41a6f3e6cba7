/*
 * Keeps one type-erased shared pointer per type in a mutex-guarded map. put keeps the first value
 * registered for a type, and get answers null for an unregistered type.
 */
#include "framework/state_registry.hpp"

namespace fw {

bool StateRegistry::put(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  return values_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::get(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace fw
