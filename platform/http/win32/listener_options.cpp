#include "platform/http/listener_options.h"

#include <winsock2.h>

namespace platform::http {

// SO_REUSEADDR on Windows would let another socket take the port while it is in use;
// SO_EXCLUSIVEADDRUSE keeps it ours, and a restart binds over closing connections anyway.
void SetListenerOptions(asio::ip::tcp::acceptor& acceptor) {
  using Exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  boost::system::error_code ignored;
  acceptor.set_option(Exclusive(true), ignored);
}

}  // namespace platform::http
