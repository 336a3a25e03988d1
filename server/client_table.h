#pragma once
// The 37-slot client table and its registry, the one owner of the table, the counters of
// connected users and the lock `lockvars` that guards them.
//
// Every reader and writer goes through the registry: With(fn) runs the table work of one step
// under lockvars, Snapshot() copies the table and the counters for the status view and the
// window. Neither may be called by a thread that is already inside With (lockvars is not
// recursive). The lock is held for table work only: no log line is written and no network or
// disk is waited for under it (the table operations hand their log lines back to the caller,
// who writes them after With returns). Display changes made under it only queue copies.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "util/thread_annotations.h"

inline constexpr int kSlotCount = 37;

// One value for each slot, indexed by the slot number: an int, as the requests carry it (-1 is
// no slot). Callers index only with a slot number in [0, kSlotCount).
template <class T>
struct SlotArray : std::array<T, kSlotCount> {
  using Base = std::array<T, kSlotCount>;
  T& operator[](int slot) { return Base::operator[](static_cast<size_t>(slot)); }
  const T& operator[](int slot) const { return Base::operator[](static_cast<size_t>(slot)); }
};

struct TCliente {
  std::string fold;  // application text; empty: the slot is free
  int8_t tipo = -1;  // 1 main, 0 user, anything else "local"
  std::string IdPcApp;
  std::string IP;
  int32_t hnd = 0;
  int32_t wms = 0;
  int32_t IdApp = 0;
  std::string HostName;
  std::string DomainName;
};

struct ClientTable {
  SlotArray<TCliente> slots;
  // Rows of the client grid as the handlers know it (heading row included): raised whenever a
  // slot's row is shown, never lowered.
  int gridRowCount = 2;
  // The LastAccess cell of each slot's grid row as last shown; empty once the row is blanked.
  SlotArray<std::string> lastAccess;
  // The instant each LastAccess cell shows, for the status view's ISO 8601 times; meaningful
  // while the cell is not empty. Guarded by lockvars.
  SlotArray<std::chrono::system_clock::time_point> lastAccessAt;
  void ResetAll();
};

// The counters of connected users as CheckConnections last counted them.
struct ConnectionCounts {
  int32_t TotConnections = 0;
  int32_t TotOVTConnections = 0;
};

// A copy of the registry's state, taken in one hold of lockvars.
struct RegistrySnapshot {
  ClientTable table;
  ConnectionCounts counts;
};

class TableTransaction;

class ClientRegistry {
 public:
  ClientRegistry() = default;
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // Runs fn(TableTransaction&) with lockvars held and returns what fn returns. Any thread.
  // Exceptions from fn pass through, the lock released.
  template <class Fn>
  decltype(auto) With(Fn&& fn) EXCLUDES(lockvars);
  // The table and the counters as they are now. Any thread.
  RegistrySnapshot Snapshot() EXCLUDES(lockvars);

 private:
  friend class TableTransaction;
  AnnotatedMutex lockvars;
  ClientTable table GUARDED_BY(lockvars);
  ConnectionCounts counts GUARDED_BY(lockvars);
};

// One hold of lockvars, made only by ClientRegistry::With and alive for the call of its fn.
// The references it gives are valid while it holds the lock: Unlocked() releases it for a
// while, and a reference into a slot taken before Unlocked may then see another client's
// values, so every access after it goes through table() again.
class SCOPED_CAPABILITY TableTransaction {
 public:
  TableTransaction(const TableTransaction&) = delete;
  TableTransaction& operator=(const TableTransaction&) = delete;

  ClientTable& table() { return registry_.table; }
  ConnectionCounts& counts() { return registry_.counts; }

  // Runs fn() with lockvars released, then takes it back; for slow work that reads no slot
  // (a search on a copy). Other requests may change the table meanwhile.
  template <class Fn>
  decltype(auto) Unlocked(Fn&& fn) {
    struct Relock {
      TableTransaction& tx;
      ~Relock() { tx.Relock(); }
    } relock{*this};
    Release();
    return std::forward<Fn>(fn)();
  }

 private:
  friend class ClientRegistry;
  explicit TableTransaction(ClientRegistry& r) ACQUIRE(r.lockvars) : registry_(r) {
    registry_.lockvars.lock();
  }
  ~TableTransaction() RELEASE() { registry_.lockvars.unlock(); }
  // The analysis does not follow a scoped hold released and taken back inside its own members;
  // Unlocked pairs the two, also when its fn throws.
  void Release() NO_THREAD_SAFETY_ANALYSIS { registry_.lockvars.unlock(); }
  void Relock() NO_THREAD_SAFETY_ANALYSIS { registry_.lockvars.lock(); }

  ClientRegistry& registry_;
};

template <class Fn>
decltype(auto) ClientRegistry::With(Fn&& fn) {
  TableTransaction tx(*this);
  return std::forward<Fn>(fn)(tx);
}
