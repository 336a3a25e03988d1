#pragma once
// What the server answers to one parsed request, apart from any socket: the request as the
// handler sees it, the Host check, and the answer message. The connections of http_server.cpp
// and the fuzz target call these; any thread, nothing here blocks.
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/beast.h"
#include "platform/http/http_server.h"
#include "platform/http/request_parser.h"

namespace platform::http {

using Answer = beast::http::response<beast::http::string_body>;

// Bytes asked of the socket at a time.
inline constexpr size_t kReadChunk = 4096;
// What a connection buffers of its peer's bytes at most: the head's limit and one read more.
// The parser wants a chunk's size line whole, extensions and all, and sets that line no limit
// of its own: one that fills the buffer is answered as a head over its limit.
inline size_t ReadBufferBytes(const HttpLimits& limits) {
  return limits.maxHeadBytes + kReadChunk;
}

// The numeric text of an address, an IPv4-mapped IPv6 address as its IPv4 address.
std::string AddressText(const asio::ip::address& address);

// Splits a request target into its path and query, each percent-decoded ('+' in the query is
// a blank). A target that does not begin with '/' is kept whole as the path.
void SplitTarget(std::string_view target, std::string& path,
                 std::vector<std::pair<std::string, std::string>>& query);

// Whether a Host value ("name", "name:port", "1.2.3.4:80", "[::1]:80") names the view: one of
// `names` without regard to case (a trailing dot aside), or the address `local` the
// connection came to.
bool HostNamesView(std::string_view host, const asio::ip::address& local,
                   const std::vector<std::string>& names);

// Everything an answer depends on beside the request.
struct Exchange {
  const HttpHandler& handler;
  const HttpLimits& limits;
  std::string peer;         // the peer's numeric address
  asio::ip::address local;  // the address the connection came to
  HttpServerStats& stats;
};

// The answer to a request parsed in full; keep_alive() false when the connection must close.
// A request refused for its Host sets `refusal` (when given) to the reason, for the log.
Answer AnswerRequest(const RequestParser& request, const Exchange& exchange,
                     std::string* refusal = nullptr);
// The answer to a request that failed to parse with `error` (431, 413 or 400); it closes.
Answer AnswerParseError(const beast::error_code& error, HttpServerStats& stats);

}  // namespace platform::http
