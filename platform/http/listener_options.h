#pragma once
// The socket options of a listener, set after open and before bind; one file per system.
#include "platform/http/beast.h"

namespace platform::http {

// A restart may take the port over old connections at once, and no other program can share
// a port that is in use.
void SetListenerOptions(asio::ip::tcp::acceptor& acceptor);

}  // namespace platform::http
