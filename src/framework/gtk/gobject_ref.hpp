// Owned GLib references, released once, when the owner goes: GObjectRef for
// GObjects, GOwned for the boxed values and strings that GLib, GTK and WebKit
// free with a function of their own. Internal to the framework (the GLib
// implementation).
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace fw {

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a *_new result, a transfer-full return).
  explicit GObjectRef(T* adopted) : object_(adopted) {}
  // Adds a reference of its own to an object someone else owns.
  static GObjectRef borrow(T* object) {
    return GObjectRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(object_);
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

template <auto Free>
struct GFree {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};

// For example GOwned<GBytes, g_bytes_unref>, GOwned<char, g_free>.
template <class T, auto Free>
using GOwned = std::unique_ptr<T, GFree<Free>>;

using GErrorOwned = GOwned<GError, g_error_free>;
using GBytesOwned = GOwned<GBytes, g_bytes_unref>;
using GCharsOwned = GOwned<char, g_free>;

}  // namespace fw
