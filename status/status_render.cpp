#include "status/status_render.h"

#include <ctime>
#include <string_view>

#include "server/request_ops.h"
#include "server/request_server.h"
#include "status/escape.h"

namespace {

// Builds a JSON object or array member by member.
class Json {
 public:
  Json& Key(std::string_view k) {
    Sep();
    out_ += JsonString(k) + ":";
    fresh_ = true;
    return *this;
  }
  Json& Str(std::string_view v) { return Raw(JsonString(v)); }
  Json& Num(int64_t v) { return Raw(std::to_string(v)); }
  Json& UNum(uint64_t v) { return Raw(std::to_string(v)); }
  Json& Bool(bool v) { return Raw(v ? "true" : "false"); }
  Json& Open(char c) {
    Raw(std::string(1, c));
    fresh_ = true;
    return *this;
  }
  Json& Close(char c) {
    out_ += c;
    fresh_ = false;
    return *this;
  }
  std::string Take() { return std::move(out_); }

 private:
  Json& Raw(const std::string& v) {
    Sep();
    out_ += v;
    fresh_ = false;
    return *this;
  }
  void Sep() {
    if (!fresh_ && !out_.empty()) out_ += ',';
  }
  std::string out_;
  bool fresh_ = true;
};

void SlotJson(Json& j, const StatusSnapshot& s, int i) {
  const TCliente& c = s.table.slots[i];
  j.Open('{').Key("index").Num(i).Key("row").Num(i + 1).Key("used").Bool(SlotUsed(c));
  j.Key("fold").Str(c.fold).Key("IdApp").Num(c.IdApp).Key("IdPcApp").Str(c.IdPcApp);
  j.Key("tipo").Num(c.tipo).Key("kind").Str(KindText(c.tipo)).Key("IP").Str(c.IP);
  j.Key("hnd").Num(c.hnd).Key("wms").Num(c.wms);
  j.Key("HostName").Str(c.HostName).Key("DomainName").Str(c.DomainName);
  j.Key("lastAccess").Str(s.table.lastAccess[i]);
  j.Key("cells").Open('[');
  for (const std::string& cell : SlotCells(s, i)) j.Str(cell);
  j.Close(']').Close('}');
}

void RefusedJson(Json& j, const RefusedCounts& r) {
  j.Open('{').Key("limit").UNum(r.limit).Key("filter").UNum(r.filter);
  j.Key("descriptors").UNum(r.descriptors).Close('}');
}

void CountersJson(Json& j, const StatusSnapshot& s) {
  j.Key("counters").Open('{');
  j.Key("openConnections").Open('{');
  j.Key("request").UNum(s.requestConnections).Key("link").UNum(s.linkConnections).Close('}');
  j.Key("requests").Open('{');
  for (size_t i = 0; i < kCommandCount; ++i) {
    const std::string_view name = CommandName(static_cast<Command>(i));
    j.Key(name.empty() ? "other" : name).UNum(s.requests[i]);
  }
  j.Close('}');
  j.Key("wrongCodeReplies").UNum(s.wrongCode);
  j.Key("refused").Open('{');
  RefusedJson(j.Key("request"), s.refused);
  RefusedJson(j.Key("link"), s.linkRefused);
  j.Close('}');
  j.Key("logLinesWritten").UNum(s.logLinesWritten).Key("logBytesWritten").UNum(s.logBytesWritten);
  j.Close('}');
}

}  // namespace

bool SlotShown(const StatusSnapshot& s, int slot, SlotSelection rows) {
  return rows == SlotSelection::All || SlotUsed(s.table.slots[slot]);
}

GridCells SlotCells(const StatusSnapshot& s, int slot) {
  return RowCells(s.table.slots[slot], s.table.lastAccess[slot]);
}

std::string IsoTime(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string CaptionText(const StatusInfo& info) {
  return info.version + " Domain: " + info.domain + " User: " + info.user;
}

std::vector<std::string> AddressLines(const StatusInfo& info, uint16_t port) {
  if (info.addresses.empty()) return {"NO IP"};
  std::vector<std::string> lines;
  for (const std::string& a : info.addresses) lines.push_back(a + " :" + std::to_string(port));
  return lines;
}

std::string StatusJson(const StatusSnapshot& s, const StatusInfo& info, SlotSelection rows) {
  Json j;
  j.Open('{');
  j.Key("version").Str(info.version).Key("domain").Str(info.domain).Key("user").Str(info.user);
  j.Key("caption").Str(CaptionText(info));
  j.Key("startTime").Str(IsoTime(info.startTime)).Key("time").Str(IsoTime(s.taken));
  j.Key("summary").Str(RequestServer::SummaryText(s.totConnections, s.totOvtConnections));
  j.Key("users").Num(s.totConnections).Key("ovtUsers").Num(s.totOvtConnections);
  j.Key("commandWord").Str(s.commandWord).Key("statusNumber").UNum(s.statusNumber);
  j.Key("port").Num(s.port).Key("listening").Bool(s.listening);
  j.Key("addresses").Open('[');
  for (const std::string& a : AddressLines(info, s.port)) j.Str(a);
  j.Close(']');
  j.Key("gridRows").Num(s.table.gridRowCount);
  j.Key("allSlots").Bool(rows == SlotSelection::All);
  j.Key("slots").Open('[');
  for (int i = 0; i < kSlotCount; ++i)
    if (SlotShown(s, i, rows)) SlotJson(j, s, i);
  j.Close(']');
  CountersJson(j, s);
  j.Key("log").Open('[');
  for (const std::string& line : s.log) j.Str(line);
  j.Close(']');
  j.Close('}');
  return j.Take() + "\n";
}
