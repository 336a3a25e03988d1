#pragma once
// The one status number of the process, shared by the request and link protocols.
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> StatusNumber;
