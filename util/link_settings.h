#pragma once
// Process-wide settings of the link client.
#include <cstdint>
#include <string>

extern std::string LinkHost;   // at most 30 characters
extern int32_t LinkPort;       // the client uses the low 16 bits
extern std::string LastReply;  // at most 255 characters
// Stores `text` cut to 30 characters in LinkHost.
void SetLinkHost(const std::string& text);
void SetLastReply(const std::string& text);
