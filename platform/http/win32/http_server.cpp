#include "platform/http/http_server.h"

// The Windows build has no HTTP library (the one of the Linux build is a Debian shared library):
// the server cannot listen, and says so. The status view then stays off, logging why.
namespace platform::http {

struct HttpServer::Impl {};

HttpServer::HttpServer(HttpHandler, std::function<void(const std::string&)>)
    : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() = default;

std::vector<std::string> HttpServer::Start(const std::vector<std::string>&, uint16_t) {
  throw HttpError("the status view is not part of the Windows build");
}

void HttpServer::Stop() {}

bool HttpServer::Active() const {
  return false;
}

}  // namespace platform::http
