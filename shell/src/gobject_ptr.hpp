#pragma once
// Owners of GLib's counted objects: one holder, one unref. GRef holds a
// reference of a GObject, or of any other counted type whose ref and unref
// RefCounting names; Source holds an attached main-context source.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace shell {

// How a GRef<T> takes and lets go of a reference of a T: GObjects by
// default. Another counted type specialises it beside its own header's
// include (WebKit's script message reply does so in ipc_internal.hpp).
template <class T>
struct RefCounting {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};

template <>
struct RefCounting<GBytes> {
  static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
  static void unref(GBytes* p) { g_bytes_unref(p); }
};

template <>
struct RefCounting<GMainContext> {
  static GMainContext* ref(GMainContext* p) { return g_main_context_ref(p); }
  static void unref(GMainContext* p) { g_main_context_unref(p); }
};

template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static GRef adopt(T* p) { GRef r; r.p_ = p; return r; }
  // Adds a reference of its own (a "transfer none" result).
  static GRef share(T* p) { GRef r; r.p_ = p ? RefCounting<T>::ref(p) : nullptr; return r; }
  GRef(const GRef& o) : p_(o.p_ ? RefCounting<T>::ref(o.p_) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~GRef() { if (p_) RefCounting<T>::unref(p_); }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives the reference up, unreleased: letting it go is the caller's.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// A main-context source, destroyed (taken off its context, if attached)
// and let go with its holder.
struct SourceEnd {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using Source = std::unique_ptr<GSource, SourceEnd>;

}  // namespace shell
