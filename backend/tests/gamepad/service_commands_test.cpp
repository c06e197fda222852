// The gamepad commands against the running stand-in service, as the console host runs
// them: the controller list, the stream, polling statistics, mappings and a stopped
// service. Waits have generous limits; the machine may be loaded.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gamepad/standin/service.h"
#include "support/harness.h"

namespace morlinex::gamepad {
namespace {

using morlinex::testing::CommandHarness;
using morlinex::testing::Reply;
using namespace std::chrono_literals;

// The upper bound on every wait and retry loop below.
constexpr auto patience = 20s;

/// Calls until `done` holds for the reply (or the patience runs out); the last reply.
template <class Done>
Reply call_until(CommandHarness& h, std::string_view command, std::string_view args, Done done) {
  // Calls at least once, then retries every 20 ms. The last reply is returned even if done never
  // held, so callers assert on it themselves.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  Reply r = h.call(command, args);
  while (!done(r) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    r = h.call(command, args);
  }
  return r;
}

// Gives an empty string when the message is not an object or has no type.
std::string type_of(const std::string& message) {
  const json::Value m = morlinex::testing::parse_or_fail(message);
  return m.is_object() && m.find("type") ? m.find("type")->as_string() : "";
}

class RunningService : public ::testing::Test {
 protected:
  RunningService() { h.start_gamepad_service(); }
  CommandHarness h;
};

// The default machine lists three controllers: a mapped pad, a raw joystick and a wireless one.
// The key list is compared in order, so the serialized field order is fixed.
TEST_F(RunningService, ListsTheDefaultMachinesControllers) {
  const Reply r = h.call("gamepad_list");
  ASSERT_TRUE(r.ok()) << r.text;
  ASSERT_TRUE(r.value.is_array());
  ASSERT_EQ(r.value.items().size(), 3u);
  const json::Value& pad = r.value.items()[0];
  std::vector<std::string> keys;
  for (const auto& m : pad.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "playerIndex", "name", "isGamepad", "padType", "padTypeLabel",
                                            "family", "vendorId", "productId", "productVersion", "serial", "guid",
                                            "firmware", "connection", "battery", "capabilities", "mapping",
                                            "buttons", "axes", "numAxes", "numButtons", "numHats", "touchpadCount",
                                            "touchpadFingers"}));
  EXPECT_TRUE(pad.find("isGamepad")->as_bool());
  const json::Value& raw = r.value.items()[1];
  EXPECT_FALSE(raw.find("isGamepad")->as_bool());
  // The raw joystick has none of these values and no named buttons, so they come out as null and
  // an empty array.
  for (const char* key : {"playerIndex", "vendorId", "productId", "productVersion", "serial", "firmware", "mapping"}) {
    EXPECT_TRUE(raw.find(key)->is_null()) << key;
  }
  EXPECT_TRUE(raw.find("buttons")->items().empty());
  // The wireless controller reports no battery percentage, but still names its source.
  const json::Value& wireless = *r.value.items()[2].find("battery");
  EXPECT_TRUE(wireless.find("percent")->is_null());
  EXPECT_EQ(wireless.find("source")->as_string(), "xInput");
}

TEST_F(RunningService, InitThenSubscribeStreamsTheDevicesThenFrames) {
  ASSERT_TRUE(h.call("gamepad_init", R"({"channel": "__CHANNEL__:1"})").ok());
  ASSERT_TRUE(h.call("gamepad_subscribe").ok());
  auto channel = h.channel(1);
  // Waits until 20 messages arrive or the patience runs out. Only the first may be the device
  // list; every later one is a frame or an events batch.
  const auto messages = channel->wait_for(20, patience);
  ASSERT_GE(messages.size(), 20u);
  EXPECT_EQ(type_of(messages[0]), "devices");
  std::size_t frames = 0;
  for (std::size_t k = 1; k < messages.size(); ++k) {
    const std::string type = type_of(messages[k]);
    EXPECT_TRUE(type == "frame" || type == "events") << messages[k];
    frames += type == "frame";
  }
  EXPECT_GT(frames, 0u);

  ASSERT_TRUE(h.call("gamepad_unsubscribe").ok());
  // Requests are taken in order: once a later list is in, no frame follows it.
  ASSERT_TRUE(h.call("gamepad_init", R"({"channel": "__CHANNEL__:2"})").ok());
  ASSERT_EQ(h.channel(2)->wait_for(1, patience).size(), 1u);
  // Gives any frame sent after the unsubscribe time to arrive before the count is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.channel(2)->messages().size(), 1u);
}

TEST_F(RunningService, PollingStatisticsAnswerOnlyForTheSelectedController) {
  // Before any selection there are no statistics, so the reply is null.
  EXPECT_EQ(h.call("gamepad_polling_stats", R"({"id": 1})").text, "null");
  ASSERT_TRUE(h.call("gamepad_select_polling_device", R"({"id": 1, "windowSecs": 1})").ok());
  // Statistics appear only after the service has gathered reports, so this polls until an object
  // comes back.
  const Reply stats =
      call_until(h, "gamepad_polling_stats", R"({"id": 1})", [](const Reply& r) { return r.value.is_object(); });
  ASSERT_TRUE(stats.value.is_object()) << stats.text;
  EXPECT_EQ(stats.value.find("id")->as_number().u, 1u);
  EXPECT_EQ(stats.value.find("windowSecs")->as_number().u, 1u);
  EXPECT_GT(stats.value.find("sampleCount")->as_number().u, 0u);
  // Allows 10 Hz of slack around 250 Hz for timer noise on a loaded machine.
  EXPECT_NEAR(stats.value.find("medianHz")->as_number().f, 250.0, 10.0);
  EXPECT_EQ(stats.value.find("connection")->as_string(), "wired");
  EXPECT_EQ(h.call("gamepad_polling_stats", R"({"id": 2})").text, "null");

  // Selecting without an id clears the selection. Statistics for 1 then turn back to null, and an
  // id of -1 is refused by the shell.
  ASSERT_TRUE(h.call("gamepad_select_polling_device", R"({"windowSecs": 1})").ok());
  const Reply cleared =
      call_until(h, "gamepad_polling_stats", R"({"id": 1})", [](const Reply& r) { return r.value.is_null(); });
  EXPECT_EQ(cleared.text, "null");
  EXPECT_TRUE(h.call("gamepad_polling_stats", R"({"id": -1})").shell_error());
}

TEST_F(RunningService, MappingsAreAnsweredByTheService) {
  // A well-formed mapping gets null. A malformed one and an empty one are refused as
  // INVALID_INPUT. The accepted text then shows, unchanged, on the second listed controller.
  EXPECT_EQ(h.call("gamepad_add_mapping", R"({"mapping": "0300b27f091200005a02000000010000,Stick,a:b0,"})").text,
            "null");
  const Reply refused = h.call("gamepad_add_mapping", R"({"mapping": "not,a mapping"})");
  EXPECT_EQ(refused.error_code(), "INVALID_INPUT") << refused.text;
  EXPECT_EQ(h.call("gamepad_add_mapping", R"({"mapping": ""})").error_code(), "INVALID_INPUT");
  const Reply list = h.call("gamepad_list");
  EXPECT_EQ(list.value.items()[1].find("mapping")->as_string(), "0300b27f091200005a02000000010000,Stick,a:b0,");
}

TEST_F(RunningService, AStoppedServiceIsNotRunningAndItsSnapshotStays) {
  const std::string before = h.call("gamepad_list").text;
  // Replaces the running service with a fresh one and stops it. Requests then get the DEVICE
  // error, while gamepad_list still gives the earlier snapshot and polling statistics stay null.
  h.start_gamepad_service().stop();  // a fresh one, stopped
  EXPECT_EQ(h.call("gamepad_rumble", R"({"id": 1, "low": 65535, "high": 0, "durationMs": 100})").text,
            R"({"code":"DEVICE","message":"gamepad service is not running"})");
  EXPECT_EQ(h.call("gamepad_add_mapping", R"({"mapping": "x"})").text,
            R"({"code":"DEVICE","message":"gamepad service is not running"})");
  EXPECT_EQ(h.call("gamepad_list").text, before);
  EXPECT_EQ(h.call("gamepad_polling_stats", R"({"id": 1})").text, "null");
}

TEST(RunningServiceProfile, HotPlugSendsTheNewListOnTheChannel) {
  // The profile passed to the harness describes the machine; controller 6 joins 300 ms after
  // start.
  CommandHarness h(R"({"gamepad": {"controllers": [
      {"info": {"id": 5, "name": "First"}},
      {"info": {"id": 6, "name": "Late"}, "connectAfterMs": 300}]}})");
  h.start_gamepad_service();
  ASSERT_TRUE(h.call("gamepad_init", R"({"channel": "__CHANNEL__:3"})").ok());
  // The first message is the list with one controller; its arrival sends the second, with both
  // controllers.
  const auto messages = h.channel(3)->wait_for(2, patience);
  ASSERT_EQ(messages.size(), 2u);
  const json::Value second = morlinex::testing::parse_or_fail(messages[1]);
  EXPECT_EQ(second.find("type")->as_string(), "devices");
  EXPECT_EQ(second.find("devices")->items().size(), 2u);
  EXPECT_EQ(h.call("gamepad_list").value.items().size(), 2u);
}

TEST(RunningServiceProfile, AnEmptyMachineListsNoControllers) {
  // With an empty controller list in the profile, gamepad_list gives an empty array.
  CommandHarness h(R"({"gamepad": {"controllers": []}})");
  h.start_gamepad_service();
  EXPECT_EQ(h.call("gamepad_list").text, "[]");
}

}  // namespace
}  // namespace morlinex::gamepad
