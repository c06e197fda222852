// The bindings exporter, run at build time: writes the TypeScript bindings of every
// command into the front end's source folder beside the back end's project folder,
// prints "Wrote <path>" and exits. Any failure ends the process abnormally.

#include "bindings/exporter.h"
#include "platform/console.h"

#ifndef MORLINEX_PROJECT_DIR
#error "MORLINEX_PROJECT_DIR must name the back end's project folder"
#endif

int main() {
  morlinex::platform::use_binary_console_streams();
  morlinex::bindings::run_exporter({morlinex::bindings::bindings_output_path(MORLINEX_PROJECT_DIR), {}});
  return 0;
}
