#pragma once
// The application's network enumeration, one per process and made on first use: the SMB
// neighbourhood on Linux (smb_net_enum.h), the network providers of Windows
// (win32/wnet_net_enum.h). Any thread.
#include <memory>

#include "platform/netenum/net_enum.h"

namespace platform::netenum {

NetEnum& ApplicationNetEnum();

// The same enumeration shared without an owner (it is never destroyed), for the workers that
// share what they walk.
inline std::shared_ptr<NetEnum> SharedApplicationNetEnum() {
  return std::shared_ptr<NetEnum>(std::shared_ptr<NetEnum>(), &ApplicationNetEnum());
}

}  // namespace platform::netenum
