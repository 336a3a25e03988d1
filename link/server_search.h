#pragma once
// The "Auto" search of the link channel dialog: walks the network neighbourhood depth first,
// tests every server it meets with the dialog's connection test, and stops at the first one
// that accepts. Runs on the UI thread and blocks it for the whole search.
#include <functional>

#include "platform/netenum/net_enum.h"
#include "platform/ui/controls.h"

class TFormKeyDll;

// The connection test of the host now in the host field (the dialog's TestConn in log mode):
// true when the connection could be made. May throw; the search then ends.
using ConnectionTest = std::function<bool()>;

// One level of the search. `container` null: the top of the network, whose entries (the
// providers) are walked but neither logged nor tested. `depth` is the caller's depth (0 at
// the top); `found` is the search's flag, set once a test succeeded. A server's name (one
// with two backslashes in a row) goes without its first two characters into `edtHost` and is
// tested; a failed test empties the field again. Plain shares and printers (WalkSkips) are never
// logged, tested or walked into. Enumerations still open when `testConn` throws are closed.
void SearchLinkServer(platform::netenum::NetEnum& net, ui::Edit& edtHost,
                      const ConnectionTest& testConn, const platform::netenum::Entry* container,
                      int depth, bool& found);

// The whole search as the "Auto" button runs it: the hourglass, an empty host field, the walk
// from the top, the arrow again. An error escaping the test ends the search; it is reported
// by the framework's default error report and goes no further.
void RunLinkServerSearch(platform::netenum::NetEnum& net, ui::Edit& edtHost,
                         const ConnectionTest& testConn);

// Makes the dialog's "Auto" button run the search over `net` with TestConn in log mode.
void InstallServerSearch(TFormKeyDll& dialog, platform::netenum::NetEnum& net);
