/*
 * Passes the byte limits to Beast's base parser and keeps, through its callbacks, what the server
 * needs of a request. An error code set in a callback ends the parse.
 */
#include "platform/http/request_parser.h"

#include <algorithm>
#include <cstdint>

namespace platform::http {

RequestParser::RequestParser(size_t maxHeadBytes, size_t maxFields, size_t maxBodyBytes)
    : maxFields_(maxFields) {
  // Capped rather than cast alone: a size_t above UINT32_MAX would wrap to a small limit.
  header_limit(static_cast<std::uint32_t>(std::min<size_t>(maxHeadBytes, UINT32_MAX)));
  body_limit(static_cast<std::uint64_t>(maxBodyBytes));
}

void RequestParser::on_request_impl(beast::http::verb, beast::string_view method,
                                    beast::string_view target, int version, beast::error_code&) {
  method_.assign(method.data(), method.size());
  target_.assign(target.data(), target.size());
  version_ = version;
}

void RequestParser::on_response_impl(int, beast::string_view, int, beast::error_code& ec) {
  ec = beast::http::error::bad_version;  // never called for a request parser
}

void RequestParser::on_field_impl(beast::http::field name, beast::string_view,
                                  beast::string_view value, beast::error_code& ec) {
  // Counted before the name is looked at, so Host counts too; with a maximum of 2 the third field
  // fails.
  if (++fields_ > maxFields_) {
    ec = beast::http::error::header_limit;
    return;
  }
  if (name != beast::http::field::host) return;
  if (host_) hostRepeated_ = true;
  // The last Host replaces an earlier one.
  host_.emplace(value.data(), value.size());
}

}  // namespace platform::http
