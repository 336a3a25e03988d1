#include "status/status_render.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/sys/local_time.h"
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
  Json& Null() { return Raw("null"); }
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
  j.Key("lastAccess").Str(s.table.lastAccess[i]).Key("lastAccessTime");
  if (s.table.lastAccess[i].empty()) {
    j.Null();
  } else {
    j.Str(IsoLocalTime(s.table.lastAccessAt[i]));
  }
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

namespace {

constexpr std::string_view kVersionPrefix = "v.";
constexpr int kMinutesPerHour = 60;
constexpr int kHttpOk = 200;
constexpr int kHttpServiceUnavailable = 503;

// YYYY-MM-DDThh:mm:ss of the fields, the zone still to be written.
std::string IsoFields(int year, int month, int day, int hour, int minute, int second) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return buf;
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(t - day)};
  return IsoFields(static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                   static_cast<int>(hms.seconds().count())) +
         "Z";
}

std::string IsoLocalTime(std::chrono::system_clock::time_point t) {
  const platform::sys::LocalTime l = platform::sys::LocalTimeAt(t);
  const int offset = std::abs(l.utcOffsetMinutes);
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", l.utcOffsetMinutes < 0 ? '-' : '+',
                offset / kMinutesPerHour, offset % kMinutesPerHour);
  return IsoFields(l.year, l.month, l.day, l.hour, l.minute, l.second) + zone;
}

std::string BuildVersion(const StatusInfo& info) {
  const std::string_view v = info.version;
  return std::string(
      v.substr(0, kVersionPrefix.size()) == kVersionPrefix ? v.substr(kVersionPrefix.size()) : v);
}

std::string ListenText(const ListenState& listen) {
  const std::string port = std::to_string(listen.port);
  if (listen.listening) return "listening on port " + port;
  return "not listening on port " + port + " (" + listen.reason + ")";
}

HealthAnswer HealthCheck(const ListenState& listen) {
  if (listen.listening) return {kHttpOk, "ok\n"};
  return {kHttpServiceUnavailable, ListenText(listen) + "\n"};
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
  j.Key("port").Num(s.listen.port).Key("listening").Bool(s.listen.listening);
  j.Key("listenReason").Str(s.listen.reason).Key("listenText").Str(ListenText(s.listen));
  j.Key("addresses").Open('[');
  for (const std::string& a : AddressLines(info, s.listen.port)) j.Str(a);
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
