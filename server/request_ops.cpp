#include "server/request_ops.h"

#include <array>
#include <cstdint>
#include <limits>

#include "platform/sys/local_time.h"
#include "platform/sys/sys.h"
#include "util/line_header.h"
#include "util/numbers.h"
#include "util/text_search.h"

namespace {

constexpr std::string_view kKeywordText = "LIST NAME QUIT ERAS STOP stou stin MAIN INDX MESG INFO";

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}
char UpperAscii(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

// Whether `text` upper-cased (a..z only) holds `upper` at `pos`.
bool UpperMatchAt(std::string_view text, size_t pos, std::string_view upper) {
  if (pos + upper.size() > text.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i)
    if (UpperAscii(text[pos + i]) != upper[i]) return false;
  return true;
}

// Below this many bytes of folds to search, the search runs under the lock: a copy would cost
// about as much.
constexpr size_t kSearchOnCopyBytes = 64u << 10;
// Searches on a copy before the search runs under the lock after all.
constexpr int kSearchOnCopyTries = 2;

// The folds of every slot, one after the other in one buffer. The buffer is made, and its pages
// touched, with the lock released: under the lock the copy then costs a memcpy and no page
// faults (a fresh copy of 36 folds a request line long faults in about 150 pages).
class FoldCopy {
 public:
  // Room for `bytes` of folds.
  explicit FoldCopy(size_t bytes) : bytes_(bytes, '\0') {}
  // Copies the folds `searched` gives; false when they no longer fit.
  template <typename Searched>
  bool Take(const Searched& searched) {
    size_t at = 0;
    for (int i = 0; i < kSlotCount; ++i) {
      const std::string_view fold = searched(i);
      if (fold.size() > bytes_.size() - at) return false;
      fold.copy(bytes_.data() + at, fold.size());
      at += fold.size();
      end_[i] = at;
    }
    return true;
  }
  std::string_view Fold(int i) const {
    const size_t begin = i == 0 ? 0 : end_[i - 1];
    return std::string_view(bytes_).substr(begin, end_[i] - begin);
  }

 private:
  std::string bytes_;
  SlotArray<size_t> end_{};  // where each slot's fold ends in bytes_
};

// A fold shorter than the name cannot hold it; a free slot's fold is empty.
std::string_view Searched(const ClientTable& t, int i, std::string_view name) {
  const std::string& fold = t.slots[i].fold;
  return fold.size() >= name.size() ? std::string_view(fold) : std::string_view();
}

// The first slot whose fold holds `name` (not empty), -1 when none does; under the lock.
int FirstFoldHolding(const ClientTable& t, std::string_view name) {
  const TextSearch search(name);
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string_view fold = Searched(t, i, name);
    if (!fold.empty() && search.FindIn(fold) != std::string_view::npos) return i;
  }
  return -1;
}

// The same, searching a copy of long folds with the lock released; see FindClient.
int FirstFoldHolding(TableTransaction& tx, std::string_view name) {
  const TextSearch search(name);
  auto searched = [&](int i) { return Searched(tx.table(), i, name); };
  for (int attempt = 0; attempt < kSearchOnCopyTries; ++attempt) {
    size_t bytes = 0;
    for (int i = 0; i < kSlotCount; ++i) bytes += searched(i).size();
    if (bytes <= kSearchOnCopyBytes) break;
    FoldCopy copy = tx.Unlocked([bytes] { return FoldCopy(bytes); });
    if (!copy.Take(searched)) continue;  // the folds grew meanwhile
    const int found = tx.Unlocked([&] {
      for (int i = 0; i < kSlotCount; ++i)
        if (!copy.Fold(i).empty() && search.FindIn(copy.Fold(i)) != std::string_view::npos)
          return i;
      return -1;
    });
    // Slots after the one found do not count: the first match wins.
    bool unchanged = true;
    for (int i = 0; i <= (found == -1 ? kSlotCount - 1 : found) && unchanged; ++i)
      unchanged = searched(i) == copy.Fold(i);
    if (unchanged) return found;
  }
  return FirstFoldHolding(tx.table(), name);
}

void TakeKeyed(std::string& text, std::string_view tag, int32_t& value) {
  KeyedSpan span;
  if (ReadKeyedInteger(tag, text, value, &span)) text.erase(span.pos, span.len);
}

}  // namespace

void GetNumItm(RequestValues& v, std::string_view args) {
  v.remaining.assign(args);
  v.indexText.clear();
  v.log.push_back("GetNumItm: " + v.remaining);
  size_t i = 0;
  for (; i < args.size() && args[i] != ' '; ++i)
    if (IsDigit(args[i])) v.indexText += args[i];
  v.remaining.erase(0, i);
  v.index = -1;
  if (!v.indexText.empty()) {
    int64_t value = 0;
    for (char ch : v.indexText) {
      value = value * 10 + (ch - '0');
      if (value > std::numeric_limits<int32_t>::max())
        throw RequestError("'" + v.indexText + "' is not a valid integer value");
    }
    v.index = static_cast<int32_t>(value);
  }
  v.remaining.erase(0, v.remaining.find_first_not_of(' '));
}

int LowestFreeSlot(const ClientTable& t) {
  for (int i = 0; i < kSlotCount; ++i)
    if (t.slots[i].fold.empty()) return i;
  return -1;
}

void GetNewIdx(const ClientTable& t, RequestValues& v) {
  v.indexText.clear();
  int free = LowestFreeSlot(t);
  if (free >= 0) {
    v.index = free;
    v.indexText = std::to_string(free);
    v.outcome = " added";
  }
  v.log.push_back("GetNewIdx: " + v.indexText);
}

namespace {

// FindClient with the search by name given: `byName` yields the first slot whose fold holds a
// name, -1 for none.
template <class ByName>
bool Identify(ClientTable& t, RequestValues& v, std::string_view args, ByName byName) {
  v.id = -1;
  GetNumItm(v, args);
  auto matchAt = [&v](int slot, const char* outcome) {
    v.index = slot;
    v.indexText = std::to_string(slot);
    v.matched = slot;
    v.outcome = outcome;
  };

  if (v.index != -1 && !v.remaining.empty()) {
    // name(id)application text; from here on the identification yields a slot.
    v.outcome = " new";
    size_t open = v.remaining.find('(');
    if (open == std::string::npos || open == 0) return true;
    v.name = v.remaining.substr(0, open);
    v.remaining.erase(0, open + 1);
    size_t close = v.remaining.find(')');
    if (close == std::string::npos || close == 0) return true;
    if (auto id = StrictInt32(std::string_view(v.remaining).substr(0, close)))
      v.id = static_cast<int32_t>(*id);
    v.remaining.erase(0, close + 1);
    for (int i = 0; i < kSlotCount; ++i) {
      const TCliente& s = t.slots[i];
      if (s.fold == v.remaining && s.IdApp == v.id && s.IdPcApp == v.name) {
        matchAt(i, " existing");
        return true;
      }
    }
    GetNewIdx(t, v);
    return true;
  }

  // name[...: finds an existing entry by its name alone and never allocates.
  size_t bracket = v.remaining.find('[');
  if (bracket == std::string::npos || bracket == 0) return false;
  v.name = v.remaining.substr(0, bracket);
  const int slot = byName(v.name);
  if (slot == -1) return false;
  matchAt(slot, " existing old");
  return true;
}

// CloseClient once the identification has run.
bool Remove(ClientTable& t, RequestValues& v, bool identified, StatusDisplay& d) {
  if (!identified || !IsSlot(v.index)) return false;
  t.slots[v.index] = TCliente{};
  t.lastAccess[v.index].clear();
  v.log.push_back("Close" + v.outcome + ": [" + v.indexText + "]");
  d.BlankGridRow(v.index + 1);
  return true;
}

}  // namespace

bool FindClient(ClientTable& t, RequestValues& v, std::string_view args) {
  return Identify(t, v, args, [&t](std::string_view name) { return FirstFoldHolding(t, name); });
}

bool FindClient(TableTransaction& tx, RequestValues& v, std::string_view args) {
  return Identify(tx.table(), v, args,
                  [&tx](std::string_view name) { return FirstFoldHolding(tx, name); });
}

bool CloseClient(ClientTable& t, RequestValues& v, std::string_view args, StatusDisplay& d) {
  const bool identified = FindClient(t, v, args);
  return Remove(t, v, identified, d);
}

bool CloseClient(TableTransaction& tx, RequestValues& v, std::string_view args, StatusDisplay& d) {
  const bool identified = FindClient(tx, v, args);
  return Remove(tx.table(), v, identified, d);
}

int32_t MainRule(const ClientTable& t, int32_t index, int32_t m) {
  if (index == -1) return m;
  for (int i = 0; i < kSlotCount; ++i)
    if (i != index && t.slots[i].tipo == 1) return -1;
  return m;
}

int8_t StoredKind(int32_t granted) {
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(granted) & 0xFFu));
}

std::vector<int> MessageTargets(const ClientTable& t, int32_t index) {
  std::vector<int> out;
  for (int i = 0; i < kSlotCount; ++i) {
    const TCliente& s = t.slots[i];
    if (i != index && s.tipo == 0 && s.hnd != 0 && s.wms != 0) out.push_back(i);
  }
  return out;
}

KeyedValues ReadKeyedValues(std::string text, bool withU) {
  KeyedValues k;
  TakeKeyed(text, "H", k.H);
  TakeKeyed(text, "S", k.S);
  TakeKeyed(text, "M", k.M);
  if (withU) TakeKeyed(text, "U", k.U);
  return k;
}

void ReadInfoNames(std::string_view text, TCliente& c) {
  size_t q1 = text.find('"');
  if (q1 == std::string_view::npos) return;
  size_t q2 = text.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return;
  c.HostName.assign(text.substr(q1 + 1, q2 - q1 - 1));
  size_t q3 = text.find('"', q2 + 1);
  if (q3 == std::string_view::npos) return;
  size_t q4 = text.find('"', q3 + 1);
  if (q4 == std::string_view::npos) return;
  c.DomainName.assign(text.substr(q3 + 1, q4 - q3 - 1));
}

std::string KindText(int8_t tipo) {
  if (tipo == 0) return "user";
  if (tipo == 1) return "main";
  return "local";
}

std::string LastAccessText(std::chrono::system_clock::time_point at) {
  const platform::sys::LocalTime t = platform::sys::LocalTimeAt(at);
  std::string text = platform::sys::ShortDateText(t);
  if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.millisecond != 0)
    text += " " + platform::sys::LongTimeText(t);
  return text;
}

GridCells RowCells(const TCliente& c, const std::string& lastAccess) {
  return {c.fold, c.IdPcApp, KindText(c.tipo), c.IP, c.HostName, c.DomainName, lastAccess};
}

void ShowListBoxItem(ClientTable& t, int slot, StatusDisplay& d, PendingLog& log) {
  if (!IsSlot(slot)) return;
  log.push_back("ShowListBoxItem: snn=" + std::to_string(slot));
  if (t.gridRowCount < slot + 2) t.gridRowCount = slot + 2;
  t.lastAccessAt[slot] = std::chrono::system_clock::now();
  t.lastAccess[slot] = LastAccessText(t.lastAccessAt[slot]);
  d.ShowGridRow(slot + 1, RowCells(t.slots[slot], t.lastAccess[slot]), t.gridRowCount);
}

std::string LookupHostName(const std::string& ip) {
  bool tryLater = false;
  std::string name = platform::sys::ReverseLookupIPv4(ip, &tryLater);
  if (tryLater) return {};
  return name.empty() ? "*Not Available*" : name;
}

Command SelectCommand(std::string_view word) {
  if (word.size() != 4) return Command::None;
  size_t pos = kKeywordText.find(word);
  if (pos == std::string_view::npos) return Command::None;
  return static_cast<Command>(pos / 5);
}

std::string_view CommandName(Command c) {
  if (c == Command::None) return {};
  return kKeywordText.substr(static_cast<size_t>(c) * 5, 4);
}

bool IsOvtUser(const TCliente& c) {
  std::string_view fold = c.fold;
  if (fold.size() == 7 && UpperMatchAt(fold, 0, "ORVOTEC")) return true;
  if (c.IdApp == 0) return true;
  for (size_t i = 0; i + 9 <= fold.size(); ++i)
    if (fold[i] == '(' && UpperMatchAt(fold, i, "(ORVOTEC)")) return true;
  return false;
}
