#include "util/status_number.h"

std::atomic<uint32_t> StatusNumber{0};
