#pragma once
// Process-wide settings of the link client.
#include <cstdint>
#include <string>

// The port the request server listens on when the settings name none; the link client starts
// with it too.
inline constexpr int32_t kDefaultPort = 7000;

extern std::string LinkHost;   // at most 30 characters
extern int32_t LinkPort;       // the client uses the low 16 bits
extern std::string LastReply;  // at most 255 characters
// Stores `text` cut to 30 characters in LinkHost.
void SetLinkHost(const std::string& text);
void SetLastReply(const std::string& text);
