// The status view's request handling as one connection feeds it: the input's first byte sets
// the size of the reads (1 to 256 bytes), the rest is what the peer sends. Each read goes
// through Beast's parser under small limits; each request parsed in full is answered by the
// view (routing, documents, the Host check), a request that fails is answered 400, 413 or 431,
// and the connection ends where the server would end it.
// Checked for every answer: it names HTTP/1.1 and a status the view gives (never 500: the
// handler does not throw); written out, it parses back as exactly one response with the same
// status, a Content-Length that matches its body (none for HEAD) and nothing after it; an
// answer that ends the connection says "Connection: close".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/http/http_exchange.h"  // Beast and Asio, <utility> first
#include "server/request_server.h"
#include "status/status_view.h"
#include "tests/support/no_display.h"

// After the HTTP layer's own include of Beast, which comes first for it.
// clang-format off
#include <boost/beast/http/parser.hpp>
// clang-format on

namespace {

// A broken property names itself before it ends the run.
#define REQUIRE(cond)                                       \
  do {                                                      \
    if (!(cond)) {                                          \
      std::fprintf(stderr, "property failed: %s\n", #cond); \
      fuzz::Require(false);                                 \
    }                                                       \
  } while (0)
namespace bhttp = boost::beast::http;
using platform::http::Answer;

platform::http::HttpLimits SmallLimits() {
  platform::http::HttpLimits l;
  l.maxHeadBytes = 1024;
  l.maxHeaderFields = 16;
  l.maxBodyBytes = 64;
  l.hostNames = {"localhost", "korvath.example"};
  return l;
}

// The answer as the server writes it, parsed back by Beast's response parser.
void CheckAnswer(Answer& answer, bool head) {
  // 503: the health check while the request server does not listen.
  static const std::set<unsigned> kStatuses = {200, 400, 403, 404, 405, 413, 431, 503};
  REQUIRE(answer.version() == 11);
  REQUIRE(kStatuses.count(answer.result_int()) == 1);
  std::ostringstream wire;
  wire << answer;
  const std::string bytes = wire.str();
  bhttp::response_parser<bhttp::string_body> back;
  back.skip(head);
  boost::beast::error_code ec;
  const size_t used = back.put(boost::asio::buffer(bytes), ec);
  REQUIRE(!ec || ec == bhttp::error::need_more);
  size_t total = used;
  if (!back.is_done() && total < bytes.size()) {
    total += back.put(boost::asio::buffer(bytes.data() + total, bytes.size() - total), ec);
    REQUIRE(!ec);
  }
  REQUIRE(back.is_done() && total == bytes.size());
  const auto& got = back.get();
  REQUIRE(got.result_int() == answer.result_int());
  const auto length = got.find(bhttp::field::content_length);
  REQUIRE(length != got.end());
  if (!head) REQUIRE(std::stoul(std::string(length->value())) == got.body().size());
  if (!answer.keep_alive()) REQUIRE(!got.keep_alive());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t readSize = static_cast<size_t>(data[0]) + 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  testsupport::NoDisplay display;
  RequestServer server(display);
  StatusSources sources;
  sources.server = &server;
  const StatusView view(sources, platform::tcp::AddressFilter::Parse(""));
  const platform::http::HttpHandler handler = [&view](const platform::http::HttpRequest& r) {
    return view.Handle(r);
  };
  const platform::http::HttpLimits limits = SmallLimits();
  platform::http::HttpServerStats stats;
  const platform::http::Exchange exchange{handler, limits, "127.0.0.1",
                                          boost::asio::ip::make_address("127.0.0.1"), stats};

  std::string buffer;  // received and not yet parsed
  size_t fed = 0;
  for (int requests = 0; requests < 10000; ++requests) {
    platform::http::RequestParser parser(limits.maxHeadBytes, limits.maxHeaderFields,
                                         limits.maxBodyBytes);
    boost::beast::error_code ec;
    for (;;) {
      ec = {};
      const size_t used = parser.put(boost::asio::buffer(buffer), ec);
      REQUIRE(used <= buffer.size());
      buffer.erase(0, used);
      if (ec != bhttp::error::need_more && (ec || parser.is_done())) break;
      if (fed == input.size()) return 0;  // the peer sent no more: the connection waits
      const size_t room = platform::http::ReadBufferBytes(limits) - buffer.size();
      if (room == 0) {  // the server's buffer is full: answered as a head over its limit
        ec = bhttp::error::header_limit;
        break;
      }
      const size_t n = std::min({readSize, input.size() - fed, room});
      buffer.append(input, fed, n);
      fed += n;
    }
    if (ec) {
      Answer a = platform::http::AnswerParseError(ec, stats);
      CheckAnswer(a, false);
      REQUIRE(!a.keep_alive());
      return 0;
    }
    Answer a = platform::http::AnswerRequest(parser, exchange);
    CheckAnswer(a, parser.Method() == "HEAD");
    if (!a.keep_alive()) return 0;
  }
  return 0;
}
