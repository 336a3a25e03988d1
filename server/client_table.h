#pragma once
// The 37-slot client table.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

inline constexpr int kSlotCount = 37;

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
  std::array<TCliente, kSlotCount> slots;
  // Rows of the client grid as the handlers know it (heading row included): raised whenever a
  // slot's row is shown, never lowered. Guarded by lockvars like the slots.
  int gridRowCount = 2;
  // The LastAccess cell of each slot's grid row as last shown; empty once the row is blanked.
  // Guarded by lockvars.
  std::array<std::string, kSlotCount> lastAccess;
  void ResetAll();
};
