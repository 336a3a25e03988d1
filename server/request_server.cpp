#include "server/request_server.h"

#include <utility>
#include <vector>

#include "platform/tcp/tcp_server.h"
#include "server/request_ops.h"
#include "util/line_header.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/status_number.h"

namespace {

constexpr size_t kMaxFieldLength = 32;  // IdPcApp and IP

std::string Headed(std::string_view text) {
  std::string line = MakeLineHeader();
  line += text;
  return line;
}

// Writes the lines that table work made, oldest first, and empties the list. Called with
// lockvars released.
void WriteLog(PendingLog& lines) {
  for (const std::string& line : lines) SaveErr(line);
  lines.clear();
}

// Writes what is left of a request's lines when the request ends early (a RequestError in the
// middle of its table work): the lines of the steps it made stay in the log, as before a failure.
class LogOnExit {
 public:
  explicit LogOnExit(PendingLog& lines) : lines_(lines) {}
  ~LogOnExit() { WriteLog(lines_); }
  LogOnExit(const LogOnExit&) = delete;
  LogOnExit& operator=(const LogOnExit&) = delete;

 private:
  PendingLog& lines_;
};

}  // namespace

RequestServer::RequestServer(StatusDisplay& display)
    : hostLookup(LookupHostName), display_(display) {
  platform::tcp::ServerHandlers h;
  h.onConnect = [this](platform::tcp::Connection& c) { IdTCPServer1Connect(c); };
  h.onExecute = [this](platform::tcp::Connection& c) { IdTCPServer1Execute(c); };
  h.onDisconnect = [this](platform::tcp::Connection& c) { IdTCPServer1Disconnect(c); };
  h.log = [](const std::string& line) { SaveErr(line); };
  tcp_ = std::make_unique<platform::tcp::TcpServer>(std::move(h));
}

RequestServer::~RequestServer() {
  Stop();
}

void RequestServer::Start(uint16_t port) {
  listen_.Set({false, port, std::string(kListenStarting)});
  lookups_.Abandon();  // Stop does not wait for a lookup in the resolver
  tcp_->Stop();
  lookups_.Reopen();
  try {
    tcp_->Start(port);
  } catch (const std::exception& e) {
    listen_.Set({false, port, e.what()});
    throw;
  }
  listen_.Set({true, tcp_->Port(), {}});
}

void RequestServer::Stop() {
  const ListenState was = listen_.Get();
  if (was.listening) listen_.Set({false, was.port, std::string(kListenStopped)});
  lookups_.Abandon();  // a LIST waiting for its lookup ends at once, storing nothing
  tcp_->Stop();
}

bool RequestServer::Active() const {
  return tcp_->Active();
}

uint16_t RequestServer::Port() const {
  return tcp_->Port();
}

ListenState RequestServer::Listening() const {
  return listen_.Get();
}

void RequestServer::SetLimits(const platform::tcp::TcpServerLimits& limits) {
  tcp_->SetLimits(limits);
}

size_t RequestServer::ConnectionCount() const {
  return tcp_->ConnectionCount();
}

const platform::tcp::TcpServerStats* RequestServer::Stats() const {
  return &tcp_->Stats();
}

std::string RequestServer::SummaryText(int32_t tot, int32_t ovt) {
  std::string s = std::to_string(tot) + " user";
  if (tot > 1) s += 's';
  s += ", " + std::to_string(ovt) + " OVT user";
  if (ovt > 1) s += 's';
  return s;
}

void RequestServer::CheckConnections() {
  SaveErr("CheckConnections");
  clients.With([this](TableTransaction& tx) {
    ConnectionCounts& n = tx.counts();
    n = ConnectionCounts{};
    for (const TCliente& slot : tx.table().slots) {
      if (slot.fold.empty()) continue;
      ++n.TotConnections;
      if (IsOvtUser(slot)) ++n.TotOVTConnections;
    }
    // Shown under the lock so that the last count made is also the last one shown.
    display_.ShowSummary(SummaryText(n.TotConnections, n.TotOVTConnections));
    UpdateTrayIcon(n);
  });
}

void RequestServer::UpdateTrayIcon(const ConnectionCounts& counts) {
  display_.ShowTrayConnected(counts.TotConnections > 0);
}

void RequestServer::IdTCPServer1Connect(platform::tcp::Connection& c) {
  const int free = clients.With([](TableTransaction& tx) { return LowestFreeSlot(tx.table()); });
  SaveErr("IdTCPServer1Connect: m=" + std::to_string(free));
  if (free == -1)
    c.Close();
  else
    c.WriteLine(Headed(std::to_string(free)));
  CheckConnections();
}

void RequestServer::IdTCPServer1Disconnect(platform::tcp::Connection&) {
  SaveErr("IdTCPServer1Disconnect");
  CheckConnections();
}

void RequestServer::IdTCPServer1Execute(platform::tcp::Connection& c) {
  std::string line;
  if (!c.ReadLine(line)) {
    c.Close();
    return;
  }
  // A failing request ends where it fails, what it did so far stays done, and its connection
  // is closed without a further reply. The operator sees no message for it.
  try {
    Serve(c, line);
  } catch (...) {
    c.Close();
  }
}

void RequestServer::Serve(platform::tcp::Connection& c, std::string& line) {
  if (!CheckLineHeader(line) || line.size() < 4) {
    metrics.CountWrongCode();
    c.WriteLine("Wrong code");
    return;
  }
  std::string word = line.substr(0, 4);
  display_.ShowCommandWord(word);
  std::string args = line.substr(4);
  const Command command = SelectCommand(word);
  metrics.CountRequest(command, word);
  switch (command) {
    case Command::LIST:
      DoList(c, args);
      break;
    case Command::NAME:
      c.WriteLine(Headed("The server is active"));
      break;
    case Command::QUIT:
      DoRemove(c, args, true);
      break;
    case Command::ERAS:
      DoRemove(c, args, false);
      break;
    case Command::STOP:
      c.WriteLine("OK");
      c.Close();
      SaveErr("Disconnect");
      break;
    case Command::stou:
      DoStou(c, args);
      break;
    case Command::stin:
      c.WriteLine(Headed(std::to_string(StatusNumber.load())));
      break;
    case Command::MAIN:
      DoMain(c, args);
      break;
    case Command::INDX:
      DoIndx(c, args);
      break;
    case Command::MESG:
      DoMesg(c, args);
      break;
    case Command::INFO:
      DoInfo(c, args);
      break;
    case Command::None:
      // A word that is no keyword changes nothing; the plain rejection tells the client.
      metrics.CountWrongCode();
      c.WriteLine("Wrong code");
      break;
  }
}

void RequestServer::DoList(platform::tcp::Connection& c, const std::string& args) {
  const std::string ip = c.PeerIP().substr(0, kMaxFieldLength);
  RequestValues v;
  LogOnExit written(v.log);
  TCliente who;  // the identity the reverse lookup is for
  bool lookup = false;
  const int slot = clients.With([&](TableTransaction& tx) {
    // No slot, or an index above 36 that names none: nothing stored, no reply.
    if (!FindClient(tx, v, args) || !IsSlot(v.index)) return -1;
    TCliente& s = tx.table().slots[v.index];
    s.fold = v.remaining;
    s.IdApp = v.id;
    s.IdPcApp = v.name.substr(0, kMaxFieldLength);
    s.IP = ip;
    v.log.push_back("LIST: [" + std::to_string(v.index) + "] " + s.HostName + " " + s.DomainName);
    lookup = s.HostName.empty();
    if (lookup)
      who = s;
    else
      ShowListBoxItem(tx.table(), v.index, display_, v.log);
    return v.index;
  });
  WriteLog(v.log);
  if (slot == -1) return;
  if (lookup) {
    // The lookup may take seconds; it must not hold up the table. Its result goes only into a
    // slot that still holds the same client and still has no host name. A stopping server
    // abandons it: the result is then empty and nothing is stored.
    const std::string host = lookups_.Run(hostLookup, who.IP);
    clients.With([&](TableTransaction& tx) {
      TCliente& s = tx.table().slots[slot];
      // An empty result stores nothing: the lookup could not be made, a later LIST tries again.
      if (!host.empty() && s.HostName.empty() && s.fold == who.fold && s.IdApp == who.IdApp &&
          s.IdPcApp == who.IdPcApp && s.IP == who.IP)
        s.HostName = host;
      ShowListBoxItem(tx.table(), slot, display_, v.log);
    });
    WriteLog(v.log);
  }
  CheckConnections();
  c.WriteLine("OK");
}

void RequestServer::DoRemove(platform::tcp::Connection& c, const std::string& args, bool close) {
  c.WriteLine("OK");
  if (close) c.Close();
  RequestValues v;
  LogOnExit written(v.log);
  const bool freed =
      clients.With([&](TableTransaction& tx) { return CloseClient(tx, v, args, display_); });
  WriteLog(v.log);
  if (freed) CheckConnections();
}

void RequestServer::DoStou(platform::tcp::Connection& c, const std::string& args) {
  uint32_t value = 0;
  if (!args.empty()) {
    auto parsed = StrictInt32(args);
    if (!parsed) throw RequestError("'" + args + "' is not a valid integer value");
    value = *parsed;
  }
  StatusNumber.store(value);
  display_.ShowStatusNumber(value);
  c.WriteLine(Headed(std::to_string(value)));
}

void RequestServer::DoMain(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  LogOnExit written(v.log);
  GetNumItm(v, args);
  WriteLog(v.log);
  KeyedValues k = ReadKeyedValues(v.remaining, false);
  // An index above 36 names no slot: the request is refused as a main and stores nothing.
  const int32_t granted = clients.With([&](TableTransaction& tx) {
    if (v.index != -1 && !IsSlot(v.index)) return -1;
    const int slot = v.index == -1 ? 0 : v.index;
    const int32_t kind = MainRule(tx.table(), v.index, k.M);
    TCliente& s = tx.table().slots[slot];
    s.tipo = StoredKind(kind);
    s.hnd = k.H;
    s.wms = k.S;
    ShowListBoxItem(tx.table(), slot, display_, v.log);
    return kind;
  });
  WriteLog(v.log);
  c.WriteLine(Headed("M" + std::to_string(granted)));
}

void RequestServer::DoIndx(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  LogOnExit written(v.log);
  int matched = -1;
  const int slot = clients.With([&](TableTransaction& tx) {
    if (!FindClient(tx, v, args)) GetNewIdx(tx.table(), v);
    const int s = v.index == -1 ? 0 : v.index;
    if (!IsSlot(s)) return -1;  // an index above 36 names no slot
    matched = v.matched;
    ShowListBoxItem(tx.table(), s, display_, v.log);
    return s;
  });
  WriteLog(v.log);
  c.WriteLine(Headed("I" + std::to_string(slot) + "P" + std::to_string(matched)));
}

void RequestServer::DoMesg(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  LogOnExit written(v.log);
  GetNumItm(v, args);
  WriteLog(v.log);
  KeyedValues k = ReadKeyedValues(v.remaining, true);
  std::vector<std::string> lines;
  if (k.U > 0) {
    clients.With([&](TableTransaction& tx) {
      for (int i : MessageTargets(tx.table(), v.index)) {
        const TCliente& s = tx.table().slots[i];
        lines.push_back("U" + std::to_string(i) + "H" + std::to_string(s.hnd) + "S" +
                        std::to_string(s.wms));
      }
    });
  }
  lines.push_back("U-1");
  for (const std::string& text : lines)
    if (!c.WriteLine(Headed(text))) return;
}

void RequestServer::DoInfo(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  LogOnExit written(v.log);
  GetNumItm(v, args);
  WriteLog(v.log);
  clients.With([&](TableTransaction& tx) {
    ClientTable& t = tx.table();
    // Only a slot whose grid row exists takes the names; the row count never exceeds 38, so
    // an index above 36 stores nothing.
    if (IsSlot(v.index) && !v.remaining.empty() && v.index < t.gridRowCount - 1)
      ReadInfoNames(v.remaining, t.slots[v.index]);
  });
  c.WriteLine("OK");
}
