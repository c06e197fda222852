/* A stand-in for the NVIDIA Management Library with scripted answers, for the tests of
 * the Windows loader. It exports what the loader looks up, less what its variant leaves
 * out (NVML_FIXTURE_PARTIAL: no power or fan readings; NVML_FIXTURE_NO_INIT: no
 * nvmlInit_v2), and fixture_set / fixture_get for the tests to script and inspect it. */

#include <string.h>

/* Marks the functions the library exports so the loader and the tests can find them with
   GetProcAddress. */
#define EXPORT __declspec(dllexport)

typedef int nvmlReturn_t;
typedef struct nvmlDevice_st* nvmlDevice_t;

/* Only these codes are produced here; any other status a test scripts is passed back unchanged. */
enum { SUCCESS = 0, INVALID_ARGUMENT = 2, NOT_SUPPORTED = 3 };

/* The single device handed out; its address is the handle, and calls with any other handle are
   rejected. */
static struct nvmlDevice_st { int unused; } device_zero;

/* All scripted state: statuses are 0, that is SUCCESS, after reset, the readings hold the
   defaults, and the two counters record calls for tests to read. */
static struct {
  int init_status, handle_status, temperature_status, clock_status, power_status, fan_status;
  int temperature, graphics_clock, memory_clock, power, fan;
  int init_calls, shutdown_calls;
} s;

/* Zeroes every field, which clears the counters and sets every status to SUCCESS, then sets the
   default readings the tests expect. */
static void reset(void) {
  memset(&s, 0, sizeof s);
  s.temperature = 64;
  s.graphics_clock = 1980;
  s.memory_clock = 9501;
  s.power = 120456;
  s.fan = 55;
}

/* Finds a field by linear search of its name; an unknown name gives a null pointer, which
   fixture_set ignores and fixture_get reports as -1. */
static int* field(const char* name) {
  static const struct { const char* name; int* value; } fields[] = {
      {"init_status", &s.init_status},       {"handle_status", &s.handle_status},
      {"temperature_status", &s.temperature_status}, {"clock_status", &s.clock_status},
      {"power_status", &s.power_status},     {"fan_status", &s.fan_status},
      {"temperature", &s.temperature},       {"graphics_clock", &s.graphics_clock},
      {"memory_clock", &s.memory_clock},     {"power", &s.power},
      {"fan", &s.fan},                       {"init_calls", &s.init_calls},
      {"shutdown_calls", &s.shutdown_calls},
  };
  for (unsigned k = 0; k < sizeof fields / sizeof fields[0]; ++k) {
    if (strcmp(fields[k].name, name) == 0) return fields[k].value;
  }
  return 0;
}

EXPORT void fixture_set(const char* name, int value) {
  /* The name reset restores the defaults instead of naming a field. */
  if (strcmp(name, "reset") == 0) {
    reset();
    return;
  }
  int* f = field(name);
  if (f) *f = value;
}

EXPORT int fixture_get(const char* name) {
  int* f = field(name);
  return f ? *f : -1;
}

/* Writes the value only on success, so a failing status leaves *out untouched and is returned as
   it was scripted. */
static nvmlReturn_t answer(int status, unsigned int* out, int value) {
  if (status != SUCCESS) return status;
  *out = (unsigned int)value;
  return SUCCESS;
}

#ifndef NVML_FIXTURE_NO_INIT
EXPORT nvmlReturn_t nvmlInit_v2(void) {
  ++s.init_calls;
  return s.init_status;
}
#endif

EXPORT nvmlReturn_t nvmlShutdown(void) {
  ++s.shutdown_calls;
  return SUCCESS;
}

EXPORT nvmlReturn_t nvmlDeviceGetHandleByIndex_v2(unsigned int index, nvmlDevice_t* device) {
  if (s.handle_status != SUCCESS) return s.handle_status;
  /* The scripted status is checked first, so a failure applies even to index 0. */
  if (index != 0) return INVALID_ARGUMENT;
  *device = &device_zero;
  return SUCCESS;
}

EXPORT nvmlReturn_t nvmlDeviceGetTemperature(nvmlDevice_t device, int sensor, unsigned int* temperature) {
  if (device != &device_zero || sensor != 0) return INVALID_ARGUMENT;
  return answer(s.temperature_status, temperature, s.temperature);
}

EXPORT nvmlReturn_t nvmlDeviceGetClockInfo(nvmlDevice_t device, int type, unsigned int* clock) {
  if (device != &device_zero) return INVALID_ARGUMENT;
  /* Type 0 answers with the graphics clock and type 2 with the memory clock, sharing one status;
     any other type is not supported. */
  if (type == 0) return answer(s.clock_status, clock, s.graphics_clock);
  if (type == 2) return answer(s.clock_status, clock, s.memory_clock);
  return NOT_SUPPORTED;
}

#ifndef NVML_FIXTURE_PARTIAL
EXPORT nvmlReturn_t nvmlDeviceGetPowerUsage(nvmlDevice_t device, unsigned int* power) {
  if (device != &device_zero) return INVALID_ARGUMENT;
  return answer(s.power_status, power, s.power);
}

EXPORT nvmlReturn_t nvmlDeviceGetFanSpeed_v2(nvmlDevice_t device, unsigned int fan, unsigned int* speed) {
  if (device != &device_zero || fan != 0) return INVALID_ARGUMENT;
  return answer(s.fan_status, speed, s.fan);
}
#endif

/* Resets the state when the library is attached to a process, so it starts from the defaults even
   before a test calls reset. */
int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  (void)instance;
  (void)reserved;
  if (reason == 1) reset(); /* DLL_PROCESS_ATTACH */
  return 1;
}
