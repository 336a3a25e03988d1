#include "util/link_settings.h"

std::string LinkHost;
int32_t LinkPort = kDefaultPort;
std::string LastReply;

void SetLinkHost(const std::string& text) {
  LinkHost = text.substr(0, 30);
}
void SetLastReply(const std::string& text) {
  LastReply = text.substr(0, 255);
}
