#include "foundation/commands.h"

#define SM_DEFINE_COMMAND(n) SM_DEFINE_STRID(n);
SM_COMMAND_NAMES(SM_DEFINE_COMMAND)
#undef SM_DEFINE_COMMAND

#define SM_COMMAND_HOLDER(n) &strid_##n,
CSmStrID* const smCommandHolders[kSmCommandCount] = {SM_COMMAND_NAMES(SM_COMMAND_HOLDER)};
#undef SM_COMMAND_HOLDER
