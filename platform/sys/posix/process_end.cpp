#include "platform/sys/process_end.h"

namespace platform::sys {

bool EndMustSkipStaticDestructors() {
  return false;
}

}  // namespace platform::sys
