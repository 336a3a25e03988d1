#include "server/client_table.h"

void ClientTable::ResetAll() {
  for (TCliente& slot : slots) slot = TCliente{};
  gridRowCount = 2;
}
