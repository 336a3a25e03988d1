#include "platform/http/http_exchange.h"

#include <algorithm>
#include <cctype>

namespace platform::http {
namespace {

namespace bhttp = beast::http;

constexpr char kTextType[] = "text/plain; charset=utf-8";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; one that is cut or not hexadecimal is kept as it stands.
std::string Decoded(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += plusIsBlank && c == '+' ? ' ' : c;
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Answers name HTTP/1.1, the version the server speaks, whatever the request's was.
constexpr int kAnswerVersion = 11;

Answer Plain(unsigned status, std::string body, bool keepAlive) {
  Answer a{static_cast<bhttp::status>(status), kAnswerVersion};
  a.set(bhttp::field::content_type, kTextType);
  a.body() = std::move(body);
  a.keep_alive(keepAlive);
  a.prepare_payload();
  return a;
}

HttpRequest ToRequest(const RequestParser& r, const std::string& peer) {
  HttpRequest out;
  out.method = r.Method();
  SplitTarget(r.Target(), out.path, out.query);
  out.peer = peer;
  return out;
}

HttpResponse Handled(const HttpHandler& handler, const HttpRequest& request) {
  try {
    return handler(request);
  } catch (...) {
    return HttpResponse{500, std::string(kTextType), "Internal error\n", {}};
  }
}

Answer Answered(const RequestParser& request, const Exchange& exchange, std::string* refusal) {
  const int version = request.Version();
  const bool keepAlive = request.keep_alive();
  if (request.HostRepeated() || (version >= 11 && !request.Host())) {
    exchange.stats.badRequests.fetch_add(1, std::memory_order_relaxed);
    return Plain(400, "Bad request: one Host header is needed\n", false);
  }
  if (request.Host() &&
      !HostNamesView(*request.Host(), exchange.local, exchange.limits.hostNames)) {
    exchange.stats.wrongHost.fetch_add(1, std::memory_order_relaxed);
    if (refusal) *refusal = "for a Host that names no address or name of the view";
    return Plain(403, "Forbidden: the Host header names no address or name of this view\n", false);
  }
  const HttpResponse response = Handled(exchange.handler, ToRequest(request, exchange.peer));
  const unsigned status = response.status >= 100 && response.status <= 999
                              ? static_cast<unsigned>(response.status)
                              : 500u;
  Answer a{static_cast<bhttp::status>(status), kAnswerVersion};
  for (const auto& [name, value] : response.headers) a.set(name, value);
  a.set(bhttp::field::content_type, response.contentType);
  a.keep_alive(keepAlive);
  // An HTTP/1.0 client keeps the connection only when told so.
  if (keepAlive && version < 11) a.set(bhttp::field::connection, "keep-alive");
  a.body() = response.body;
  a.prepare_payload();
  return a;
}

// A HEAD answer is the GET answer's head: its Content-Length stays, its body goes.
Answer ForMethod(Answer a, const RequestParser& request) {
  if (request.Method() == "HEAD") {
    a.content_length(a.body().size());
    a.body().clear();
  }
  return a;
}

}  // namespace

std::string AddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

void SplitTarget(std::string_view target, std::string& path,
                 std::vector<std::pair<std::string, std::string>>& query) {
  path.clear();
  query.clear();
  if (target.empty() || target.front() != '/') {
    path = std::string(target);
    return;
  }
  const size_t mark = target.find('?');
  path = Decoded(target.substr(0, mark), false);
  if (mark == std::string_view::npos) return;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      const std::string_view name = pair.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      query.emplace_back(Decoded(name, true), Decoded(value, true));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
}

bool HostNamesView(std::string_view host, const asio::ip::address& local,
                   const std::vector<std::string>& names) {
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = name.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    name = name.substr(1, close - 1);
  } else if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
    if (name.find(':', colon + 1) != std::string_view::npos) return false;  // IPv6 needs []
    name = name.substr(0, colon);
  }
  if (name.empty()) return false;
  beast::error_code ec;
  const asio::ip::address literal = asio::ip::make_address(std::string(name), ec);
  if (!ec) return AddressText(literal) == AddressText(local);
  std::string wanted = Lower(name);
  if (wanted.back() == '.') wanted.pop_back();
  for (const std::string& n : names) {
    std::string own = Lower(n);
    if (!own.empty() && own.back() == '.') own.pop_back();
    if (!own.empty() && own == wanted) return true;
  }
  return false;
}

Answer AnswerRequest(const RequestParser& request, const Exchange& exchange, std::string* refusal) {
  return ForMethod(Answered(request, exchange, refusal), request);
}

Answer AnswerParseError(const beast::error_code& error, HttpServerStats& stats) {
  stats.badRequests.fetch_add(1, std::memory_order_relaxed);
  if (error == bhttp::error::header_limit)
    return Plain(431, "Request header fields too large\n", false);
  if (error == bhttp::error::body_limit) return Plain(413, "Request body too large\n", false);
  return Plain(400, "Bad request\n", false);
}

}  // namespace platform::http
