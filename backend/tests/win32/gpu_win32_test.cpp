// The GPU tester's Windows layer against the system's own DXGI, Direct3D 11, user32,
// registry and PDH (here Wine's, on an Xvfb display), and the NVML loader against the
// stand-in libraries built beside this test.

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "gpu/adapters/adapters.h"
#include "gpu/displays/displays.h"
#include "gpu/telemetry/telemetry.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/gpu.h"
#include "platform/win32/os_error.h"
#include "platform/win32/registry.h"

namespace morlinex::testing {
namespace {

namespace win32 = platform::win32;

// Wine's ntdll exports wine_get_version and the Windows one does not, so its presence tells the
// two apart; tests use it where Wine's answers are known to differ.
bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Each listed adapter must have a description, a 21-character LUID text and a vendor name equal to
// vendor_name of its id.
TEST(Win32Graphics, ListsTheAdaptersWithALuidAndAFeatureLevel) {
  const auto graphics = win32::make_graphics();
  const auto registry = win32::make_registry();
  const auto adapters = gpu::list_adapters(*graphics, *registry);
  ASSERT_TRUE(adapters.has_value()) << adapters.error().message;
  ASSERT_FALSE(adapters->empty());
  for (const gpu::AdapterInfo& a : *adapters) {
    EXPECT_FALSE(a.description.empty());
    EXPECT_EQ(a.luid.size(), 21u) << a.luid;
    EXPECT_EQ(a.vendor, gpu::vendor_name(a.vendor_id));
  }
  // Only the first adapter is required to yield a Direct3D 11 feature level.
  EXPECT_TRUE((*adapters)[0].feature_level.has_value()) << "no Direct3D 11 device on the first adapter";
  // Under Wine exactly one adapter is expected.
  if (running_under_wine()) {
    EXPECT_EQ(adapters->size(), 1u);
  }
}

// Takes \\.\DISPLAY1 as the primary display and expects its size to match the screen metrics, with
// it attached to the desktop and driven by adapter 0.
TEST(Win32Graphics, ListsThePrimaryDisplayAtTheScreenSize) {
  const auto graphics = win32::make_graphics();
  const auto settings = win32::make_display_settings();
  const auto displays = gpu::list_displays(*graphics, *settings);
  ASSERT_TRUE(displays.has_value()) << displays.error().message;
  const gpu::DisplayInfo* primary = nullptr;
  for (const gpu::DisplayInfo& d : *displays) {
    if (d.device_name == "\\\\.\\DISPLAY1") primary = &d;
  }
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(primary->height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_TRUE(primary->attached_to_desktop);
  EXPECT_EQ(primary->driving_adapter_index, 0u);
  // A refresh rate may be absent, but when present it must not be zero.
  if (primary->refresh_hz) {
    EXPECT_GT(*primary->refresh_hz, 0u);
  }
}

TEST(Win32DisplaySettings, ReadsTheCurrentModeOfADeviceByName) {
  const auto settings = win32::make_display_settings();
  // Device names are passed as UTF-16 literals; an unknown name such as DISPLAY99 yields no mode.
  const auto mode = settings->current_mode(u"\\\\.\\DISPLAY1");
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->pels_width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(mode->pels_height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_FALSE(settings->current_mode(u"\\\\.\\DISPLAY99").has_value());
}

// An error object set on this thread supplies the message with its trailing CRLF removed, and the
// HRESULT is kept as its unsigned bit pattern.
TEST(Win32GraphicsFailure, PrefersTheErrorObjectsDescription) {
  win32::ComRef<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  ASSERT_EQ(create->SetDescription(const_cast<LPOLESTR>(L"The adapter went away.\r\n")), S_OK);
  win32::ComRef<IErrorInfo> info;
  ASSERT_EQ(create->QueryInterface(__uuidof(IErrorInfo), info.put_void()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);

  const platform::GraphicsFailure with_object = win32::graphics_failure(static_cast<HRESULT>(0x887A0005));
  EXPECT_EQ(with_object.hresult, 0x887A0005u);
  EXPECT_EQ(with_object.message, "The adapter went away.");

  // The object was taken: the next failure is described by its code.
  const platform::GraphicsFailure by_code = win32::graphics_failure(E_INVALIDARG);
  EXPECT_FALSE(by_code.message.empty());
  EXPECT_NE(by_code.message, "The adapter went away.");
  EXPECT_NE(by_code.message.back(), '\n');

  // A code the system has no words for falls back to "Unknown error" and the code in eight
  // uppercase hex digits.
  EXPECT_EQ(win32::graphics_failure(static_cast<HRESULT>(0xA0001234)).message, "Unknown error 0xA0001234");
}

// A throwaway key under HKLM with subkeys shaped like the display class key's.
class Win32RegistryWalk : public ::testing::Test {
 protected:
  // The process id in the key name keeps test runs apart; creating a key under HKLM needs write
  // access there, and SetUp fails the test without it.
  void SetUp() override {
    path_ = L"SOFTWARE\\MorlinexTest-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                              nullptr),
              ERROR_SUCCESS);
  }
  // Closes the handle, then deletes the whole tree so no subkey is left behind under HKLM.
  void TearDown() override {
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  void set(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetKeyValueW(root_, subkey, name, type, data, bytes), ERROR_SUCCESS);
  }
  // REG_SZ sizes are in bytes and include the terminating null, so the length plus one is
  // multiplied by the size of wchar_t.
  void set_text(const wchar_t* subkey, const wchar_t* name, const wchar_t* text) {
    set(subkey, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
  // The key path in narrow form, as the gpu helpers take it.
  std::string path() const { return win32::narrow(path_); }

  std::wstring path_;
  HKEY root_ = nullptr;
};

// Subkeys 00001 and Properties carry matching ids but are not four digits, so they are skipped;
// 0001 matches despite its SUBSYS suffix and, as the first match, wins over 0002.
TEST_F(Win32RegistryWalk, FindsTheFirstFourDigitSubkeyThatMatches) {
  set_text(L"0000", L"MatchingDeviceId", L"PCI\\VEN_8086&DEV_A780");
  set_text(L"0000", L"DriverVersion", L"intel");
  set_text(L"00001", L"MatchingDeviceId", L"PCI\\VEN_10DE&DEV_2684");
  set_text(L"00001", L"DriverVersion", L"five digits");
  set_text(L"Properties", L"MatchingDeviceId", L"PCI\\VEN_10DE&DEV_2684");
  set_text(L"0001", L"MatchingDeviceId", L"PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE");
  set_text(L"0001", L"DriverVersion", L"32.0.15.6094");
  set(L"0001", L"DriverDate", REG_BINARY, "3\0-\0" "1\0" "4\0", 8);  // the type is not checked
  set_text(L"0002", L"MatchingDeviceId", L"pci\\ven_10de&dev_2684");
  set_text(L"0002", L"DriverVersion", L"second match");

  const auto registry = win32::make_registry();
  // Vendor 0x10DE and device 0x2684 are matched against the VEN_ and DEV_ parts of each
  // MatchingDeviceId.
  const gpu::DriverFacts facts = gpu::find_driver_facts(*registry, path(), 0x10DE, 0x2684);
  EXPECT_EQ(facts.version, "32.0.15.6094");
  EXPECT_EQ(facts.date, "3-14");
  // A vendor and device no subkey names, and a parent key that does not exist, both give no
  // version rather than an error.
  const gpu::DriverFacts none = gpu::find_driver_facts(*registry, path(), 0x1002, 0x73BF);
  EXPECT_EQ(none.version, std::nullopt);
  EXPECT_EQ(gpu::find_driver_facts(*registry, path() + "\\Missing", 0x10DE, 0x2684).version, std::nullopt);
}

// An empty string, a zero-byte value and a missing value all read as nullopt; the five-byte value
// holds two UTF-16 units and one stray byte, which is dropped, giving AB.
TEST_F(Win32RegistryWalk, ReadsValuesInTwoSteps) {
  set_text(L"0000", L"Text", L"3-14-2024");
  set_text(L"0000", L"Empty", L"");
  set(L"0000", L"Odd", REG_BINARY, "A\0B\0C", 5);
  set(L"0000", L"Nothing", REG_BINARY, "", 0);
  const auto key = win32::make_registry()->open_key(path() + "\\0000");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(gpu::read_registry_string(**key, u"Text"), "3-14-2024");
  EXPECT_EQ(gpu::read_registry_string(**key, u"Empty"), std::nullopt);
  EXPECT_EQ(gpu::read_registry_string(**key, u"Odd"), "AB");
  EXPECT_EQ(gpu::read_registry_string(**key, u"Nothing"), std::nullopt);
  EXPECT_EQ(gpu::read_registry_string(**key, u"Missing"), std::nullopt);
  // The key has no subkeys, so index 0 is already past the end and must report
  // registry_no_more_items.
  const auto past_the_end = (*key)->subkey_name(0);
  ASSERT_FALSE(past_the_end.has_value());
  EXPECT_EQ(past_the_end.error(), platform::registry_no_more_items);
}

// An unknown counter path must be refused while a real one is added.
TEST(Win32PerformanceCounters, OpensAQueryAndAddsCountersByTheirEnglishPaths) {
  const auto counters = win32::make_performance_counters();
  auto query = counters->open_query();
  ASSERT_TRUE(query.has_value()) << std::hex << query.error();
  EXPECT_TRUE((*query)->add_english_counter("\\Processor(_Total)\\% Processor Time").has_value());
  const auto missing = (*query)->add_english_counter("\\No Such Object(*)\\Nothing");
  EXPECT_FALSE(missing.has_value());
  (*query)->collect();
  if (running_under_wine()) {
    // Wine has no GPU counters, and its pdh lacks the formatted-array call altogether.
    EXPECT_FALSE(gpu::open_pdh_counters(*counters).has_value());
    GTEST_SKIP() << "Wine cannot read formatted counter arrays";
  }
  auto cpu = (*query)->add_english_counter("\\Processor(*)\\% Processor Time");
  ASSERT_TRUE(cpu.has_value());
  (*query)->collect();
  Sleep(100);
  (*query)->collect();
  // Asking for the size with no buffer must return PDH_MORE_DATA along with the bytes needed,
  // which the following call uses for its buffer.
  const platform::CounterArraySize size = (*query)->formatted_array_size(*cpu, platform::CounterFormat::Double);
  ASSERT_EQ(size.status, platform::pdh_more_data);
  const auto items = (*query)->formatted_array(*cpu, platform::CounterFormat::Double, size.bytes);
  ASSERT_TRUE(items.has_value());
  ASSERT_FALSE(items->empty());
  // Every instance, such as each processor and _Total, must come back with a name.
  for (const platform::CounterItem& item : *items) EXPECT_FALSE(item.name.empty());
}

// --- NVML -------------------------------------------------------------------------------

std::wstring beside_this_test(const wchar_t* file) {
  // Cuts this executable's path after its last slash or backslash, so the file is looked for in
  // the test's own folder.
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring dir(module);
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return dir + file;
}

/// One stand-in library, loaded here too so the test can script it.
class Win32Nvml : public ::testing::Test {
 protected:
  // Loads the fixture itself so the test can script it; the loader later opens the same path,
  // which Windows maps to the same already loaded module, so both see one state, reset here before
  // each test.
  void load(const wchar_t* file) {
    path_ = beside_this_test(file);
    library_ = LoadLibraryW(path_.c_str());
    ASSERT_NE(library_, nullptr) << win32::narrow(path_);
    set_ = reinterpret_cast<SetFn>(reinterpret_cast<void*>(GetProcAddress(library_, "fixture_set")));
    get_ = reinterpret_cast<GetFn>(reinterpret_cast<void*>(GetProcAddress(library_, "fixture_get")));
    ASSERT_NE(set_, nullptr);
    set_("reset", 0);
  }
  void TearDown() override {
    // FreeLibrary drops only this test's reference to the module.
    if (library_ != nullptr) FreeLibrary(library_);
  }
  std::unique_ptr<platform::Nvml> loader() const { return win32::make_nvml(path_, 0); }
  void set(const char* name, int value) { set_(name, value); }
  int get(const char* name) { return get_(name); }

 private:
  using SetFn = void (*)(const char*, int);
  using GetFn = int (*)(const char*);
  std::wstring path_;
  HMODULE library_ = nullptr;
  SetFn set_ = nullptr;
  GetFn get_ = nullptr;
};

// Opening calls nvmlInit_v2 once, the readings equal the fixture's defaults, and destroying the
// session calls nvmlShutdown once.
TEST_F(Win32Nvml, ReadsEveryValueOfDeviceZeroAndShutsDown) {
  load(L"nvml_fixture_full.dll");
  auto session = loader()->open();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(get("init_calls"), 1);
  const auto device = session->device_handle_by_index(0);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(session->gpu_temperature(*device), 64u);
  EXPECT_EQ(session->clock_info(*device, platform::NvmlClock::Graphics), 1980u);
  EXPECT_EQ(session->clock_info(*device, platform::NvmlClock::Memory), 9501u);
  EXPECT_EQ(session->power_usage(*device), 120456u);
  EXPECT_EQ(session->fan_speed(*device, 0), 55u);
  session.reset();
  EXPECT_EQ(get("shutdown_calls"), 1);
}

// Statuses are scripted before opening; a failing status empties only its own reading, and a
// handle failure set after opening is seen on the next lookup, so each lookup goes to the library
// again.
TEST_F(Win32Nvml, AFailedCallEmptiesOnlyItsValue) {
  load(L"nvml_fixture_full.dll");
  set("temperature_status", 999);
  set("fan_status", 3);
  auto session = loader()->open();
  ASSERT_NE(session, nullptr);
  const auto device = session->device_handle_by_index(0);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(session->gpu_temperature(*device), std::nullopt);
  EXPECT_EQ(session->fan_speed(*device, 0), std::nullopt);
  EXPECT_EQ(session->power_usage(*device), 120456u);
  set("handle_status", 6);  // NVML_ERROR_NOT_FOUND
  EXPECT_EQ(session->device_handle_by_index(0), std::nullopt);
}

// The partial library lacks the power and fan exports; the session still opens and only those two
// readings are empty.
TEST_F(Win32Nvml, AMissingReadingFunctionEmptiesOnlyItsValue) {
  load(L"nvml_fixture_partial.dll");
  auto session = loader()->open();
  ASSERT_NE(session, nullptr);
  const auto device = session->device_handle_by_index(0);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(session->power_usage(*device), std::nullopt);
  EXPECT_EQ(session->fan_speed(*device, 0), std::nullopt);
  EXPECT_EQ(session->gpu_temperature(*device), 64u);
}

// A failed init and a missing nvmlInit_v2 both give no session and no shutdown call, and a file
// that does not exist gives no session either.
TEST_F(Win32Nvml, NoSessionWhenInitialisationFailsOrIsMissing) {
  load(L"nvml_fixture_full.dll");
  set("init_status", 9);  // NVML_ERROR_DRIVER_NOT_LOADED
  EXPECT_EQ(loader()->open(), nullptr);
  EXPECT_EQ(get("shutdown_calls"), 0);

  load(L"nvml_fixture_no_init.dll");
  EXPECT_EQ(loader()->open(), nullptr);
  EXPECT_EQ(get("shutdown_calls"), 0);

  EXPECT_EQ(win32::make_nvml(beside_this_test(L"no_such_nvml.dll"), 0)->open(), nullptr);
}

// Under Wine neither GPU counters nor a management library are present, so the reader opens with
// neither source, every reading is empty and the temperature source is Unavailable.
TEST(Win32Telemetry, AMachineWithoutGpuCountersOrNvmlReadsNothing) {
  if (!running_under_wine()) GTEST_SKIP() << "this machine may have both";
  const auto counters = win32::make_performance_counters();
  const auto nvml = win32::make_nvml();
  const gpu::TelemetrySources sources{*counters, *nvml};
  gpu::TelemetryReader reader = gpu::open_telemetry_reader(sources, std::nullopt);
  EXPECT_FALSE(reader.pdh.has_value());
  EXPECT_EQ(reader.nvml, nullptr);
  const gpu::TelemetryReading r = gpu::read_telemetry(reader);
  EXPECT_EQ(r.gpu_util_percent, std::nullopt);
  EXPECT_EQ(r.dedicated_vram_used_bytes, std::nullopt);
  EXPECT_EQ(r.temperature_c, std::nullopt);
  EXPECT_EQ(r.temperature_source, gpu::TempSource::Unavailable);
  gpu::close_telemetry_reader(reader);
}

}  // namespace
}  // namespace morlinex::testing
