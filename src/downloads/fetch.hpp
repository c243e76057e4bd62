#pragma once
// The HTTP transfer of a download: a GET whose body streams into a nameless
// file in a folder, which gets its free name when the body is complete.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace wisp {

// The address in its normal written form ("http://host:8080/a%20b"), or an
// error text naming what is wrong with it. Only absolute addresses parse.
shell::Result<std::string> parse_download_url(std::string_view url);

// Fetches `url` (absolute, http or https) with one GET and streams a final 2xx
// response's body into a new file in `dir`, which gets the first free name
// for `name` once complete; returns that file's path. Redirects are followed
// (at most 10), each address goes through the proxy the desktop's settings
// give for it, the request carries "Accept: */*" and no user agent. There is
// no overall time limit, but a transfer that stalls (shell::TransferLimits)
// fails, and so does a body whose end is unknown or missed: one cut short,
// or one of a response whose Content-Length fields disagree. On any failure
// nothing is left on disk and the error text says what failed, for example
// "error sending request for url (http://127.0.0.1:9/)", "HTTP status 404 Not
// Found for url (http://host/x)" or "request or response body error for url
// (http://host/x): stalled: no byte arrived for 60 s".
shell::Result<std::string> fetch_to_download_folder(const std::string& url,
                                                     const std::filesystem::path& dir,
                                                     std::string_view name);

}  // namespace wisp
