#pragma once
// Enumeration of network resources: open a container (or the top of the network), fetch as
// many of its entries as fit into a byte budget, close. The network browser and the link
// server search walk the network through this interface; the application uses the SMB
// backend (smb_net_enum.h) on Linux and the network providers on Windows
// (application_net_enum.h), tests an in-memory tree (memory_net_enum.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::netenum {

// Usage bits of an entry.
inline constexpr uint32_t kUsageConnectable = 1;  // a share or printer one can connect to
inline constexpr uint32_t kUsageContainer = 2;    // has entries of its own: open it
inline constexpr uint32_t kUsageNoLocalDevice = 4;

struct Entry {
  uint32_t usage = 0;
  std::string remoteName;  // UTF-8; "\\PC1" for a server, "\\PC1\share" for a share
  std::string provider;    // name of the provider that lists it (UTF-8), may be empty
  std::string comment;     // UTF-8, may be empty
  // What the backend needs to open the entry again as a container (an smb:// URL, a node
  // number of the in-memory tree). Not counted in the entry's size.
  std::string locator;
};

// How much of an enumeration budget one entry takes: a fixed record of kEntryRecordBytes
// (four 32-bit fields and four text pointers, as on a 64-bit machine) plus, for each of the
// remote name, the provider and the comment, its length in UTF-16 code units plus one for the
// terminating zero, two bytes each. Every text is counted, an empty one too (2 bytes).
// Example: "\\PC1" with provider "SMB Network" and no comment takes
// 48 + (5+1)*2 + (11+1)*2 + (0+1)*2 = 86 bytes.
inline constexpr size_t kEntryRecordBytes = 48;
size_t EntrySize(const Entry& e);
// Length of UTF-8 text in UTF-16 code units (a code point above U+FFFF counts twice; an
// invalid byte counts as one unit).
size_t Utf16Length(const std::string& utf8);
// Length of UTF-8 text in characters (code points; an invalid byte counts as one).
size_t CharLength(const std::string& utf8);

enum class EnumResult {
  Ok,           // one or more entries returned
  NoMoreItems,  // the enumeration has no entries left
  MoreData,     // the next entry alone is larger than the budget; nothing returned
  Error,        // the enumeration failed (network error, closed or unknown handle)
};

using Handle = int64_t;
inline constexpr Handle kNoHandle = 0;

class NetEnum {
 public:
  virtual ~NetEnum() = default;
  // Opens an enumeration of the entries of `container`, or of the top of the network when it
  // is null (whose entries are the providers). Returns kNoHandle when it cannot be opened
  // (not a container, unreachable, refused); never throws.
  virtual Handle Open(const Entry* container) = 0;
  // Appends to `out` the next entries, in order, as long as their sizes (EntrySize) add up
  // to at most `budgetBytes`; the first entry that does not fit stays for the next call.
  // Never throws.
  virtual EnumResult Enumerate(Handle h, size_t budgetBytes, std::vector<Entry>& out) = 0;
  // Ends the enumeration; unknown handles and kNoHandle are ignored.
  virtual void Close(Handle h) = 0;
};

// Owns one open enumeration and closes it when it goes out of scope.
class EnumScope {
 public:
  EnumScope(NetEnum& ne, const Entry* container) : ne_(ne), h_(ne.Open(container)) {}
  ~EnumScope() { ne_.Close(h_); }
  EnumScope(const EnumScope&) = delete;
  EnumScope& operator=(const EnumScope&) = delete;
  bool IsOpen() const { return h_ != kNoHandle; }
  EnumResult Enumerate(size_t budgetBytes, std::vector<Entry>& out) {
    return ne_.Enumerate(h_, budgetBytes, out);
  }

 private:
  NetEnum& ne_;
  Handle h_;
};

// The enumeration buffer of the network walks: 1,600 bytes per container.
inline constexpr size_t kWalkBufferBytes = 1600;

// The network walks (Show Net and the link server search) pass over an entry whose usage is
// exactly connectable, or connectable without a local device: a plain share or printer. An
// entry with any other usage, a container among them, is walked.
bool WalkSkips(const Entry& e);
// The line a walk logs for an entry it reaches at `depth`: "[2] \\PC1 (5)", the name's length
// counted in characters.
std::string WalkLogLine(int depth, const std::string& name);

}  // namespace platform::netenum
