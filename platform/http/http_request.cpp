/*
 * Looks up query parameters by exact name.
 */
#include "platform/http/http_server.h"

namespace platform::http {

const std::string* HttpRequest::Query(const std::string& name) const {
  // The first duplicate wins; the result points into `query`.
  for (const auto& [n, v] : query)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace platform::http
