#include "platform/threads.h"

#include <pthread.h>

#include <string>
#include <thread>

namespace morlinex::platform {

void set_current_thread_name(std::string_view name) {
  // The kernel keeps at most 15 bytes of a thread's name (16 with the terminator).
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

void sleep_precisely(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace morlinex::platform
