#pragma once
// The operations of the request commands on the client table: the index token, the client's
// identification, slot allocation and removal, the main rule, the messaging filter and the
// cells of a slot's grid row. Every function that takes a ClientTable expects the caller to
// hold lockvars (to be inside ClientRegistry::With); none of them takes it. The forms that take
// the caller's TableTransaction instead may release the lock for a while (below).
//
// None of them writes to the log: each appends its log lines, in the order of its steps, to the
// request's values (v.log) or to the list it is given, and the caller writes them with SaveErr
// once it has released lockvars, so that a slow log never holds up the table.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/client_table.h"
#include "server/display.h"

// Log lines made under lockvars, for SaveErr once it is released; oldest first.
using PendingLog = std::vector<std::string>;

// A request that meets an unreadable number (index digits beyond 32 bits, a bad stou value)
// fails: its connection is closed without a further reply.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The values one request's operations share. Each request starts with these defaults.
struct RequestValues {
  int32_t index = -1;     // slot given by the request or chosen; -1: none given
  std::string indexText;  // the index for the log: the digits as sent, or the chosen slot
  std::string remaining;  // what is left of the argument text
  std::string name;       // text before the parenthesis or bracket
  int32_t id = -1;        // number in parentheses, -1 when absent or invalid
  int matched = -1;       // slot whose entry the identification matched, -1 otherwise
  std::string outcome;    // " new", " existing", " added", " existing old" or empty
  PendingLog log;         // the request's log lines not yet written, oldest first
};

// True for 0..36: an index above 36 names no slot.
inline bool IsSlot(int32_t index) {
  return index >= 0 && index < kSlotCount;
}

// The index token: the characters up to the first blank, of which only the digits count;
// then the blanks after it are skipped. Throws RequestError when the digits exceed the signed
// 32-bit range. Reads no slot.
void GetNumItm(RequestValues& v, std::string_view args);

// Identifies the request's client (GetNumItm first). Returns whether it yielded a slot in
// v.index; it may lie above 36 when the request sent such an index and the identification
// used it. Throws RequestError like GetNumItm.
//
// The search by name (the bracket form) reads every fold, each up to a request line long, in
// time linear in their length. This form searches under the lock throughout.
bool FindClient(ClientTable& t, RequestValues& v, std::string_view args);
// The same for the table of `tx`, but with folds of more than a few pages the bracket form
// searches a copy of them with the lock released (tx.Unlocked) and takes the result only when
// the slots it searched still hold what it searched (else it searches again, in the end under
// the lock), so that the lock is held for the copy and the check, not for the search. The
// result is the one a search under the lock would give at the moment the lock was taken back.
// The caller holds no reference into the table across the call.
bool FindClient(TableTransaction& tx, RequestValues& v, std::string_view args);
// Puts the lowest free slot into v.index; leaves the index alone when none is free.
void GetNewIdx(const ClientTable& t, RequestValues& v);
// Lowest slot whose fold is empty, -1 when all are in use.
int LowestFreeSlot(const ClientTable& t);
// Removes the request's client: resets its slot and blanks its grid row. Returns whether a
// slot was reset (the caller then refreshes the status display, outside the lock). The form
// with `tx` identifies the client as FindClient(tx, ...) does, releasing the lock for a while.
bool CloseClient(ClientTable& t, RequestValues& v, std::string_view args, StatusDisplay& d);
bool CloseClient(TableTransaction& tx, RequestValues& v, std::string_view args, StatusDisplay& d);

// The kind MAIN grants for `index` (-1: no index, slot 0 without any check) and request `m`.
int32_t MainRule(const ClientTable& t, int32_t index, int32_t m);
// The kind as the slot stores it: the low 8 bits read as a signed number.
int8_t StoredKind(int32_t granted);
// Slots MESG lists for a requester at `index`, in slot order.
std::vector<int> MessageTargets(const ClientTable& t, int32_t index);

// Keyed values of MAIN and MESG, each preset with its default; read in the order H, S, M, U,
// each found span removed before the next tag is read.
struct KeyedValues {
  int32_t H = 0;
  int32_t S = 0;
  int32_t M = -1;
  int32_t U = 0;
};
KeyedValues ReadKeyedValues(std::string text, bool withU);

// INFO: the first quoted string becomes HostName, the second DomainName; a missing closing
// quote ends the reading.
void ReadInfoNames(std::string_view text, TCliente& c);

// "user" for 0, "main" for 1, "local" for anything else.
std::string KindText(int8_t tipo);
// The local date and time of `t` in the locale's short date and long time format, the time
// left out at exact midnight.
std::string LastAccessText(std::chrono::system_clock::time_point t);
GridCells RowCells(const TCliente& c, const std::string& lastAccess);
// Shows the slot's grid row (raising the grid's row count when needed), its log line appended
// to `log`. Ignores a non-slot.
void ShowListBoxItem(ClientTable& t, int slot, StatusDisplay& d, PendingLog& log);

// Reverse IPv4 lookup; "*Not Available*" when the resolver gives no name. Empty when it could
// not look for want of resources (descriptors, memory, a resolver that asks to try again):
// nothing is then to be stored, so that a later LIST tries again. Slow: never call it while
// holding lockvars.
std::string LookupHostName(const std::string& ip);

// The command words, in the order of the keyword text.
enum class Command { LIST, NAME, QUIT, ERAS, STOP, stou, stin, MAIN, INDX, MESG, INFO, None };
// The keyword whose five-character span holds the first occurrence of `word` in the keyword
// text "LIST NAME QUIT ERAS STOP stou stin MAIN INDX MESG INFO"; None when it occurs nowhere.
Command SelectCommand(std::string_view word);
// The keyword of `c` ("LIST"); empty for None.
std::string_view CommandName(Command c);

// Counting of CheckConnections: whether an occupied slot counts as an OVT user.
bool IsOvtUser(const TCliente& c);
