#pragma once
// One request head and body, parsed by Beast's parser under our limits. Of the fields only the
// ones the server acts on are kept (Host); the others are counted and dropped as they come, so
// a flood of fields costs nothing beyond the head's byte limit. A body is read and dropped.
//
// Errors, as Beast reports them from put(): error::header_limit for a head over its bytes or
// fields, error::body_limit for a body over its bytes, another error for a malformed request.
// One object parses one request; the connection makes a new one for the next.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/http/beast.h"

namespace platform::http {

class RequestParser final : public beast::http::basic_parser<true> {
 public:
  RequestParser(size_t maxHeadBytes, size_t maxFields, size_t maxBodyBytes);

  const std::string& Method() const { return method_; }
  const std::string& Target() const { return target_; }
  int Version() const { return version_; }  // 10 or 11
  // The Host field's value; nothing when there was none.
  const std::optional<std::string>& Host() const { return host_; }
  // More than one Host field came: the request is malformed.
  bool HostRepeated() const { return hostRepeated_; }

 private:
  void on_request_impl(beast::http::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code& ec) override;
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override;
  void on_field_impl(beast::http::field name, beast::string_view nameText, beast::string_view value,
                     beast::error_code& ec) override;
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  size_t on_body_impl(beast::string_view body, beast::error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  const size_t maxFields_;
  size_t fields_ = 0;
  std::string method_;
  std::string target_;
  int version_ = 11;
  std::optional<std::string> host_;
  bool hostRepeated_ = false;
};

}  // namespace platform::http
