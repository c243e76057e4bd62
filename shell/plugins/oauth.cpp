// The oauth plugin: a listener on the loopback address that receives the
// redirect of a sign-in flow and hands its full address to the page that
// started it, as the window event "oauth://url".
//
// Threads: a listener takes in connections on the main loop and answers each
// on a worker, which never holds a window or the application: the address
// goes to the page by its window's label, through the main loop, and only
// while the plugin (and with it the application) is there. (The socket
// service with threads of its own restarts its accept loop on those threads
// when they were all busy, racing the main loop's: a crash.)

#include "shell/plugins/oauth.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "plugin_support.hpp"
#include "shell/app.hpp"
#include "shell/call_args.hpp"
#include "shell/runtime.hpp"

namespace shell::oauth {
namespace {

constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr const char* kDefaultResponse =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
    "<body><p>You may close this page and return to the application.</p></body></html>";

// The application as the listeners reach it: on the main loop only. The
// plugin holds the one strong reference, so a listener's post that comes
// after the plugin (and the application) has gone finds nothing.
struct AppLink {
  App* app = nullptr;
};

struct Listener {
  std::uint16_t port = 0;
  std::string response;
  std::string label;  // of the window whose page started the listener
  std::weak_ptr<const AppLink> app;
};

// Worker: hands `url` to the listener's page as the window event.
void deliver(const Listener& listener, const std::string& url) {
  std::string script = plugin_support::dispatch_event_script("oauth://url", url);
  (void)run_on_main([app = listener.app, label = listener.label, script = std::move(script)]() mutable {
    if (auto link = app.lock(); link && link->app) (void)link->app->eval_script(label, std::move(script));
  });
}

// The request target of an HTTP request head ("GET /cb?code=1 HTTP/1.1"),
// or nothing when the head is not such a request.
std::optional<std::string> request_target(const std::string& head) {
  std::size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  std::size_t a = line.find(' ');
  if (a == std::string::npos) return std::nullopt;
  std::size_t b = line.find(' ', a + 1);
  if (b == std::string::npos) return std::nullopt;
  std::string target = line.substr(a + 1, b - a - 1);
  if (target.empty() || target[0] != '/') return std::nullopt;
  return target;
}

// Worker: answers one browser's request and hands its address to the page.
void answer(const Listener& listener, GSocketConnection* connection) {
  g_socket_set_timeout(g_socket_connection_get_socket(connection), 10);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  auto target = request_target(head);
  std::string body = target ? listener.response : std::string("Bad request");
  std::string reply = std::string(target ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  if (!target || *target == "/favicon.ico") return;
  deliver(listener, "http://localhost:" + std::to_string(listener.port) + *target);
}

// Main thread: the service takes in connections on the main loop only, and
// each is answered on a worker of its own, so no thread but the main one
// ever touches the service's accept loop.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  std::shared_ptr<Listener> listener = *static_cast<std::shared_ptr<Listener>*>(data);
  spawn([listener, held = GRef<GSocketConnection>::share(connection)] { answer(*listener, held.get()); });
  return TRUE;
}

class OauthPlugin : public Plugin {
 public:
  ~OauthPlugin() override {
    std::lock_guard lock(mutex_);
    for (auto& [port, service] : services_) stop(service.get());
  }

  std::string name() const override { return "oauth"; }

  Result<void> setup(App& app) override {
    link_->app = &app;
    return {};
  }

  bool on_command(App&, std::string_view command, Invoke& call) override {
    CallArgs args(call);
    if (command == "start") {
      auto listening = read_start(args);
      if (!listening) {
        call.resolver.reject(listening.error().message);
        return true;
      }
      // The listener's accept loop belongs to the main loop's context.
      auto resolver = plugin_support::take_resolver(call);
      std::string label = call.origin.window_label;
      invoke_on_main([this, listening = std::move(*listening), label, resolver] {
        start(listening, label, *resolver);
      });
      return true;
    }
    if (command == "cancel") {
      auto port = args.required<std::uint16_t>("port");
      if (!port) {
        call.resolver.reject(port.error().message);
        return true;
      }
      std::lock_guard lock(mutex_);
      auto it = services_.find(*port);
      if (it == services_.end()) {
        call.resolver.reject("no sign-in listener on port " + std::to_string(*port));
        return true;
      }
      stop(it->second.get());
      services_.erase(it);
      call.resolver.resolve(nullptr);
      return true;
    }
    return false;
  }

 private:
  // What `start` asks for: the ports to try in turn (none: any free port),
  // and the page the browser is shown.
  struct Listening {
    std::vector<std::uint16_t> ports;
    std::string response = kDefaultResponse;
  };

  static Result<Listening> read_start(const CallArgs& args) {
    Listening listening;
    auto config = args.optional<CallArgs>("config");
    if (!config) return config.error();
    if (!*config) return listening;
    auto ports = (*config)->optional<std::vector<std::uint16_t>>("ports");
    if (!ports) return ports.error();
    if (*ports) listening.ports = std::move(**ports);
    auto response = (*config)->optional<std::string>("response");
    if (!response) return response.error();
    if (*response) listening.response = std::move(**response);
    return listening;
  }

  static void stop(GSocketService* service) {
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
  }

  void start(const Listening& listening, const std::string& label, InvokeResolver& resolver) {
    auto listener = std::make_shared<Listener>();
    listener->response = listening.response;
    listener->label = label;
    listener->app = link_;
    std::vector<std::uint16_t> ports = listening.ports;
    if (ports.empty()) ports.push_back(0);  // any free port

    auto service = GRef<GSocketService>::adopt(g_socket_service_new());
    std::string last_error = "no port to listen on";
    for (std::uint16_t port : ports) {
      auto loopback = GRef<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
      auto address = GRef<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), port));
      GSocketAddress* effective = nullptr;
      g_autoptr(GError) error = nullptr;
      if (g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                        G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                        &effective, &error)) {
        auto bound = GRef<GSocketAddress>::adopt(effective);
        listener->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
        break;
      }
      last_error = error->message;
    }
    if (listener->port == 0) {
      resolver.reject("cannot start the sign-in listener: " + last_error);
      return;
    }
    g_signal_connect_data(
        service.get(), "incoming", G_CALLBACK(on_incoming), new std::shared_ptr<Listener>(listener),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Listener>*>(data); },
        GConnectFlags(0));
    g_socket_service_start(service.get());
    {
      std::lock_guard lock(mutex_);
      auto& slot = services_[listener->port];
      if (slot) stop(slot.get());
      slot = std::move(service);
    }
    resolver.resolve(listener->port);
  }

  std::shared_ptr<AppLink> link_ = std::make_shared<AppLink>();
  std::mutex mutex_;
  std::map<std::uint16_t, GRef<GSocketService>> services_;
};

}  // namespace

std::unique_ptr<Plugin> plugin_new() { return std::make_unique<OauthPlugin>(); }

}  // namespace shell::oauth
