// Managed shared state, one value per type, held for the life of the process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace fw {

class StateRegistry {
 public:
  // Registers the value for its type; false when that type already holds one.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return put(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }

  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get(std::type_index(typeid(T))));
  }

  bool put(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> get(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace fw
