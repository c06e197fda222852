// The stand-in gamepad service's behaviour, driven on its own clock without its thread.

#include "gamepad/standin/service_core.h"

#include <gtest/gtest.h>

#include <set>

#include "json/parse.h"
#include "support/harness.h"

namespace morlinex::gamepad::standin {
namespace {

using morlinex::testing::RecordingChannel;

// One millisecond in nanoseconds; every clock value and request time below is in nanoseconds.
constexpr std::uint64_t ms = 1'000'000;

// A mapped gamepad reporting at 250 Hz, with 6 axes, 2 buttons, 1 hat and one two-finger touchpad.
SimulatedController pad() {
  SimulatedController s;
  s.info.id = 1;
  s.info.name = "Pad";
  s.info.is_gamepad = true;
  s.info.guid = "0300a15e091200005a01000000010000";
  s.info.connection = ConnectionKind::Wired;
  s.info.capabilities = Capabilities{true, false, true, true, true, true, true};
  s.info.buttons = {{0, "south", "South"}, {1, "east", "East"}};
  s.info.axes = {{0, "leftX", "Left Stick X"}, {1, "leftY", "Left Stick Y"}};
  s.info.num_axes = 6;
  s.info.num_buttons = 2;
  s.info.num_hats = 1;
  s.info.touchpad_count = 1;
  s.info.touchpad_fingers = 2;
  s.polling_hz = 250;
  return s;
}

// A joystick without a gamepad mapping, reporting at 125 Hz, with 3 axes, 4 buttons and 1 hat.
SimulatedController raw_joystick() {
  SimulatedController s;
  s.info.id = 2;
  s.info.name = "Stick";
  s.info.guid = "0300b27f091200005a02000000010000";
  s.info.num_axes = 3;
  s.info.num_buttons = 4;
  s.info.num_hats = 1;
  s.polling_hz = 125;
  return s;
}

// A copy of the raw joystick with its own id and guid, present only from 100 ms to 300 ms.
SimulatedController late_arrival() {
  SimulatedController s = raw_joystick();
  s.info.id = 9;
  s.info.name = "Late";
  s.info.guid = "0300c39e091200005a03000000010000";
  s.connect_after_ms = 100;
  s.disconnect_after_ms = 300;
  return s;
}

// Drives ServiceCore directly: requests go in through handle with a timestamp, and time moves on
// through advance. Messages land in a RecordingChannel, shared holds what other threads read, and
// trace gets one line per request. shared, channel and trace are declared before core, so they
// already exist when core's constructor receives them.
class StandInCore : public ::testing::Test {
 protected:
  explicit StandInCore(std::vector<SimulatedController> controllers = {pad(), raw_joystick()})
      : core(ServiceSetup{std::move(controllers), false}, shared,
             [this](std::string_view line) { trace.emplace_back(line); }) {}

  void handle(GamepadCommand::Init init, std::uint64_t at = 0) { core.handle(GamepadCommand{std::move(init)}, at); }
  template <class Request>
  void handle(Request request, std::uint64_t at = 0) {
    core.handle(GamepadCommand{std::move(request)}, at);
  }
  // Wraps whichever recorder channel points to now. Reassigning channel and calling init again
  // moves the stream to a fresh recorder.
  void init(std::uint64_t at = 0) { handle(GamepadCommand::Init{shell::Channel<GamepadStream>(channel)}, at); }
  /// Advances in the service thread's steps up to `until`.
  void run_until(std::uint64_t until) {
    // Steps from the current clock, one FRAME_PERIOD_NS at a time, while clock <= until. clock
    // ends on the first step past until, and later calls use it as the time of new requests.
    for (; clock <= until; clock += FRAME_PERIOD_NS) core.advance(clock);
    clock = std::max(clock, until);
  }

  // Parses every recorded message afresh and fails the test on invalid JSON; the helpers below
  // call this on each use.
  std::vector<json::Value> messages() const {
    std::vector<json::Value> out;
    for (const std::string& text : channel->messages()) out.push_back(morlinex::testing::parse_or_fail(text));
    return out;
  }
  static std::string type_of(const json::Value& m) { return m.find("type")->as_string(); }
  std::vector<json::Value> messages_of_type(std::string_view type) const {
    std::vector<json::Value> out;
    for (json::Value& m : messages()) {
      if (type_of(m) == type) out.push_back(std::move(m));
    }
    return out;
  }
  static std::vector<std::uint64_t> ids_of(const std::vector<ControllerInfo>& list) {
    std::vector<std::uint64_t> ids;
    for (const ControllerInfo& c : list) ids.push_back(c.id);
    return ids;
  }
  // Reads the ids from the devices array of a "devices" message, in list order.
  static std::vector<std::uint64_t> ids_of(const json::Value& devices_message) {
    std::vector<std::uint64_t> ids;
    for (const json::Value& c : devices_message.find("devices")->items()) ids.push_back(c.find("id")->as_number().u);
    return ids;
  }

  std::shared_ptr<GamepadShared> shared = std::make_shared<GamepadShared>();
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::vector<std::string> trace;
  ServiceCore core;
  std::uint64_t clock = 0;
};

// Controllers with no connection delay are in the shared list as soon as the core is built, before
// any step or init.
TEST_F(StandInCore, ControllersPresentFromTheStartAreSharedAtOnce) {
  EXPECT_EQ(ids_of(shared->devices()), (std::vector<std::uint64_t>{1, 2}));
}

// Init alone yields a single devices message listing 1 and 2; 100 ms of steps add no frames
// without a subscription.
TEST_F(StandInCore, InitSendsTheDeviceListAndFramesWaitForSubscribe) {
  init();
  run_until(100 * ms);
  const auto all = messages();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(type_of(all[0]), "devices");
  EXPECT_EQ(ids_of(all[0]), (std::vector<std::uint64_t>{1, 2}));
}

// While subscribed, frames and events flow. After the unsubscribe, 150 ms of steps add nothing,
// and a second subscribe resumes the frames.
TEST_F(StandInCore, SubscribeStreamsFramesAndEventsUntilUnsubscribe) {
  init();
  handle(GamepadCommand::Subscribe{});
  run_until(50 * ms);
  const std::size_t frames = messages_of_type("frame").size();
  EXPECT_GE(frames, 2u * 4);  // both controllers report between every step
  EXPECT_FALSE(messages_of_type("events").empty());

  handle(GamepadCommand::Unsubscribe{}, clock);
  const std::size_t before = channel->messages().size();
  run_until(200 * ms);
  EXPECT_EQ(channel->messages().size(), before);

  handle(GamepadCommand::Subscribe{}, clock);
  run_until(250 * ms);
  EXPECT_GT(messages_of_type("frame").size(), frames);
}

// The subscription made before any channel is kept. Once init arrives, the device list comes first
// and the frames follow.
TEST_F(StandInCore, SubscribeWithoutAChannelSendsNothingUntilInit) {
  handle(GamepadCommand::Subscribe{});
  run_until(50 * ms);
  EXPECT_TRUE(channel->messages().empty());
  init(clock);
  run_until(100 * ms);
  EXPECT_EQ(type_of(messages().front()), "devices");
  EXPECT_FALSE(messages_of_type("frame").empty());
}

// By 40 ms the pad has reported 10 times and the stick 5 times, yet each yields one frame stamped
// with the step time. From 40 to 48 ms the pad reports at 44 and 48 and the stick at 48, so each
// step adds one frame per controller: 4 in all. Within a step the pad comes before the stick, and
// seq counts frames per controller, so the pad's second frame has seq 1.
TEST_F(StandInCore, FramesCoalesceTheReportsSinceTheLastStep) {
  init();
  handle(GamepadCommand::Subscribe{});
  core.advance(40 * ms);  // ten reports of the 250 Hz pad, five of the 125 Hz stick
  core.advance(48 * ms);
  const auto frames = messages_of_type("frame");
  ASSERT_EQ(frames.size(), 4u);
  const json::Value& first = *frames[0].find("frame");
  EXPECT_EQ(first.find("id")->as_number().u, 1u);
  EXPECT_EQ(first.find("seq")->as_number().f, 0.0);
  EXPECT_EQ(first.find("timestampNs")->as_number().f, 40.0 * ms);
  const json::Value& pad_again = *frames[2].find("frame");
  EXPECT_EQ(pad_again.find("seq")->as_number().f, 1.0);
  EXPECT_EQ(pad_again.find("timestampNs")->as_number().f, 48.0 * ms);
  const json::Value& stick = *frames[1].find("frame");
  EXPECT_EQ(stick.find("timestampNs")->as_number().f, 40.0 * ms);
}

// Only the mapped pad's frames carry a gamepad object. The joystick arrays follow num_axes,
// num_buttons and num_hats: 6/2/1 for the pad, 3/4/1 for the stick.
TEST_F(StandInCore, AMappedPadFrameHasBothViewsARawJoystickOnlyItsOwn) {
  init();
  handle(GamepadCommand::Subscribe{});
  run_until(20 * ms);
  for (const json::Value& m : messages_of_type("frame")) {
    const json::Value& frame = *m.find("frame");
    const json::Value& joystick = *frame.find("joystick");
    const bool is_pad = frame.find("id")->as_number().u == 1;
    EXPECT_EQ(frame.find("gamepad")->is_object(), is_pad);
    EXPECT_EQ(joystick.find("axes")->items().size(), is_pad ? 6u : 3u);
    EXPECT_EQ(joystick.find("buttons")->items().size(), is_pad ? 2u : 4u);
    EXPECT_EQ(joystick.find("hats")->items().size(), 1u);
    EXPECT_TRUE(frame.find("gyro")->is_null());  // sensors start disabled
    EXPECT_TRUE(frame.find("accel")->is_null());
  }
}

// Sensors are switched per controller. The request for the stick changes nothing, since it has no
// sensors.
TEST_F(StandInCore, SensorsAppearInFramesOnceEnabledOnAControllerThatHasThem) {
  init();
  handle(GamepadCommand::Subscribe{});
  handle(GamepadCommand::SetSensors{1, true});
  handle(GamepadCommand::SetSensors{2, true});  // the stick has no sensors
  run_until(20 * ms);
  for (const json::Value& m : messages_of_type("frame")) {
    const json::Value& frame = *m.find("frame");
    const bool is_pad = frame.find("id")->as_number().u == 1;
    EXPECT_EQ(frame.find("gyro")->is_object(), is_pad);
    EXPECT_EQ(frame.find("accel")->is_object(), is_pad);
  }
  handle(GamepadCommand::SetSensors{1, false}, clock);
  // A fresh recorder limits the check to frames sent after sensors were disabled; the earlier
  // subscription still holds.
  channel = std::make_shared<RecordingChannel>();
  init(clock);
  run_until(clock + 20 * ms);
  for (const json::Value& m : messages_of_type("frame")) EXPECT_TRUE(m.find("frame")->find("gyro")->is_null());
}

// Within each events batch, timestamps never go down, every event names controller 1 or 2, and
// over 1.1 s the four kinds named below all occur.
TEST_F(StandInCore, EventsCarryTheControllerAndAscendingTimestamps) {
  init();
  handle(GamepadCommand::Subscribe{});
  run_until(1100 * ms);  // a button press and a touch fall into the first second
  std::set<std::string> kinds;
  for (const json::Value& m : messages_of_type("events")) {
    double last = 0;
    for (const json::Value& e : m.find("events")->items()) {
      const double t = e.find("timestampNs")->as_number().f;
      EXPECT_GE(t, last);
      last = t;
      const std::uint64_t id = e.find("id")->as_number().u;
      EXPECT_TRUE(id == 1 || id == 2) << id;
      kinds.insert(e.find("kind")->as_string());
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"axis", "button", "hat", "touchpad"}));
}

// The pad plus the late arrival, which joins at 100 ms and leaves at 300 ms.
class StandInHotPlug : public StandInCore {
 protected:
  StandInHotPlug() : StandInCore({pad(), late_arrival()}) {}
};

// Only the pad is shared at first, both controllers after 150 ms, and only the pad again after 400
// ms. Each change sends the whole list, so init's list plus two give three. The connection events
// carry the exact 100 ms and 300 ms times.
TEST_F(StandInHotPlug, ArrivalAndDepartureSendTheWholeListAgain) {
  EXPECT_EQ(ids_of(shared->devices()), (std::vector<std::uint64_t>{1}));
  init();
  handle(GamepadCommand::Subscribe{});
  run_until(150 * ms);
  EXPECT_EQ(ids_of(shared->devices()), (std::vector<std::uint64_t>{1, 9}));
  run_until(400 * ms);
  EXPECT_EQ(ids_of(shared->devices()), (std::vector<std::uint64_t>{1}));

  const auto lists = messages_of_type("devices");
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(ids_of(lists[0]), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(ids_of(lists[1]), (std::vector<std::uint64_t>{1, 9}));
  EXPECT_EQ(ids_of(lists[2]), (std::vector<std::uint64_t>{1}));

  std::vector<std::pair<std::string, double>> connections;
  for (const json::Value& m : messages_of_type("events")) {
    for (const json::Value& e : m.find("events")->items()) {
      if (e.find("kind")->as_string() == "connection") {
        connections.emplace_back(e.find("control")->as_string(), e.find("timestampNs")->as_number().f);
      }
    }
  }
  EXPECT_EQ(connections, (std::vector<std::pair<std::string, double>>{{"connected", 100.0 * ms},
                                                                       {"disconnected", 300.0 * ms}}));
}

// A changed player index sends a new full list, the second after init's, and updates shared. Id 77
// matches no controller, so no third list follows.
TEST_F(StandInCore, PlayerIndexOfAConnectedControllerIsReportedInANewList) {
  init();
  handle(GamepadCommand::SetPlayerIndex{2, 3});
  handle(GamepadCommand::SetPlayerIndex{77, 1});  // no such controller: nothing changes
  const auto lists = messages_of_type("devices");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].find("devices")->items()[1].find("playerIndex")->as_number().u, 3u);
  EXPECT_EQ(shared->devices()[1].player_index, 3u);
}

// Selecting alone produces no statistics until steps run. The pad reports every 4 ms, so 250
// reports up to 1000 ms give 249 intervals of 4 ms. That makes the median 1000 / 4 = 250 Hz, the
// jitter 0 and a single bucket at 4.0.
TEST_F(StandInCore, PollingStatisticsOfTheSelectedControllerOnly) {
  handle(GamepadCommand::SelectPollingDevice{1, 1});
  EXPECT_FALSE(shared->polling_stats_for(1));
  run_until(1000 * ms);
  const auto stats = shared->polling_stats_for(1);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->window_secs, 1u);
  EXPECT_EQ(stats->sample_count, 249u);  // reports every 4 ms from 4 ms to 1000 ms
  EXPECT_EQ(stats->median_hz, 250.0);
  EXPECT_EQ(stats->mean_interval_ms, 4.0);
  EXPECT_EQ(stats->jitter_ms, 0.0);
  EXPECT_EQ(stats->min_interval_ms, 4.0);
  EXPECT_EQ(stats->max_interval_ms, 4.0);
  EXPECT_EQ(stats->histogram, (std::vector<HistBucket>{{4.0, 249}}));
  EXPECT_EQ(stats->connection, ConnectionKind::Wired);
  EXPECT_FALSE(shared->polling_stats_for(2));

  // Reselecting the same controller with a 2 s window clears its statistics at once; they return
  // after further steps.
  handle(GamepadCommand::SelectPollingDevice{1, 2}, clock);  // a new window starts afresh
  EXPECT_FALSE(shared->polling_stats_for(1));
  run_until(clock + 400 * ms);
  EXPECT_EQ(shared->polling_stats_for(1)->window_secs, 2u);

  // A selection without an id clears the statistics, and later steps bring none back.
  handle(GamepadCommand::SelectPollingDevice{std::nullopt, 2}, clock);
  EXPECT_FALSE(shared->polling_stats_for(1));
  run_until(clock + 400 * ms);
  EXPECT_FALSE(shared->polling_stats_for(1));
}

// Selecting id 42 matches no controller, and a zero-second window on the real pad holds no
// interval; neither yields statistics.
TEST_F(StandInCore, NoStatisticsForAnUnknownControllerOrAnEmptyWindow) {
  handle(GamepadCommand::SelectPollingDevice{42, 1});
  run_until(500 * ms);
  EXPECT_FALSE(shared->polling_stats_for(42));
  handle(GamepadCommand::SelectPollingDevice{1, 0}, clock);
  run_until(clock + 500 * ms);
  EXPECT_FALSE(shared->polling_stats_for(1));
}

class StandInJitter : public StandInCore {
 protected:
  // A 1000 Hz pad whose report intervals vary by up to 0.3 ms.
  static SimulatedController jittery() {
    SimulatedController s = pad();
    s.polling_hz = 1000;
    s.jitter_ms = 0.3;
    return s;
  }
  StandInJitter() : StandInCore({jittery()}) {}
};

// Intervals stay within 1 ± 0.3 ms, with 1e-9 of slack for floating-point error. They spread over
// at least two buckets, listed in ascending order, and the bucket counts add up to sample_count.
TEST_F(StandInJitter, JitterSpreadsTheIntervalsOverSeveralBuckets) {
  handle(GamepadCommand::SelectPollingDevice{1, 1});
  run_until(1000 * ms);
  const auto stats = shared->polling_stats_for(1);
  ASSERT_TRUE(stats);
  EXPECT_NEAR(stats->median_hz, 1000.0, 30.0);
  EXPECT_NEAR(stats->mean_interval_ms, 1.0, 0.03);
  EXPECT_GT(stats->jitter_ms, 0.05);
  EXPECT_LT(stats->jitter_ms, 0.3);
  EXPECT_GE(stats->min_interval_ms, 0.7 - 1e-9);
  EXPECT_LE(stats->max_interval_ms, 1.3 + 1e-9);
  ASSERT_GE(stats->histogram.size(), 2u);
  std::uint32_t total = 0;
  for (std::size_t k = 0; k < stats->histogram.size(); ++k) {
    total += stats->histogram[k].count;
    if (k > 0) {
      EXPECT_LT(stats->histogram[k - 1].start_ms, stats->histogram[k].start_ms);
    }
  }
  EXPECT_EQ(total, stats->sample_count);
}

TEST_F(StandInCore, MappingsAreCheckedAndShownOnTheirController) {
  init();
  auto good = make_mapping_reply_channel();
  // The guid in the mapping is upper case, yet it is shown on controller 2, whose guid is lower
  // case, and is stored exactly as sent.
  const std::string mapping = "0300B27F091200005A02000000010000,Stick,a:b0,b:b1,";
  handle(GamepadCommand::AddMapping{mapping, std::move(good.sender)});
  // handle answers during the call, so wait() returns at once.
  const auto accepted = good.receiver.wait();
  ASSERT_TRUE(accepted && accepted->has_value());
  EXPECT_EQ(shared->devices()[1].mapping, mapping);
  // Acceptance sends a new list after init's; a refused mapping sends none.
  EXPECT_EQ(messages_of_type("devices").size(), 2u);

  auto bad = make_mapping_reply_channel();
  handle(GamepadCommand::AddMapping{"not a mapping", std::move(bad.sender)});
  const auto refused = bad.receiver.wait();
  ASSERT_TRUE(refused && !refused->has_value());
  EXPECT_EQ(refused->error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(messages_of_type("devices").size(), 2u);
}

// After the second init the first recorder keeps only its device list, and the stream, frames
// included, goes to the new recorder.
TEST_F(StandInCore, ASecondInitMovesTheStreamToTheNewChannel) {
  init();
  auto first = channel;
  channel = std::make_shared<RecordingChannel>();
  init();
  handle(GamepadCommand::Subscribe{});
  run_until(30 * ms);
  EXPECT_EQ(first->messages().size(), 1u);
  EXPECT_EQ(type_of(messages().front()), "devices");
  EXPECT_GT(channel->messages().size(), 1u);
}

// Steps go on while the recorder is closed. A later init to a new recorder gets the list and
// frames again, without a new subscribe.
TEST_F(StandInCore, AChannelWhoseFrontEndIsGoneIsDropped) {
  init();
  handle(GamepadCommand::Subscribe{});
  channel->close();
  run_until(30 * ms);
  auto next = std::make_shared<RecordingChannel>();
  channel = next;
  init(clock);
  run_until(60 * ms);
  EXPECT_GT(next->messages().size(), 1u);
}

TEST_F(StandInCore, EveryRequestIsTraced) {
  // Each request adds one trace line in the describe_request text, even without any init.
  handle(GamepadCommand::SetLed{1, 255, 0, 64});
  handle(GamepadCommand::Rumble{1, 100, 200, 300});
  EXPECT_EQ(trace, (std::vector<std::string>{"SetLed id=1 r=255 g=0 b=64", "Rumble id=1 low=100 high=200 durationMs=300"}));
}

}  // namespace
}  // namespace morlinex::gamepad::standin
