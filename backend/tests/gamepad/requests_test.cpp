// The request commands: what each sends to the gamepad service, what they refuse
// before sending, and how the mapping call waits for its answer.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "gamepad/service.h"
#include "support/harness.h"

namespace morlinex::gamepad {
namespace {

using morlinex::testing::CommandHarness;
using morlinex::testing::Reply;

// The receiver is attached before any call, so each request a command sends lands in rx. The
// constructor reads h, which works because h is declared before rx and so is built first.
class GamepadRequests : public ::testing::Test {
 protected:
  GamepadRequests() : rx(h.attach_gamepad_receiver()) {}

  /// The one request the last call sent.
  GamepadCommand sent() {
    // Does not block: it relies on the command having queued its request before h.call returned.
    auto command = rx.try_receive();
    if (!command) {
      ADD_FAILURE() << "nothing was sent";
      // A placeholder after the recorded failure, so the caller still gets a value.
      return GamepadCommand{GamepadCommand::Subscribe{}};
    }
    // A second take must find nothing: each command sends exactly one request.
    EXPECT_FALSE(rx.try_receive().has_value()) << "more than one request was sent";
    return std::move(*command);
  }

  template <class Request>
  Request sent_as() {
    // On a wrong alternative, the failure names what was actually sent and a default Request is
    // returned, so field checks fail visibly instead of crashing.
    GamepadCommand command = sent();
    auto* request = std::get_if<Request>(&command.request);
    if (request == nullptr) {
      ADD_FAILURE() << "sent " << describe_request(command);
      return Request{};
    }
    return std::move(*request);
  }

  CommandHarness h;
  GamepadReceiver rx;
};

// A missing or null id comes out as none, unknown keys such as "extra" are ignored, and maximal
// values (65535, 4294967295) pass through. Zero durations and zero windows are accepted here.
TEST_F(GamepadRequests, EachCommandSendsItsRequestWithTheArgumentsUnchanged) {
  struct Case {
    const char* command;
    const char* args;
    const char* request;
  };
  const Case cases[] = {
      {"gamepad_subscribe", "{}", "Subscribe"},
      {"gamepad_unsubscribe", "{}", "Unsubscribe"},
      {"gamepad_select_polling_device", R"({"id": 3, "windowSecs": 5})", "SelectPollingDevice id=3 windowSecs=5"},
      {"gamepad_select_polling_device", R"({"id": null, "windowSecs": 2})", "SelectPollingDevice id=none windowSecs=2"},
      {"gamepad_select_polling_device", R"({"windowSecs": 0})", "SelectPollingDevice id=none windowSecs=0"},
      {"gamepad_rumble", R"({"id": 1, "low": 65535, "high": 0, "durationMs": 0})",
       "Rumble id=1 low=65535 high=0 durationMs=0"},
      {"gamepad_rumble_triggers", R"({"id": 4294967295, "left": 1, "right": 2, "durationMs": 300})",
       "RumbleTriggers id=4294967295 left=1 right=2 durationMs=300"},
      {"gamepad_stop_rumble", R"({"id": 99})", "StopRumble id=99"},
      {"gamepad_set_led", R"({"id": 1, "r": 255, "g": 0, "b": 128, "extra": true})", "SetLed id=1 r=255 g=0 b=128"},
      {"gamepad_set_player_index", R"({"id": 1, "index": 65535})", "SetPlayerIndex id=1 index=65535"},
      {"gamepad_set_sensors", R"({"id": 2, "enabled": true})", "SetSensors id=2 enabled=true"},
  };
  for (const Case& c : cases) {
    // Every accepted command answers the JSON text null; the effect is only seen in the queued
    // request.
    const Reply r = h.call(c.command, c.args);
    EXPECT_TRUE(r.ok()) << c.command << ": " << r.text;
    EXPECT_EQ(r.text, "null") << c.command;
    EXPECT_EQ(describe_request(sent()), c.request) << c.command << " " << c.args;
  }
}

// The channel argument uses the form the harness resolves to its channel 4. A Devices message sent
// on the request's channel therefore shows up there as its JSON text.
TEST_F(GamepadRequests, InitHandsTheNamedChannelToTheService) {
  ASSERT_TRUE(h.call("gamepad_init", R"({"channel": "__CHANNEL__:4"})").ok());
  const auto init = sent_as<GamepadCommand::Init>();
  ASSERT_TRUE(init.channel.send(GamepadStream{GamepadStream::Devices{}}));
  EXPECT_EQ(h.channel(4)->messages(), std::vector<std::string>{R"({"type":"devices","devices":[]})"});
}

// The cases cover out-of-range numbers (256, 70000, 65536, -1), wrong JSON types (1.0, "1", 1 for
// a bool, a number as channel), missing required keys (g, durationMs, windowSecs, mapping,
// channel), a null mapping, and a channel string not in the channel form. A null id is accepted
// for polling selection, but a null mapping is refused.
TEST_F(GamepadRequests, BadArgumentsAreRefusedByTheDispatchAndNothingIsSent) {
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"gamepad_set_led", R"({"id": 1, "r": 256, "g": 0, "b": 0})"},
      {"gamepad_set_led", R"({"id": 1, "r": 0, "b": 0})"},
      {"gamepad_set_led", R"({"id": 1, "r": -1, "g": 0, "b": 0})"},
      {"gamepad_rumble", R"({"id": 1, "low": 70000, "high": 0, "durationMs": 10})"},
      {"gamepad_rumble", R"({"id": 1, "low": 1.0, "high": 0, "durationMs": 10})"},
      {"gamepad_rumble_triggers", R"({"id": 1, "left": 1, "right": 1})"},
      {"gamepad_stop_rumble", R"({"id": "1"})"},
      {"gamepad_set_player_index", R"({"id": 1, "index": 65536})"},
      {"gamepad_set_sensors", R"({"id": 1, "enabled": 1})"},
      {"gamepad_select_polling_device", R"({"id": 1})"},
      {"gamepad_select_polling_device", R"({"id": 1, "windowSecs": 256})"},
      {"gamepad_select_polling_device", R"({"id": -1, "windowSecs": 1})"},
      {"gamepad_add_mapping", R"({"mapping": null})"},
      {"gamepad_add_mapping", R"({})"},
      {"gamepad_init", R"({"channel": "channel-1"})"},
      {"gamepad_init", R"({"channel": 1})"},
      {"gamepad_init", R"({})"},
  };
  for (const Case& c : cases) {
    const Reply r = h.call(c.command, c.args);
    EXPECT_TRUE(r.shell_error()) << c.command << " " << c.args << " → " << r.text;
    // The refusal happens in the dispatch, before sending, so the receiver must stay empty.
    EXPECT_FALSE(rx.try_receive().has_value()) << c.command << " " << c.args << " sent a request";
  }
}

// Both r and g are out of range, but only r is named: arguments are read in order and reading
// stops at the first bad one. The message also names the command.
TEST_F(GamepadRequests, ArgumentsAreReadInOrderAndTheFirstBadOneIsNamed) {
  const Reply r = h.call("gamepad_set_led", R"({"id": 1, "r": 256, "g": -1})");
  EXPECT_NE(r.error_message().find("`r`"), std::string::npos) << r.text;
  EXPECT_NE(r.error_message().find("gamepad_set_led"), std::string::npos) << r.text;
}

// The id "bad" would fail argument checks, but the missing state is reported instead, so that
// check comes first. Even the argument-free gamepad_list is refused.
TEST_F(GamepadRequests, WithoutTheStateTheShellRefusesBeforeReadingArguments) {
  const Reply r = h.call_without_state("gamepad_rumble", R"({"id": "bad"})");
  EXPECT_TRUE(r.shell_error()) << r.text;
  EXPECT_NE(r.error_message().find("AppState"), std::string::npos) << r.text;
  EXPECT_TRUE(h.call_without_state("gamepad_list").shell_error());
}

TEST_F(GamepadRequests, EveryRequestFailsAsADeviceErrorOnceTheServiceIsGone) {
  // Once the receiving end is closed, every send fails. Each command then answers the DEVICE error
  // instead of null, gamepad_add_mapping included, so it does not wait for a reply.
  rx.close();
  const char* calls[][2] = {
      {"gamepad_init", R"({"channel": "__CHANNEL__:1"})"},
      {"gamepad_subscribe", "{}"},
      {"gamepad_unsubscribe", "{}"},
      {"gamepad_select_polling_device", R"({"windowSecs": 1})"},
      {"gamepad_rumble", R"({"id": 1, "low": 1, "high": 1, "durationMs": 1})"},
      {"gamepad_rumble_triggers", R"({"id": 1, "left": 1, "right": 1, "durationMs": 1})"},
      {"gamepad_stop_rumble", R"({"id": 1})"},
      {"gamepad_set_led", R"({"id": 1, "r": 1, "g": 1, "b": 1})"},
      {"gamepad_set_player_index", R"({"id": 1, "index": 1})"},
      {"gamepad_set_sensors", R"({"id": 1, "enabled": false})"},
      {"gamepad_add_mapping", R"({"mapping": ""})"},
  };
  for (const auto& [command, args] : calls) {
    const Reply r = h.call(command, args);
    EXPECT_EQ(r.text, R"({"code":"DEVICE","message":"gamepad service is not running"})") << command;
  }
}

// No receiver is ever attached: requests get the same DEVICE error, while gamepad_list still
// answers, with an empty array.
TEST(GamepadRequestsWithoutService, AStateNeverConnectedReportsTheServiceNotRunning) {
  CommandHarness h;
  const Reply r = h.call("gamepad_rumble", R"({"id": 1, "low": 65535, "high": 0, "durationMs": 100})");
  EXPECT_EQ(r.text, R"({"code":"DEVICE","message":"gamepad service is not running"})");
  EXPECT_EQ(h.call("gamepad_list").text, "[]");
}

// --- mapping ----------------------------------------------------------------------------------

class MappingRequests : public GamepadRequests {
 protected:
  /// Runs the call on a thread of its own: it waits for the service's answer.
  std::future<Reply> add_mapping(std::string mapping) {
    // std::launch::async forces a separate thread, so the test thread stays free to read the
    // request and answer it. mapping is captured by value because the call outlives this function.
    // It is pasted raw into the JSON, so it must hold no quote or backslash.
    return std::async(std::launch::async, [this, mapping] {
      return h.call("gamepad_add_mapping", R"({"mapping": ")" + mapping + R"("})");
    });
  }

  GamepadCommand::AddMapping next_mapping_request() {
    // Blocks for up to 30 s with a stop token that never fires, waiting for the request from the
    // call's thread; a timeout counts as a failure.
    auto command = rx.receive_until(std::stop_token{}, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    if (!command) {
      ADD_FAILURE() << "no mapping request arrived";
      return {};
    }
    auto* request = std::get_if<GamepadCommand::AddMapping>(&command->request);
    if (request == nullptr) {
      ADD_FAILURE() << "sent " << describe_request(*command);
      return {};
    }
    return std::move(*request);
  }
};

// Success becomes null. An error becomes a code/message object with InvalidInput spelled
// INVALID_INPUT, the quotes in the message escaped, and an empty message kept.
TEST_F(MappingRequests, TheServicesAnswerIsPassedOnUnchanged) {
  struct Case {
    AppResult<void> answer;
    const char* reply;
  };
  const Case cases[] = {
      {AppResult<void>{}, "null"},
      {std::unexpected(AppError{ErrorCode::InvalidInput, "bad \"mapping\""}),
       R"({"code":"INVALID_INPUT","message":"bad \"mapping\""})"},
      {std::unexpected(AppError{ErrorCode::Internal, ""}), R"({"code":"INTERNAL","message":""})"},
  };
  for (const Case& c : cases) {
    std::future<Reply> call = add_mapping("m");
    GamepadCommand::AddMapping request = next_mapping_request();
    EXPECT_EQ(request.mapping, "m");
    // Answer before get(): the call's thread is blocked on this reply, so get() would otherwise
    // wait forever.
    request.reply.send(c.answer);
    EXPECT_EQ(call.get().text, c.reply);
  }
}

TEST_F(MappingRequests, AnEmptyMappingIsSentAsItIs) {
  std::future<Reply> call = add_mapping("");
  GamepadCommand::AddMapping request = next_mapping_request();
  EXPECT_EQ(request.mapping, "");
  request.reply.send({});
  EXPECT_TRUE(call.get().ok());
}

TEST_F(MappingRequests, ADroppedReplyIsADeviceError) {
  std::future<Reply> call = add_mapping("m");
  { GamepadCommand::AddMapping dropped = next_mapping_request(); }
  EXPECT_EQ(call.get().text, R"({"code":"DEVICE","message":"gamepad service did not reply to mapping"})");
}

// The queued request owns its reply sender. Closing the receiver destroys the queued request, so
// wait() returns empty at once instead of blocking. After that, send reports failure by returning
// false.
TEST(RequestChannel, ClosingDropsTheRequestsNotYetTakenAndTheirReplies) {
  RequestChannel channel = make_request_channel();
  MappingReplyChannel reply = make_mapping_reply_channel();
  ASSERT_TRUE(channel.sender.send(GamepadCommand{GamepadCommand::AddMapping{"m", std::move(reply.sender)}}));
  channel.receiver.close();
  EXPECT_FALSE(reply.receiver.wait().has_value());
  EXPECT_FALSE(channel.sender.send(GamepadCommand{GamepadCommand::Subscribe{}}));
}

// Four threads each send 200 requests, with id = thread number and index = sequence. The threads
// may interleave, but next[] checks that each thread's own indices arrive as 0, 1, 2, … with none
// lost.
TEST(RequestChannel, RequestsArriveInTheOrderSentFromAnyThread) {
  RequestChannel channel = make_request_channel();
  constexpr int per_thread = 200;
  std::vector<std::thread> senders;
  for (std::uint32_t t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (std::uint32_t k = 0; k < per_thread; ++k) {
        channel.sender.send(GamepadCommand{GamepadCommand::SetPlayerIndex{t, static_cast<std::uint16_t>(k)}});
      }
    });
  }
  for (std::thread& s : senders) s.join();
  std::vector<int> next(4, 0);
  while (auto command = channel.receiver.try_receive()) {
    const auto& r = std::get<GamepadCommand::SetPlayerIndex>(command->request);
    EXPECT_EQ(r.index, next[r.id]) << "thread " << r.id;
    next[r.id] = r.index + 1;
  }
  EXPECT_EQ(next, std::vector<int>(4, per_thread));
}

// Only the first answer counts; the second send is ignored. Moving the sender out and destroying
// it does not lose the answer already delivered. The outer optional tells whether an answer
// arrived, and the inner result is the error.
TEST(RequestChannel, AReplyIsDeliveredOnceAndSurvivesTheSendersEnd) {
  MappingReplyChannel reply = make_mapping_reply_channel();
  reply.sender.send(std::unexpected(AppError{ErrorCode::Device, "first"}));
  reply.sender.send({});
  { MappingReplySender gone = std::move(reply.sender); }
  const auto answer = reply.receiver.wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().message, "first");
}

TEST_F(MappingRequests, TwoCallsAtOnceEachReceiveOnlyTheirOwnAnswer) {
  std::future<Reply> first = add_mapping("one");
  std::future<Reply> second = add_mapping("two");
  // a and b are in arrival order, which the two racing threads decide. Since each answer carries
  // its own request's mapping, each future must get back exactly the mapping it sent, whatever the
  // order.
  GamepadCommand::AddMapping a = next_mapping_request();
  GamepadCommand::AddMapping b = next_mapping_request();
  // Answer in the opposite order of arrival, each with its own mapping as the message.
  b.reply.send(std::unexpected(AppError{ErrorCode::InvalidInput, b.mapping}));
  a.reply.send(std::unexpected(AppError{ErrorCode::InvalidInput, a.mapping}));
  EXPECT_EQ(first.get().error_message(), "one");
  EXPECT_EQ(second.get().error_message(), "two");
}

}  // namespace
}  // namespace morlinex::gamepad
