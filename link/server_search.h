#pragma once
// The "Auto" search of the link channel dialog: walks the network neighbourhood depth first,
// tests every server it meets with the dialog's connection test, and stops at the first one
// that accepts. The walk and the tests wait on the network, so the dialog runs them on a worker
// with a link client of the worker's own; the dialog takes the result on the UI thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/netenum/net_enum.h"

class TFormKeyDll;

// The connection test of `host` (TestConn in log mode): true when the connection could be
// made. May throw; the search then ends.
using ConnectionTest = std::function<bool(const std::string& host)>;

// One level of the search. `container` null: the top of the network, whose entries (the
// providers) are walked but neither logged nor tested. `depth` is the caller's depth (0 at
// the top); `found` is the search's flag, set once a test succeeded. `hostField` stands for the
// dialog's host field: a server's name (one with two backslashes in a row) goes into it without
// its first two characters and is tested; a failed test empties it again. Plain shares and
// printers (WalkSkips) are never logged, tested or walked into. Enumerations still open when
// `testConn` throws are closed.
void SearchLinkServer(platform::netenum::NetEnum& net, std::string& hostField,
                      const ConnectionTest& testConn, const platform::netenum::Entry* container,
                      int depth, bool& found);

// What a whole search gives the dialog.
struct LinkSearchResult {
  std::string hostField;   // the server found, or empty
  std::string lastTested;  // the last host tested (LinkHost), empty when none was
  bool found = false;
  std::string reply;  // the found server's reply to 01 (LastReply)
  std::string error;  // what escaped a test and ended the search; empty when nothing did
};

// The whole search from the top on the calling thread, with an empty host field to begin with.
// Any thread but a connection thread; touches no form.
LinkSearchResult RunLinkServerSearch(platform::netenum::NetEnum& net,
                                     const ConnectionTest& testConn);

// The search on the calling thread as a worker runs it: a link client of its own aimed at
// `port`, tests in log mode with the dialog's time-outs.
LinkSearchResult SearchForLinkServer(platform::netenum::NetEnum& net, int32_t port,
                                     int connectTimeoutMs, int readTimeoutMs);

// UI thread: the result into the dialog (host field, LinkHost, LastReply); an error that ended
// the search goes to the framework's default error report.
void ShowLinkSearchResult(TFormKeyDll& dialog, const LinkSearchResult& result);

// Makes the dialog's "Auto" button run the search over `net` on the dialog's worker, under the
// hourglass, the button disabled until the result is in. The worker shares `net`.
void InstallServerSearch(TFormKeyDll& dialog, std::shared_ptr<platform::netenum::NetEnum> net);
