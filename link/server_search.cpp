#include "link/server_search.h"

#include <exception>
#include <string>
#include <vector>

#include "link/form_key_dll.h"
#include "platform/ui/application.h"
#include "util/cursor.h"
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

}  // namespace

void SearchLinkServer(platform::netenum::NetEnum& net, ui::Edit& edtHost,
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
        edtHost.SetText(DropChars(name, 2));
        found = testConn();
        if (!found) edtHost.SetText("");
      }
    }
    if (!name.empty() && !found) SearchLinkServer(net, edtHost, testConn, &e, depth, found);
  }
}

void RunLinkServerSearch(platform::netenum::NetEnum& net, ui::Edit& edtHost,
                         const ConnectionTest& testConn) {
  try {
    HourGlassCursor busy;
    edtHost.SetText("");
    bool found = false;
    SearchLinkServer(net, edtHost, testConn, nullptr, 0, found);
  } catch (const std::exception& e) {
    // The enumerations and the cursor were restored on the way out.
    ui::Application::Instance().ShowException(e);
  }
}

void InstallServerSearch(TFormKeyDll& dialog, platform::netenum::NetEnum& net) {
  dialog.autoSearch = [&dialog, &net] {
    RunLinkServerSearch(net, dialog.edtHost, [&dialog] { return dialog.TestConn(kReportLog); });
  };
}
