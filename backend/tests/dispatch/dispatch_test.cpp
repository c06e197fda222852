// The invoke handler's selection of a command, the reading of arguments and the answers.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dispatch/arguments.h"
#include "dispatch/invoke_handler.h"
#include "json/parse.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

// Records each answer as "resolve <json>" or "reject <json>" in a log owned by the caller, so
// tests can compare the full answer text. It holds a reference, so the log must outlive the
// resolver.
class CapturingResolver final : public shell::Resolver {
 public:
  explicit CapturingResolver(std::vector<std::string>& log) : log_(log) {}
  void resolve(json::Text value) override { log_.push_back("resolve " + value.json); }
  void reject(json::Text value) override { log_.push_back("reject " + value.json); }

 private:
  std::vector<std::string>& log_;
};

// Builds an invocation with the given name, the parsed argument JSON and a resolver that writes to
// log.
shell::Invocation invocation_of(std::string command, std::string_view args, std::vector<std::string>& log) {
  shell::Invocation inv;
  inv.command = std::move(command);
  inv.args = parse_or_fail(args);
  inv.resolver = std::make_unique<CapturingResolver>(log);
  return inv;
}

// Every command name is unique and 11 to 29 bytes long. "history_get" is exactly 11 bytes and both
// gamepad names are exactly 29, so these entries pin both bounds.
TEST(CommandNames, AreDistinctAndElevenToTwentyNineBytesLong) {
  std::set<std::string_view> seen;
  for (std::string_view name : all_command_names) {
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_GE(name.size(), 11u) << name;
    EXPECT_LE(name.size(), 29u) << name;
  }
  EXPECT_TRUE(seen.contains("history_get"));
  EXPECT_TRUE(seen.contains("gamepad_select_polling_device"));
  EXPECT_TRUE(seen.contains("gamepad_analyze_trigger_range"));
}

TEST(InvokeHandler, SelectsOnlyByTheExactName) {
  for (std::string_view name : {"get_settings", "save_settings", "get_app_info", "gpu_compute_results", "gpu_compute_score"}) {
    EXPECT_TRUE(is_dispatched(name)) << name;
  }
  // The explicit length of 13 keeps the trailing NUL inside the string, so matching must compare
  // the whole length rather than stop at a terminator.
  const std::string with_nul("get_settings\0", 13);
  const std::string very_long(4096, 'x');
  // Differences in case, surrounding spaces, a prefix or extension of a real name, an empty name
  // and a 4096-byte name are all rejected. No normalising or prefix matching takes place.
  for (std::string_view name : {std::string_view("get_Settings"), std::string_view("GET_SETTINGS"),
                                std::string_view("get_settings "), std::string_view(" get_settings"),
                                std::string_view(""), std::string_view("history_ge"), std::string_view("get_setting"),
                                std::string_view("get_settingss"), std::string_view(with_nul),
                                std::string_view("gamepad_select_polling_device_"), std::string_view(very_long)}) {
    EXPECT_FALSE(is_dispatched(name)) << "\"" << name << "\"";
  }
}

// An unknown name returns false without touching the resolver, which leaves the answer to the
// shell. A known name returns true and answers exactly once.
TEST(InvokeHandler, LeavesAnUnknownNameUnansweredAndAnswersAKnownOneOnce) {
  CommandHarness h;
  std::vector<std::string> log;
  // The channel factory returns nullptr because no channel is opened here. AppState is managed
  // with default Settings, whose theme serialises as "dark".
  auto platform_shell = shell::Shell([](std::uint32_t) { return nullptr; });
  platform_shell.manage(std::make_shared<AppState>(Settings{}));
  DataFolderLocks locks;
  CommandContext context{platform_shell, h.machine().platform(), locks};
  EXPECT_FALSE(invoke_handler(context, invocation_of("get_Settings", "{}", log)));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(invoke_handler(context, invocation_of("get_settings", "{}", log)));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("resolve {\"theme\":\"dark\""));
  EXPECT_EQ(shell::unknown_command_error("get_Settings"), "command get_Settings not found");
}

// get_settings needs AppState, so without it the call becomes a shell error that names the type
// and the command. get_app_info and gpu_compute_score do not look state up, so they succeed
// without it.
TEST(InvokeHandler, StateIsLookedUpFirstAndOnlyByCommandsThatUseIt) {
  CommandHarness h;
  const Reply settings = h.call_without_state("get_settings");
  ASSERT_TRUE(settings.shell_error());
  EXPECT_EQ(settings.error_message(), "state `AppState` is not managed for command `get_settings`");
  EXPECT_TRUE(h.call_without_state("get_app_info").ok());
  EXPECT_TRUE(h.call_without_state("gpu_compute_score",
                                   R"({"avgFps": 1, "renderedPixels": 1, "scene": "geometry", "loadIsCustom": true})")
                  .ok());
}

// Arguments that are not an object fail at the first parameter read, here avgFps. The text between
// the prefix and the suffix depends on the input, so only the two ends are checked. get_settings
// reads no parameters, so "[1]" passes.
TEST(InvokeHandler, ArgumentsThatAreNotAnObjectFailTheFirstRead) {
  CommandHarness h;
  for (const char* raw : {"[60, 1]", "\"bytes\"", "null"}) {
    const Reply r = h.call("gpu_compute_score", raw);
    ASSERT_TRUE(r.shell_error()) << raw;
    EXPECT_TRUE(r.error_message().starts_with("invalid args `avgFps` for command `gpu_compute_score`: invalid type: "))
        << r.error_message();
    EXPECT_TRUE(r.error_message().ends_with(", expected a map of arguments")) << r.error_message();
  }
  EXPECT_TRUE(h.call("get_settings", "[1]").ok()) << "a command without parameters ignores the arguments";
}

class ArgumentReading : public ::testing::Test {
 protected:
  std::vector<std::string> log;
};

// A missing key and an explicit null both read as nullopt, shown here as "none". An empty string
// is a present value. A non-string reports its type and value.
TEST_F(ArgumentReading, OptionalArgumentsAreMissingOrNullForNone) {
  struct Case {
    const char* args;
    std::string expected;
  };
  const Case cases[] = {
      {R"({})", "none"},
      {R"({"deviceId": null})", "none"},
      {R"({"deviceId": "mic-1"})", "mic-1"},
      {R"({"deviceId": ""})", ""},
      {R"({"deviceId": 5})", "error: invalid args `deviceId` for command `start_capture`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto inv = invocation_of("start_capture", c.args, log);
    auto r = Arguments(inv).optional<json::read_string>("deviceId");
    EXPECT_EQ(r ? r->value_or("none") : "error: " + r.error(), c.expected) << c.args;
  }
}

// A channel argument must be the exact string "__CHANNEL__:" followed by decimal digits that fit a
// uint32. Leading zeros are accepted ("007" gives 7), 4294967295 is the largest value and
// 4294967296 overflows. A sign, a trailing space, a lowercase prefix or no digits are rejected,
// and the error quotes the raw string with JSON escapes.
TEST_F(ArgumentReading, ChannelNamesAreTheShellsDecimalForm) {
  std::vector<std::uint32_t> opened;
  auto sink = std::make_shared<RecordingChannel>();
  // Records each id the shell opens and returns the one shared sink, so sent messages can be
  // inspected afterwards.
  shell::Shell s([&](std::uint32_t id) {
    opened.push_back(id);
    return sink;
  });
  struct Case {
    const char* value;
    std::string expected;
  };
  const std::string prefix = "error: invalid args `channel` for command `start_capture`: ";
  const std::string form = ", expected a channel name of the form __CHANNEL__:<n>";
  const Case cases[] = {
      {R"("__CHANNEL__:0")", "0"},
      {R"("__CHANNEL__:17")", "17"},
      {R"("__CHANNEL__:007")", "7"},
      {R"("__CHANNEL__:4294967295")", "4294967295"},
      {R"("__CHANNEL__:4294967296")", prefix + "invalid channel name \"__CHANNEL__:4294967296\"" + form},
      {R"("__CHANNEL__:")", prefix + "invalid channel name \"__CHANNEL__:\"" + form},
      {R"("__CHANNEL__:-1")", prefix + "invalid channel name \"__CHANNEL__:-1\"" + form},
      {R"("__CHANNEL__:+1")", prefix + "invalid channel name \"__CHANNEL__:+1\"" + form},
      {R"("__CHANNEL__:1 ")", prefix + "invalid channel name \"__CHANNEL__:1 \"" + form},
      {R"("__channel__:1")", prefix + "invalid channel name \"__channel__:1\"" + form},
      {R"("__CHANNEL__:1\", \"x")", prefix + "invalid channel name \"__CHANNEL__:1\\\", \\\"x\"" + form},
      {R"("__CHANNEL__:1\n")", prefix + "invalid channel name \"__CHANNEL__:1\\n\"" + form},
      {"7", prefix + "invalid type: integer `7`" + form},
      {"null", prefix + "invalid type: null" + form},
  };
  for (const auto& c : cases) {
    // Cleared on each row, so the size check counts only the opens from this row's read.
    opened.clear();
    auto inv = invocation_of("start_capture", std::string(R"({"channel": )") + c.value + "}", log);
    auto ch = Arguments(inv).channel<int>(s, "channel");
    // A successful read opens exactly one channel with the parsed id. A failed read must never
    // reach the factory.
    if (ch) {
      ASSERT_EQ(opened.size(), 1u) << c.value;
      EXPECT_EQ(std::to_string(opened[0]), c.expected) << c.value;
    } else {
      EXPECT_EQ("error: " + ch.error(), c.expected) << c.value;
      EXPECT_TRUE(opened.empty()) << c.value;
    }
  }
  auto inv = invocation_of("start_capture", R"({"channel": "__CHANNEL__:3"})", log);
  // A vector<float> channel sends each message as a JSON array, and an empty vector becomes "[]".
  auto ch = Arguments(inv).channel<std::vector<float>>(s, "channel");
  ASSERT_TRUE(ch.has_value());
  EXPECT_TRUE(ch->send({1.5f, 0.1f}));
  EXPECT_TRUE(ch->send({}));
  EXPECT_EQ(sink->messages(), (std::vector<std::string>{"[1.5,0.1]", "[]"}));
  // A missing channel key is reported as a missing required key, not as a type error.
  auto missing = invocation_of("start_capture", "{}", log);
  EXPECT_EQ(Arguments(missing).channel<int>(s, "channel").error(),
            "invalid args `channel` for command `start_capture`: missing required key channel");
}

TEST_F(ArgumentReading, TheFirstBadArgumentEndsTheCallAndLaterOnesAreNotRead) {
  // The shape of every command body: arguments in parameter order, the first bad one
  // rejects. Reading a channel opens it, so a channel read after a bad argument shows.
  int channels_opened = 0;
  shell::Shell s([&](std::uint32_t) {
    ++channels_opened;
    return std::make_shared<RecordingChannel>();
  });
  const auto body = [&](shell::Invocation& inv) {
    const Arguments args(inv);
    // ARG_OR_REJECT binds the named value, or rejects inv and leaves the body, so the resolver
    // sees exactly one answer.
    ARG_OR_REJECT(inv, a, args.required<json::read_u8>("a"));
    ARG_OR_REJECT(inv, channel, args.channel<int>(s, "onSample"));
    ARG_OR_REJECT(inv, c, args.required<json::read_u8>("c"));
    (void)channel;
    // Runs only after all three reads succeed. For example, a=1 and c=3 resolve as 4.
    answer_value(inv, static_cast<std::uint32_t>(a + c));
  };
  struct Case {
    const char* args;
    int channels_opened;
    std::string answer;
  };
  // Key order does not matter and unknown keys are ignored. A bad "a" or a bad channel rejects
  // before the channel is opened, giving 0. c=256 fails the u8 read only after the channel has
  // opened, giving 1.
  const Case cases[] = {
      {R"({"a": 1, "onSample": "__CHANNEL__:1", "c": 3})", 1, "resolve 4"},
      {R"({"c": 3, "onSample": "__CHANNEL__:1", "a": 1, "unknown": [1]})", 1, "resolve 4"},
      {R"({"a": "x", "onSample": "__CHANNEL__:1", "c": "z"})", 0,
       R"(reject "invalid args `a` for command `sum`: invalid type: string \"x\", expected u8")"},
      {R"({"c": 300, "onSample": "__CHANNEL__:1"})", 0,
       R"(reject "invalid args `a` for command `sum`: missing required key a")"},
      {R"({"a": 1, "onSample": 5, "c": 300})", 0,
       R"(reject "invalid args `onSample` for command `sum`: invalid type: integer `5`, expected a channel name of the form __CHANNEL__:<n>")"},
      {R"({"a": 1, "onSample": "__CHANNEL__:1", "c": 256})", 1,
       R"(reject "invalid args `c` for command `sum`: invalid value: integer `256`, expected u8")"},
  };
  for (const auto& c : cases) {
    log.clear();
    channels_opened = 0;
    auto inv = invocation_of("sum", c.args, log);
    body(inv);
    ASSERT_EQ(log.size(), 1u) << c.args;
    EXPECT_EQ(log[0], c.answer) << c.args;
    EXPECT_EQ(channels_opened, c.channels_opened) << c.args;
  }
}

TEST(InvokeHandler, AnF32BeyondItsRangeReachesTheCommandAsAnInfinity) {
  // The nearest single-precision value of such a literal is infinite; the command's own
  // checks answer it, not the shell.
  CommandHarness h;
  struct Case {
    const char* command;
    const char* args;
    const char* message;  // none: accepted
  };
  const Case cases[] = {
      {"run_noise_floor", R"({"seconds": 1e39})", "duration must be between 0 and 30 seconds"},
      {"run_channel_check", R"({"seconds": -1e39})", "duration must be between 0 and 30 seconds"},
      {"run_voice_snr", R"({"seconds": 3.5e38, "noiseFloorDbfs": -1e39})", "duration must be between 0 and 30 seconds"},
      {"run_frequency_sweep", R"({"outputId": "", "seconds": 1e39})", "duration must be between 0 and 20 seconds"},
      {"start_recording", R"({"maxSeconds": 1e300})", "duration must be between 0 and 600 seconds"},
      {"start_monitor", R"({"outputId": "", "delayMs": 0, "volume": 1e39})", nullptr},  // acts as 4
  };
  for (const Case& c : cases) {
    // Out-of-range durations come back as the command's INVALID_INPUT error, not as a shell error.
    const Reply r = h.call(c.command, c.args);
    if (c.message == nullptr) {
      EXPECT_TRUE(r.ok()) << c.command << ": " << r.text;
    } else {
      EXPECT_EQ(r.error_code(), "INVALID_INPUT") << c.command << ": " << r.text;
      EXPECT_EQ(r.error_message(), c.message) << c.command;
    }
  }
  // Stops the monitor that the accepted start_monitor row left running.
  EXPECT_TRUE(h.call("stop_monitor").ok());
}

// AppResult<void> success and an empty optional both resolve null. An AppError rejects with its
// code and message object. reject_with_shell_error rejects with a JSON string and escapes the
// quotes inside it.
TEST(Answers, NoValueIsNullAndAnErrorIsItsObject) {
  std::vector<std::string> log;
  auto ok = invocation_of("x_command", "{}", log);
  answer(ok, AppResult<void>{});
  auto failed = invocation_of("x_command", "{}", log);
  answer(failed, AppResult<void>(std::unexpected(make_app_error(ErrorCode::Device, "gone"))));
  auto value = invocation_of("x_command", "{}", log);
  answer(value, AppResult<std::optional<std::int32_t>>(std::nullopt));
  auto shell_text = invocation_of("x_command", "{}", log);
  reject_with_shell_error(shell_text, "bad \"arg\"");
  EXPECT_EQ(log, (std::vector<std::string>{"resolve null", R"(reject {"code":"DEVICE","message":"gone"})", "resolve null",
                                           R"(reject "bad \"arg\"")"}));
}

}  // namespace
}  // namespace morlinex::testing
