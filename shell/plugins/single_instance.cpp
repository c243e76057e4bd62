// The single-instance plugin. The first process holds an exclusive lock on a
// file in the runtime folder and listens on a Unix socket beside it; a later
// start finds the lock taken, sends its arguments and working folder over the
// socket and ends with exit code 0. The lock, not the socket file, says
// whether a process runs, so a socket left by a crashed run is simply replaced
// by the next start; an orderly end removes the socket (the lock file stays:
// removing it could let two processes hold a lock each).

#include "shell/plugins/single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "plugin_support.hpp"

namespace shell::single_instance {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// A file-name-safe form of the application identifier.
std::string file_stem(const std::string& identifier) {
  std::string stem;
  for (char c : identifier) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_';
    stem.push_back(plain ? c : '_');
  }
  return stem.empty() ? std::string("app") : stem;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string current_dir() {
  gchar* dir = g_get_current_dir();
  std::string text = dir ? dir : "";
  g_free(dir);
  return text;
}

bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.data(), p.size());
  return true;
}

// Hands this start's arguments to the running process. Tries for a few
// seconds: the running process may hold the lock but not listen yet.
void notify_running(const std::filesystem::path& socket_path) {
  sockaddr_un addr;
  if (!fill_address(addr, socket_path)) return;
  Json message = {{"args", own_arguments()}, {"cwd", current_dir()}};
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      timeval timeout{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::size_t sent = 0;
      while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      char ack;
      while (recv(fd, &ack, 1, 0) > 0) {
      }
      close(fd);
      return;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

struct Listener {
  App* app;
  Callback callback;
};

gboolean on_connection(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                       gpointer data) {
  auto* listener = static_cast<Listener*>(data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  g_socket_set_timeout(socket, 5);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  std::string text;
  char buffer[4096];
  for (;;) {
    gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxMessage) return TRUE;
  }
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return TRUE;
  std::vector<std::string> args;
  if (auto it = message.find("args"); it != message.end() && it->is_array()) {
    for (const auto& a : *it) {
      if (a.is_string()) args.push_back(a.get<std::string>());
    }
  }
  std::string cwd;
  if (auto it = message.find("cwd"); it != message.end() && it->is_string()) {
    cwd = it->get<std::string>();
  }
  App* app = listener->app;
  Callback callback = listener->callback;
  run_on_main([app, callback, args = std::move(args), cwd = std::move(cwd)] {
    if (callback) callback(*app, args, cwd);
  });
  return TRUE;
}

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(Callback callback) : callback_(std::move(callback)) {}

  ~SingleInstancePlugin() override {
    if (service_) {
      g_socket_service_stop(service_.get());
      g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
      service_ = {};
      std::error_code ec;
      std::filesystem::remove(socket_path_, ec);
    }
    if (lock_fd_ >= 0) close(lock_fd_);
  }

  std::string name() const override { return "single-instance"; }

  Result<void> setup(App& app) override {
    auto dir = app.path().runtime_dir();
    if (!dir) return dir.error();
    std::string stem = file_stem(app.config().identifier);
    std::filesystem::path lock_path = *dir / (stem + ".lock");
    socket_path_ = *dir / (stem + ".sock");

    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) {
      return make_error("cannot open `" + lock_path.string() + "`: " + std::strerror(errno));
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        return make_error("cannot lock `" + lock_path.string() + "`: " + std::strerror(errno));
      }
      notify_running(socket_path_);
      app.exit_now(0);
    }
    return listen(app);
  }

 private:
  Result<void> listen(App& app) {
    sockaddr_un addr;
    if (!fill_address(addr, socket_path_)) {
      return make_error("socket path too long: `" + socket_path_.string() + "`");
    }
    // Whatever socket file is there belongs to a process that no longer holds the lock.
    unlink(socket_path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return make_error(std::string("cannot create socket: ") + std::strerror(errno));
    // Only this user may connect: the mode is set before the socket listens.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
      std::string message = "cannot listen on `" + socket_path_.string() + "`: " +
                            std::strerror(errno);
      close(fd);
      return make_error(std::move(message));
    }
    GError* error = nullptr;
    auto socket = GRef<GSocket>::adopt(g_socket_new_from_fd(fd, &error));
    if (!socket) {
      close(fd);
      std::string message = std::string("cannot listen: ") + error->message;
      g_error_free(error);
      return make_error(std::move(message));
    }
    service_ = GRef<GSocketService>::adopt(g_threaded_socket_service_new(2));
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(service_.get()), socket.get(), nullptr,
                                      &error)) {
      std::string message = std::string("cannot listen: ") + error->message;
      g_error_free(error);
      service_ = {};
      return make_error(std::move(message));
    }
    g_signal_connect_data(
        service_.get(), "run", G_CALLBACK(on_connection), new Listener{&app, callback_},
        [](gpointer data, GClosure*) { delete static_cast<Listener*>(data); }, GConnectFlags(0));
    g_socket_service_start(service_.get());
    // Removed on the way out while the lock is still held, so that it never
    // takes away the socket of a process started after this one.
    app.add_runtime_file(socket_path_);
    return {};
  }

  Callback callback_;
  int lock_fd_ = -1;
  std::filesystem::path socket_path_;
  GRef<GSocketService> service_;
};

}  // namespace

std::unique_ptr<Plugin> plugin_new(Callback on_second_launch) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_launch));
}

}  // namespace shell::single_instance
