#include "app/status_start.h"

#include <string>

#include "link/link_server.h"
#include "platform/sys/sys.h"
#include "server/form_vessa.h"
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

// The view's bounds; its Host names are the machine's own beside those of the settings.
platform::http::HttpLimits ViewLimits(const StatusSettings& settings) {
  platform::http::HttpLimits limits;
  limits.maxConnections = static_cast<size_t>(settings.maxConnections);
  limits.maxHeadBytes = static_cast<size_t>(settings.maxHeadBytes);
  limits.maxHeaderFields = static_cast<size_t>(settings.maxHeaders);
  limits.maxBodyBytes = static_cast<size_t>(settings.maxBodyBytes);
  limits.requestTimeout = std::chrono::seconds(settings.requestTimeoutSeconds);
  limits.idleTimeout = std::chrono::seconds(settings.idleTimeoutSeconds);
  limits.hostNames = {"localhost", platform::sys::HostName()};
  limits.hostNames.insert(limits.hostNames.end(), settings.hosts.begin(), settings.hosts.end());
  return limits;
}

}  // namespace

std::unique_ptr<StatusView> StartStatusView(TFormVessa& form, const LinkServer& link,
                                            std::chrono::system_clock::time_point startTime) {
  const std::optional<StatusSettings> settings =
      ReadStatusSettings(form.IniPath(), form.SectionName());
  if (!settings) return nullptr;
  // The request server's AllowFrom, as ReadIni took it: a list that refuses every peer there
  // (a bad entry, no entry at all) keeps the view off.
  if (form.ServerLimits().refuseAll) {
    SaveErr("StatusView: AllowFrom: every connection is refused; the status view stays off");
    return nullptr;
  }
  platform::tcp::AddressFilter allowFrom = form.ServerLimits().allowFrom;
  StatusSources sources;
  sources.server = form.IdTCPServer1.get();
  sources.link = &link;
  sources.info = CollectInfo(startTime);
  auto view = std::make_unique<StatusView>(std::move(sources), std::move(allowFrom));
  try {
    const std::vector<std::string> bound =
        view->Start(settings->bind, settings->port, ViewLimits(*settings));
    SaveErr("StatusView: listening on " + Joined(bound) + " port " +
            std::to_string(settings->port));
  } catch (const std::exception& e) {
    SaveErr(std::string("StatusView: ") + e.what() + "; the status view stays off");
    return nullptr;
  }
  return view;
}
