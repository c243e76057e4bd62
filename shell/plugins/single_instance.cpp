// The single-instance plugin. The first process holds an exclusive lock on a
// file in the runtime folder and listens on a Unix socket beside it; a later
// start finds the lock taken, sends its arguments and working folder over the
// socket and ends with exit code 0. The lock, not the socket file, says
// whether a process runs, so a socket left by a crashed run is simply replaced
// by the next start; an orderly end removes the socket (the lock file stays:
// removing it could let two processes hold a lock each).
//
// A socket address holds little more than a hundred bytes, less than the path
// of a runtime folder may take. Both sides therefore name the socket through
// the folder held open as a descriptor ("/proc/self/fd/<n>/<name>"), which is
// short whatever the folder's path.
//
// The running process reads its peers on the main context without blocking:
// each has a few seconds and a bounded size for its message and is dropped
// after, so that no peer, however slow, idle or talkative, holds anything of
// the program for long. Peers of another user are dropped at once.
//
// It reads a bounded number of peers at once, so that peers never take the
// descriptors the rest of the program needs: an eighth of the process's
// limit of open files, 32 at most, read anew for every peer so that a limit
// changed while the program runs is followed. At that bound a waiting peer
// takes the place of the longest-connected one that has sent nothing yet (a
// second start writes its whole message as soon as it is connected, so only
// a peer that means nothing is ever put out); when every place holds a
// talking peer, taking in waits until one of them ends. When taking a peer in
// fails (no descriptor left, mostly), it waits as well, until a peer ends or
// a second has passed: a peer's end frees one of its own descriptors, the
// second notices those freed elsewhere in the program, and retrying at once
// would only fail again at once. Such a pause is reported once, however many
// attempts fail before a peer is taken in again.

#include "shell/plugins/single_instance.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "file_stem.hpp"
#include "gobject_ptr.hpp"
#include "shell/fd.hpp"
#include "shell/json.hpp"
#include "shell/os_error.hpp"

namespace shell::single_instance {
namespace {

constexpr gsize kMaxMessage = 1 << 20;
constexpr gsize kReadSize = 4096;
// How long a peer has for its whole message, and a second start for its connection.
constexpr guint kPeerSeconds = 5;
// The most peers read at once, whatever the limit of open files.
constexpr std::size_t kMaxPeers = 32;
// The share of the limit of open files that peers may take, as a divisor.
constexpr rlim_t kPeerShare = 8;
// How long taking in peers pauses after it failed, unless a peer ends first.
constexpr guint kStallSeconds = 1;


// The most peers read at once under the process's present limit of open
// files; one at the least, so that a second start can always hand over.
std::size_t max_peers() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxPeers;
  return static_cast<std::size_t>(std::clamp<rlim_t>(limit.rlim_cur / kPeerShare, 1, kMaxPeers));
}

std::vector<std::string> own_arguments() {
  g_autofree gchar* all = nullptr;
  gsize length = 0;
  std::vector<std::string> args;
  if (!g_file_get_contents("/proc/self/cmdline", &all, &length, nullptr)) return args;
  std::string_view rest(all, length);
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return args;
}

std::string current_dir() {
  g_autofree gchar* dir = g_get_current_dir();
  return dir ? dir : "";
}

// The runtime folder held open, for a short socket address of a file in it.
class Folder {
 public:
  explicit Folder(const std::filesystem::path& dir)
      : fd_(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

  // The address of `name` in the folder; null when the folder cannot be
  // opened or the name is too long for an address.
  GSocketAddress* address_of(const std::string& name) const {
    if (!fd_) return nullptr;
    std::string path = "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return nullptr;
    return g_unix_socket_address_new(path.c_str());
  }

 private:
  Fd fd_;
};

// Hands this start's arguments to the running process. Tries for a few
// seconds: the running process may hold the lock but not listen yet. Done
// when the running process has closed the connection after the message.
Result<void> notify_running(const std::filesystem::path& dir, const std::string& socket_name) {
  Folder folder(dir);
  g_autoptr(GSocketAddress) address = folder.address_of(socket_name);
  if (!address) return make_error("cannot name the socket in `" + dir.string() + "`");
  Json message = {{"args", own_arguments()}, {"cwd", current_dir()}};
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  g_autoptr(GSocketClient) client = g_socket_client_new();
  g_socket_client_set_timeout(client, kPeerSeconds);
  g_autoptr(GError) error = nullptr;
  for (int attempt = 0; attempt < 50; ++attempt) {
    g_clear_error(&error);
    g_autoptr(GSocketConnection) connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
    if (!connection) {
      g_usleep(100 * G_TIME_SPAN_MILLISECOND);
      continue;
    }
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    if (g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, &error) &&
        g_socket_shutdown(g_socket_connection_get_socket(connection), FALSE, TRUE, &error)) {
      GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
      // The running process closes the connection once it has the message.
      char byte;
      while (g_input_stream_read(in, &byte, 1, nullptr, &error) > 0) {
      }
    }
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    if (error) return make_error(error->message);
    return {};
  }
  return make_error(error->message);
}

class SingleInstancePlugin;

// A peer of the running process, read on the main context. It lives as long
// as a read of it is under way; its deadline cancels that read.
struct Peer {
  SingleInstancePlugin* owner;  // null once the plugin is gone or has put it out
  GRef<GSocketConnection> connection;
  GRef<GCancellable> cancellable;
  std::string text;
  guint deadline = 0;
};

void read_more(Peer* peer);

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(Callback callback) : callback_(std::move(callback)) {}

  ~SingleInstancePlugin() override {
    for (Peer* peer : peers_) {
      peer->owner = nullptr;
      g_cancellable_cancel(peer->cancellable.get());
    }
    accepting_.reset();
    retry_.reset();
    if (listener_) {
      g_socket_close(listener_.get(), nullptr);
      listener_ = {};
      std::error_code ec;
      std::filesystem::remove(socket_path_, ec);
    }
    // The lock goes last, once the socket is gone.
    lock_.reset();
  }

  std::string name() const override { return "single-instance"; }

  Result<void> setup(App& app) override {
    auto dir = app.path().runtime_dir();
    if (!dir) return dir.error();
    std::string stem = file_stem(app.config().identifier);
    std::filesystem::path lock_path = *dir / (stem + ".lock");
    socket_name_ = stem + ".sock";
    socket_path_ = *dir / socket_name_;

    lock_.reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_) {
      const int code = errno;
      return make_error("cannot open `" + lock_path.string() + "`: " + os_error_text(code));
    }
    if (flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      if (code != EWOULDBLOCK) {
        return make_error("cannot lock `" + lock_path.string() + "`: " + os_error_text(code));
      }
      if (auto told = notify_running(*dir, socket_name_); !told) {
        g_warning("the running instance was not told of this start: %s", told.error().message.c_str());
      }
      app.exit_now(0);
    }
    app_ = &app;
    return listen(app, *dir);
  }

  // A peer has ended: its place is free.
  void forget(Peer* peer) {
    std::erase(peers_, peer);
    accept_peers();
  }

  // A whole message of a second start.
  void deliver(const std::string& text) {
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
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
    if (callback_) callback_(*app_, std::move(args), std::move(cwd));
  }

 private:
  Result<void> listen(App& app, const std::filesystem::path& dir) {
    Folder folder(dir);
    g_autoptr(GSocketAddress) address = folder.address_of(socket_name_);
    if (!address) return make_error("cannot name the socket `" + socket_path_.string() + "`");
    // Whatever socket file is there belongs to a process that no longer holds the lock.
    unlink(socket_path_.c_str());
    g_autoptr(GError) error = nullptr;
    auto socket = GRef<GSocket>::adopt(
        g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error));
    // Only this user may connect: the mode is set before the socket listens.
    if (!socket || !g_socket_bind(socket.get(), address, FALSE, &error)) {
      return make_error("cannot listen on `" + socket_path_.string() + "`: " + error->message);
    }
    if (chmod(socket_path_.c_str(), 0600) != 0) {
      const int code = errno;
      return make_error("cannot listen on `" + socket_path_.string() + "`: " + os_error_text(code));
    }
    if (!g_socket_listen(socket.get(), &error)) {
      return make_error("cannot listen on `" + socket_path_.string() + "`: " + error->message);
    }
    // Taking a peer in never waits: with none there, it says so.
    g_socket_set_blocking(socket.get(), FALSE);
    listener_ = std::move(socket);
    accept_peers();
    // Removed on the way out while the lock is still held, so that it never
    // takes away the socket of a process started after this one.
    app.add_runtime_file(socket_path_);
    return {};
  }

  // Watches for waiting peers, unless it already does.
  void accept_peers() {
    if (accepting_ || !listener_) return;
    retry_.reset();
    accepting_.reset(g_socket_create_source(listener_.get(), G_IO_IN, nullptr));
    g_source_set_callback(accepting_.get(),
                          G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer data) -> gboolean {
                            static_cast<SingleInstancePlugin*>(data)->accept_one();
                            return G_SOURCE_CONTINUE;
                          }),
                          this, nullptr);
    g_source_attach(accepting_.get(), nullptr);
  }

  // One peer waits: takes it in, one a turn so that a flood of peers shares
  // the main loop with everything else.
  void accept_one() {
    if (peers_.size() >= max_peers() && !put_out_silent_peer()) {
      accepting_.reset();
      return;
    }
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSocket) socket = g_socket_accept(listener_.get(), nullptr, &error);
    if (!socket) {
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) stall(error->message);
      return;
    }
    stalled_ = false;
    welcome(socket);
  }

  // Makes room for a waiting peer: puts out the longest-connected peer that
  // has sent nothing yet; false when every peer has sent something.
  bool put_out_silent_peer() {
    auto silent = std::find_if(peers_.begin(), peers_.end(), [](Peer* p) { return p->text.empty(); });
    if (silent == peers_.end()) return false;
    Peer* peer = *silent;
    peers_.erase(silent);
    peer->owner = nullptr;
    g_cancellable_cancel(peer->cancellable.get());
    return true;
  }

  // Taking in failed: no more tries until a peer ends or a moment has passed.
  void stall(const char* why) {
    accepting_.reset();
    if (!stalled_) {
      g_warning("`%s` takes no connection for a moment: %s", socket_path_.c_str(), why);
      stalled_ = true;
    }
    retry_.reset(g_timeout_source_new_seconds(kStallSeconds));
    g_source_set_callback(retry_.get(),
                          +[](gpointer data) -> gboolean {
                            static_cast<SingleInstancePlugin*>(data)->accept_peers();
                            return G_SOURCE_REMOVE;
                          },
                          this, nullptr);
    g_source_attach(retry_.get(), nullptr);
  }

  // A new peer: read it if it is a process of this user.
  void welcome(GSocket* socket) {
    g_autoptr(GSocketConnection) connection = g_socket_connection_factory_create_connection(socket);
    g_autoptr(GCredentials) credentials = g_socket_get_credentials(socket, nullptr);
    if (!credentials || g_credentials_get_unix_user(credentials, nullptr) != getuid()) {
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      return;
    }
    auto* peer = new Peer{this, GRef<GSocketConnection>::share(connection),
                          GRef<GCancellable>::adopt(g_cancellable_new()), {}, 0};
    peers_.push_back(peer);
    peer->deadline = g_timeout_add_seconds(
        kPeerSeconds,
        [](gpointer data) {
          auto* late = static_cast<Peer*>(data);
          late->deadline = 0;
          g_cancellable_cancel(late->cancellable.get());
          return G_SOURCE_REMOVE;
        },
        peer);
    read_more(peer);
  }

  Callback callback_;
  App* app_ = nullptr;
  Fd lock_;  // the instance lock, held while this process runs
  std::string socket_name_;
  std::filesystem::path socket_path_;
  GRef<GSocket> listener_;
  Source accepting_;  // set while waiting peers are taken in
  Source retry_;      // set while taking in pauses after a failure
  bool stalled_ = false;  // taking in failed and has not succeeded since
  std::vector<Peer*> peers_;  // in the order they came
};

// Ends a peer: closes its connection and, for a whole message, hands it on.
void finish(Peer* peer, bool whole) {
  std::unique_ptr<Peer> owned(peer);
  if (peer->deadline) g_source_remove(peer->deadline);
  g_io_stream_close(G_IO_STREAM(peer->connection.get()), nullptr, nullptr);
  if (!peer->owner) return;
  peer->owner->forget(peer);
  if (whole) peer->owner->deliver(peer->text);
}

void read_more(Peer* peer) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(peer->connection.get()));
  g_input_stream_read_bytes_async(
      in, kReadSize, G_PRIORITY_DEFAULT, peer->cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
        gsize size = bytes ? g_bytes_get_size(bytes) : 0;
        // Ended by the peer (size 0), or dropped: failed, out of time or too long.
        if (!bytes || size == 0 || peer->text.size() + size > kMaxMessage) {
          finish(peer, bytes && size == 0);
          return;
        }
        peer->text.append(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), size);
        read_more(peer);
      },
      peer);
}

}  // namespace

std::unique_ptr<Plugin> plugin_new(Callback on_second_launch) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_launch));
}

}  // namespace shell::single_instance
