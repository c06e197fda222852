// The commands of this subsystem join the invoke handler as they are built.

#include "audio/endpoints/endpoints.h"
#include "dispatch/arguments.h"

namespace morlinex {

namespace {

// --- endpoint listing ---
void list_audio_devices(CommandContext& context, shell::Invocation& invocation) {
  answer(invocation, audio::list_audio_devices(*context.platform.core_audio));
}

constexpr CommandEntry entries[] = {
    {"list_audio_devices", &list_audio_devices},
};

}  // namespace

std::span<const CommandEntry> audio_commands() { return entries; }

}  // namespace morlinex
