#pragma once
// File modes that bind a test run as root: for the life of the object the process's effective
// user and group are those of "nobody" (65534), as an operator's would be; root comes back at
// the end. Run by another user, modes bind already and nothing changes. Linux only; every
// thread of the process changes with it.
#include <unistd.h>

namespace testsupport {

inline constexpr uid_t kNobody = 65534;

class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() != 0) return;
    switched_ = true;
    ok_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
  }
  ~Unprivileged() {
    if (!switched_) return;
    [[maybe_unused]] const int u = ::seteuid(0);
    [[maybe_unused]] const int g = ::setegid(0);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  // False when root could not give up its rights: the modes would not bind.
  bool Ok() const { return ok_; }

 private:
  bool switched_ = false;
  bool ok_ = true;
};

}  // namespace testsupport
