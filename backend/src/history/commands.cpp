// The commands of this subsystem join the invoke handler as they are built.

#include "dispatch/command.h"

namespace morlinex {

std::span<const CommandEntry> history_commands() { return {}; }

}  // namespace morlinex
