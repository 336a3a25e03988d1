#pragma once
// Starts the status view when the settings file switches it on (StatusPort), on the
// addresses of StatusBind, admitting the peers of AllowFrom. Null when it stays off: no
// StatusPort, a bad AllowFrom (logged; the view refuses to run rather than admit everyone) or
// no address that could be listened on (logged). Call on the UI thread once the main window
// exists; the view must go before the main window does.
#include <chrono>
#include <memory>

#include "status/status_view.h"

class TFormVessa;
class LinkServer;

std::unique_ptr<StatusView> StartStatusView(TFormVessa& form, const LinkServer& link,
                                            std::chrono::system_clock::time_point startTime);
