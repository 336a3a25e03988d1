#include "link/server_search.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/form_key_dll.h"
#include "link/link_client.h"
#include "platform/ui/application.h"
#include "util/cursor.h"
#include "util/link_settings.h"
#include "util/log.h"

using platform::netenum::Entry;
using platform::netenum::EnumResult;
using platform::netenum::EnumScope;
using platform::netenum::kWalkBufferBytes;

namespace {

// `s` without its first `n` characters (UTF-8 code points).
std::string DropChars(const std::string& s, size_t n) {
  size_t i = 0;
  while (n > 0 && i < s.size()) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return s.substr(i);
}

// The worker's link client: its own target and reply, nothing the UI thread reads.
class SearchClient : public LinkClient {
 public:
  SearchClient(int32_t port, int connectTimeout, int readTimeout) : port_(port) {
    connectTimeoutMs = connectTimeout;
    readTimeoutMs = readTimeout;
  }
  std::string host;
  std::string reply;

 protected:
  std::string TargetHost() const override { return host; }
  int32_t TargetPort() const override { return port_; }
  void KeepReply(const std::string& r) override { reply = r; }
  std::string KeptReply() const override { return reply; }

 private:
  int32_t port_;
};

}  // namespace

void SearchLinkServer(platform::netenum::NetEnum& net, std::string& hostField,
                      const ConnectionTest& testConn, const Entry* container, int depth,
                      bool& found) {
  ++depth;
  EnumScope en(net, container);
  if (!en.IsOpen()) return;
  found = false;  // calls are made only while it is false: this starts the flag at the top
  std::vector<Entry> entries;
  if (en.Enumerate(kWalkBufferBytes, entries) != EnumResult::Ok) return;
  for (const Entry& e : entries) {
    if (platform::netenum::WalkSkips(e) || found) continue;
    const std::string& name = e.remoteName;
    if (container != nullptr && !name.empty()) {
      SaveErr(platform::netenum::WalkLogLine(depth, name));
      if (name.find("\\\\") != std::string::npos) {
        hostField = DropChars(name, 2);
        found = testConn(hostField);
        if (!found) hostField.clear();
      }
    }
    if (!name.empty() && !found) SearchLinkServer(net, hostField, testConn, &e, depth, found);
  }
}

LinkSearchResult RunLinkServerSearch(platform::netenum::NetEnum& net,
                                     const ConnectionTest& testConn) {
  LinkSearchResult result;
  try {
    SearchLinkServer(
        net, result.hostField,
        [&](const std::string& host) {
          result.lastTested = host;
          return testConn(host);
        },
        nullptr, 0, result.found);
  } catch (const std::exception& e) {
    // The enumerations were closed on the way out.
    result.error = e.what();
  }
  return result;
}

LinkSearchResult SearchForLinkServer(platform::netenum::NetEnum& net, int32_t port,
                                     int connectTimeoutMs, int readTimeoutMs) {
  SearchClient client(port, connectTimeoutMs, readTimeoutMs);
  LinkSearchResult result = RunLinkServerSearch(net, [&client](const std::string& host) {
    client.host = host;
    return client.TestTarget(kReportLog);
  });
  if (result.found) result.reply = client.reply;
  return result;
}

void ShowLinkSearchResult(TFormKeyDll& dialog, const LinkSearchResult& result) {
  if (!result.lastTested.empty()) SetLinkHost(result.lastTested);
  if (result.found) SetLastReply(result.reply);
  dialog.edtHost.SetText(result.hostField);
  if (!result.error.empty()) {
    ui::Application::Instance().ShowException(std::runtime_error(result.error));
  }
}

void InstallServerSearch(TFormKeyDll& dialog, std::shared_ptr<platform::netenum::NetEnum> net) {
  // Owned by the button's closure, so it goes with the dialog, on the UI thread. The result's
  // closure, whose copies may end on the worker, holds it by pointer: it runs only while the
  // dialog's worker, and so the dialog, lives.
  auto busy = std::make_shared<std::optional<HourGlassCursor>>();
  dialog.autoSearch = [&dialog, net, busy] {
    dialog.searchWorker.Start<LinkSearchResult>(
        [net, port = LinkPort, connect = dialog.connectTimeoutMs, read = dialog.readTimeoutMs] {
          return SearchForLinkServer(*net, port, connect, read);
        },
        [&dialog, busy = busy.get()](LinkSearchResult result) {
          busy->reset();
          dialog.BitBtnAuto.SetEnabled(true);
          ShowLinkSearchResult(dialog, result);
        });
    busy->emplace();
    dialog.edtHost.SetText("");
    dialog.BitBtnAuto.SetEnabled(false);
  };
}
