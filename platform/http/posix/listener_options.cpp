#include "platform/http/listener_options.h"

namespace platform::http {

// SO_REUSEADDR on Linux only lets a listener bind over connections of the old one that are
// closing; a port another socket listens on stays refused.
void SetListenerOptions(asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ignored;
  acceptor.set_option(asio::socket_base::reuse_address(true), ignored);
}

}  // namespace platform::http
