#pragma once
// The one place that includes Boost.Beast and Asio for the HTTP layer. <utility> comes first:
// Boost 1.74's asio/awaitable.hpp uses std::exchange without including it, which GCC 12 in
// C++20 does not forgive.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace platform::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
}  // namespace platform::http
