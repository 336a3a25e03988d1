#pragma once
// The application's network enumeration, one per process and made on first use: the SMB
// neighbourhood on Linux (smb_net_enum.h), the network providers of Windows
// (win32/wnet_net_enum.h). Any thread.
#include "platform/netenum/net_enum.h"

namespace platform::netenum {

NetEnum& ApplicationNetEnum();

}  // namespace platform::netenum
