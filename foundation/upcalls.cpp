#include "foundation/upcalls.h"

FoundationUpcalls& GetFoundationUpcalls() {
  // Constant-initialised, so entries written by other files' initialisers
  // are never overwritten by this one, whatever the order of initialisation.
  static constinit FoundationUpcalls table{};
  return table;
}
