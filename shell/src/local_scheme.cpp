#include "local_scheme.hpp"

#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell {
namespace {

const char* mime_type(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"},  {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  };
  for (auto [ext, type] : types) {
    if (g_str_has_suffix(path.c_str(), ext)) return type;
  }
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  App* app = static_cast<App*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const AssetStore* store = app->context().asset_store.get();
  auto bytes = store ? store->get(path) : std::nullopt;
  if (!bytes) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // The file's bytes as they are, held by the stream that serves them.
  using Bytes = std::vector<std::uint8_t>;
  auto* owned = new Bytes(std::move(*bytes));
  const auto size = static_cast<gint64>(owned->size());
  g_autoptr(GBytes) held =
      g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(held);
  webkit_uri_scheme_request_finish(request, stream, size, mime_type(path));
}

}  // namespace

void register_local_scheme(App& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kLocalScheme, on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  // Only pages of the scheme itself may show, embed or load its addresses:
  // a web page can neither navigate a frame to local content nor read it.
  // (As a "local" scheme, like files, its pages would lose access to each
  // other.) The shell's own loads come from outside any page and still reach it.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kLocalScheme);
}

}  // namespace shell
