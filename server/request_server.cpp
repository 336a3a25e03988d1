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

}  // namespace

RequestServer::RequestServer(StatusDisplay& display)
    : hostLookup(LookupHostName), display_(display) {
  table.ResetAll();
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
  tcp_->Stop();
  tcp_->Start(port);
}

void RequestServer::Stop() {
  tcp_->Stop();
}

bool RequestServer::Active() const {
  return tcp_->Active();
}

uint16_t RequestServer::Port() const {
  return tcp_->Port();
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
  std::lock_guard<std::mutex> lock(lockvars);
  TotConnections = 0;
  TotOVTConnections = 0;
  for (const TCliente& slot : table.slots) {
    if (slot.fold.empty()) continue;
    ++TotConnections;
    if (IsOvtUser(slot)) ++TotOVTConnections;
  }
  // Shown under the lock so that the last count made is also the last one shown.
  display_.ShowSummary(SummaryText(TotConnections, TotOVTConnections));
  UpdateTrayIcon();
}

void RequestServer::UpdateTrayIcon() {
  display_.ShowTrayConnected(TotConnections > 0);
}

void RequestServer::IdTCPServer1Connect(platform::tcp::Connection& c) {
  int free;
  {
    std::lock_guard<std::mutex> lock(lockvars);
    free = LowestFreeSlot(table);
  }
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
  int slot;
  TCliente who;  // the identity the reverse lookup is for
  bool lookup;
  {
    TableLock lock(lockvars);
    // No slot, or an index above 36 that names none: nothing stored, no reply.
    if (!FindClient(table, v, args, &lock) || !IsSlot(v.index)) return;
    slot = v.index;
    TCliente& s = table.slots[slot];
    s.fold = v.remaining;
    s.IdApp = v.id;
    s.IdPcApp = v.name.substr(0, kMaxFieldLength);
    s.IP = ip;
    SaveErr("LIST: [" + std::to_string(slot) + "] " + s.HostName + " " + s.DomainName);
    lookup = s.HostName.empty();
    if (lookup)
      who = s;
    else
      ShowListBoxItem(table, slot, display_);
  }
  if (lookup) {
    // The lookup may take seconds; it must not hold up the table. Its result goes only into a
    // slot that still holds the same client and still has no host name.
    std::string host = hostLookup(who.IP);
    std::lock_guard<std::mutex> lock(lockvars);
    TCliente& s = table.slots[slot];
    // An empty result stores nothing: the lookup could not be made, a later LIST tries again.
    if (!host.empty() && s.HostName.empty() && s.fold == who.fold && s.IdApp == who.IdApp &&
        s.IdPcApp == who.IdPcApp && s.IP == who.IP)
      s.HostName = host;
    ShowListBoxItem(table, slot, display_);
  }
  CheckConnections();
  c.WriteLine("OK");
}

void RequestServer::DoRemove(platform::tcp::Connection& c, const std::string& args, bool close) {
  c.WriteLine("OK");
  if (close) c.Close();
  RequestValues v;
  bool freed;
  {
    TableLock lock(lockvars);
    freed = CloseClient(table, v, args, display_, &lock);
  }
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
  GetNumItm(v, args);
  KeyedValues k = ReadKeyedValues(v.remaining, false);
  int32_t granted = -1;
  {
    std::lock_guard<std::mutex> lock(lockvars);
    // An index above 36 names no slot: the request is refused as a main and stores nothing.
    if (v.index == -1 || IsSlot(v.index)) {
      int slot = v.index == -1 ? 0 : v.index;
      granted = MainRule(table, v.index, k.M);
      TCliente& s = table.slots[slot];
      s.tipo = StoredKind(granted);
      s.hnd = k.H;
      s.wms = k.S;
      ShowListBoxItem(table, slot, display_);
    }
  }
  c.WriteLine(Headed("M" + std::to_string(granted)));
}

void RequestServer::DoIndx(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  int slot;
  int matched = -1;
  {
    TableLock lock(lockvars);
    if (!FindClient(table, v, args, &lock)) GetNewIdx(table, v);
    slot = v.index == -1 ? 0 : v.index;
    if (IsSlot(slot)) {
      matched = v.matched;
      ShowListBoxItem(table, slot, display_);
    } else {
      slot = -1;  // an index above 36 names no slot
    }
  }
  c.WriteLine(Headed("I" + std::to_string(slot) + "P" + std::to_string(matched)));
}

void RequestServer::DoMesg(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  GetNumItm(v, args);
  KeyedValues k = ReadKeyedValues(v.remaining, true);
  std::vector<std::string> lines;
  if (k.U > 0) {
    std::lock_guard<std::mutex> lock(lockvars);
    for (int i : MessageTargets(table, v.index)) {
      const TCliente& s = table.slots[i];
      lines.push_back("U" + std::to_string(i) + "H" + std::to_string(s.hnd) + "S" +
                      std::to_string(s.wms));
    }
  }
  lines.push_back("U-1");
  for (const std::string& text : lines)
    if (!c.WriteLine(Headed(text))) return;
}

void RequestServer::DoInfo(platform::tcp::Connection& c, const std::string& args) {
  RequestValues v;
  GetNumItm(v, args);
  {
    std::lock_guard<std::mutex> lock(lockvars);
    // Only a slot whose grid row exists takes the names; the row count never exceeds 38, so
    // an index above 36 stores nothing.
    if (IsSlot(v.index) && !v.remaining.empty() && v.index < table.gridRowCount - 1)
      ReadInfoNames(v.remaining, table.slots[v.index]);
  }
  c.WriteLine("OK");
}
