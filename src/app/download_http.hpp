#pragma once
// The HTTP transfer of a download: a GET whose body streams into a new file
// in a folder, under a free name reserved when the response is accepted.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace wisp {

// The address in its normal written form ("http://host:8080/a%20b"), or an
// error text naming what is wrong with it. Only absolute addresses parse.
shell::Result<std::string> parse_download_url(std::string_view url);

// Fetches `url` (absolute, http or https) with one GET and streams a final 2xx
// response's body into a new file under the first free name for `name` in
// `dir`; returns that file's path. Redirects are followed (at most 10), the
// proxy comes from the environment, the request carries "Accept: */*" and no
// user agent, and there is no time limit. On any failure nothing is left on
// disk and the error text says what failed, for example
// "error sending request for url (http://127.0.0.1:9/)" or
// "HTTP status 404 Not Found for url (http://host/x)".
shell::Result<std::string> fetch_to_download_folder(const std::string& url,
                                                     const std::filesystem::path& dir,
                                                     std::string_view name);

}  // namespace wisp
