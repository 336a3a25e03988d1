#include "app/status_start.h"

#include <stdexcept>
#include <string>

#include "link/link_server.h"
#include "platform/sys/sys.h"
#include "server/form_vessa.h"
#include "server/server_settings.h"
#include "server/status_addresses.h"
#include "status/status_settings.h"
#include "util/log.h"
#include "util/version.h"

namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

StatusInfo CollectInfo(std::chrono::system_clock::time_point startTime) {
  StatusInfo info;
  info.version = VersionText;
  TFormVessa::GetUserAndDomain(info.user, info.domain);
  // The same list as the main window's, taken once: the machine's addresses seldom change.
  info.addresses =
      StatusAddresses(platform::sys::ResolveIPv4(platform::sys::HostName().substr(0, 256)),
                      platform::sys::UpInterfaceIPv4());
  info.startTime = startTime;
  return info;
}

}  // namespace

std::unique_ptr<StatusView> StartStatusView(TFormVessa& form, const LinkServer& link,
                                            std::chrono::system_clock::time_point startTime) {
  const std::optional<StatusSettings> settings =
      ReadStatusSettings(form.IniPath(), form.SectionName());
  if (!settings) return nullptr;
  platform::tcp::AddressFilter allowFrom;
  try {
    allowFrom = platform::tcp::AddressFilter::Parse(
        ReadServerSettings(form.IniPath(), form.SectionName()).allowFrom);
  } catch (const std::invalid_argument& e) {
    SaveErr(std::string("StatusView: AllowFrom: ") + e.what() + "; the status view stays off");
    return nullptr;
  }
  StatusSources sources;
  sources.server = form.IdTCPServer1.get();
  sources.link = &link;
  sources.info = CollectInfo(startTime);
  auto view = std::make_unique<StatusView>(std::move(sources), std::move(allowFrom));
  try {
    const std::vector<std::string> bound = view->Start(settings->bind, settings->port);
    SaveErr("StatusView: listening on " + Joined(bound) + " port " +
            std::to_string(settings->port));
  } catch (const std::exception& e) {
    SaveErr(std::string("StatusView: ") + e.what() + "; the status view stays off");
    return nullptr;
  }
  return view;
}
