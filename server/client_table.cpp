#include "server/client_table.h"

void ClientTable::ResetAll() {
  for (TCliente& slot : slots) slot = TCliente{};
  gridRowCount = 2;
  for (std::string& cell : lastAccess) cell.clear();
  lastAccessAt.fill({});
}

RegistrySnapshot ClientRegistry::Snapshot() {
  AnnotatedLock lock(lockvars);
  return RegistrySnapshot{table, counts};
}
