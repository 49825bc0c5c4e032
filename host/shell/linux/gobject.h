#pragma once
// Small owners for GLib objects and signal handlers, and the one way work hops to the
// main thread. Nothing here may let an exception cross into C.
#include <glib-object.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace kavro::gtk {

// Owns one reference to a GObject.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes ownership of a reference the caller already holds (a "transfer full" result).
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own (a "transfer none" result).
  static Ref share(T* p) {
    Ref r;
    r.p_ = p ? static_cast<T*>(g_object_ref(p)) : nullptr;
    return r;
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }

 private:
  T* p_ = nullptr;
};

// Owns a g_malloc'ed string.
class CString {
 public:
  explicit CString(char* s = nullptr) : s_(s) {}
  CString(CString&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  ~CString() { g_free(s_); }
  const char* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  char* s_;
};

// Runs `f` so that a C caller never sees an exception; reports it on stderr instead.
template <class F>
auto guarded(const char* where, F&& f) noexcept -> decltype(f()) {
  using R = decltype(f());
  try {
    return f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavro: %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "kavro: %s failed\n", where);
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

template <class Sig>
struct Trampoline;

template <class R, class... A>
struct Trampoline<R(A...)> {
  template <class F>
  static R call(A... a, gpointer data) {
    return guarded("signal handler", [&]() -> R { return (*static_cast<F*>(data))(a...); });
  }
};

// A connected signal handler, disconnected when this goes away (so nothing fires
// during teardown). The callable is freed through the destroy-notify.
class Signal {
 public:
  Signal() = default;
  template <class Sig, class F>
  static Signal connect(gpointer instance, const char* name, F f) {
    auto* held = new F(std::move(f));
    Signal s;
    s.instance_ = G_OBJECT(instance);
    s.id_ = g_signal_connect_data(
        instance, name, reinterpret_cast<GCallback>(&Trampoline<Sig>::template call<F>), held,
        [](gpointer d, GClosure*) { delete static_cast<F*>(d); }, GConnectFlags{});
    // Forget the instance if it dies first, so the destructor does not touch it.
    g_object_add_weak_pointer(s.instance_, reinterpret_cast<gpointer*>(&s.instance_));
    return s;
  }
  Signal(Signal&& o) noexcept { take(o); }
  Signal& operator=(Signal&& o) noexcept {
    if (this != &o) {
      disconnect();
      take(o);
    }
    return *this;
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() { disconnect(); }

  void disconnect() {
    if (!instance_) return;
    g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    if (g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
  }

 private:
  void take(Signal& o) {
    instance_ = o.instance_;
    id_ = o.id_;
    if (instance_) {
      // The weak pointer points into `o`; move it here.
      g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&o.instance_));
      g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }
    o.instance_ = nullptr;
  }

  GObject* instance_ = nullptr;
  gulong id_ = 0;
};

// A task a GLib source runs once, held on the heap until the source lets go of it.
namespace once_task {
inline constexpr char kMainThread[] = "main-thread task";
inline constexpr char kTimer[] = "timer";
inline gpointer hold(std::function<void()> f) { return new std::function<void()>(std::move(f)); }
inline void release(gpointer d) { delete static_cast<std::function<void()>*>(d); }
template <const char* What>
gboolean run(gpointer d) {
  guarded(What, [d] { (*static_cast<std::function<void()>*>(d))(); });
  return G_SOURCE_REMOVE;
}
}  // namespace once_task

// Queues `f` on the main loop (runs at once when called on the main thread). Safe from any thread.
inline void on_main_thread(std::function<void()> f) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, once_task::run<once_task::kMainThread>,
                             once_task::hold(std::move(f)), once_task::release);
}

// Runs `f` once on the main loop after `ms` milliseconds. Main thread only.
inline void after(guint ms, std::function<void()> f) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, once_task::run<once_task::kTimer>, once_task::hold(std::move(f)),
                     once_task::release);
}

}  // namespace kavro::gtk
