#include "gamepad/standin/setup.h"

#include <cmath>

#include "json/parse.h"

namespace morlinex::gamepad::standin {

namespace {

using json::assign_field;
using json::FieldSpec;
using json::Missing;
using S = SimulatedController;

// Real devices report between about 60 Hz and 8 kHz.
constexpr double max_polling_hz = 8000;

// Starts from S{} (250 Hz, no jitter, connect at 0, no disconnect), so absent optional members
// keep those values. A read_record failure is returned as it is, and every range error points at
// the end of the record.
json::ReadResult<SimulatedController> read_simulated_controller(const json::Value& v) {
  // "info" is the one required member; the other four fall back to S{}'s defaults when absent.
  static constexpr std::array<FieldSpec<S>, 5> fields = {{
      {"info", Missing::Required, &assign_field<S, &S::info, read_controller_info>},
      {"pollingHz", Missing::Default, &assign_field<S, &S::polling_hz, json::read_f64>},
      {"jitterMs", Missing::Default, &assign_field<S, &S::jitter_ms, json::read_f64>},
      {"connectAfterMs", Missing::Default, &assign_field<S, &S::connect_after_ms, json::read_u32>},
      {"disconnectAfterMs", Missing::Default,
       &assign_field<S, &S::disconnect_after_ms, json::read_nullable<json::read_u32>>},
  }};
  auto controller = json::read_record(v, "SimulatedController", fields, S{}, json::RecordForms::ObjectOnly);
  if (!controller) return controller;
  // The test is negated so that NaN, which fails every comparison, is rejected too: 0, -5, NaN,
  // infinity and 8000.5 fail, while 8000 passes.
  if (!(controller->polling_hz > 0 && controller->polling_hz <= max_polling_hz)) {
    return std::unexpected(json::ReadError{"pollingHz must be above 0 and at most 8000", v.end()});
  }
  // NaN fails the >= 0 test, and isfinite rejects +infinity, which would otherwise pass.
  if (!(controller->jitter_ms >= 0 && std::isfinite(controller->jitter_ms))) {
    return std::unexpected(json::ReadError{"jitterMs must be a finite number of at least 0", v.end()});
  }
  // Checked only when disconnectAfterMs is set, and equal times fail too: connect 500 with
  // disconnect 500 is rejected.
  if (controller->disconnect_after_ms && *controller->disconnect_after_ms <= controller->connect_after_ms) {
    return std::unexpected(json::ReadError{"disconnectAfterMs must come after connectAfterMs", v.end()});
  }
  return controller;
}

// Compares each pair once and stops at the first duplicate, naming its id. Empty and one-entry
// lists pass. The error points at the end of the section.
json::ReadStatus check_unique_ids(const ServiceSetup& setup, const json::Value& section) {
  for (std::size_t a = 0; a < setup.controllers.size(); ++a) {
    for (std::size_t b = a + 1; b < setup.controllers.size(); ++b) {
      if (setup.controllers[a].info.id == setup.controllers[b].info.id) {
        return std::unexpected(json::ReadError{
            "controller id " + std::to_string(setup.controllers[a].info.id) + " is used twice", section.end()});
      }
    }
  }
  return {};
}

}  // namespace

// The id check runs on the merged result, so when the section leaves "controllers" out, the
// initial list is checked too.
json::ReadResult<ServiceSetup> read_service_setup(const json::Value& section, ServiceSetup initial) {
  static constexpr std::array<FieldSpec<ServiceSetup>, 2> fields = {{
      {"controllers", Missing::Default,
       &assign_field<ServiceSetup, &ServiceSetup::controllers, json::read_list<read_simulated_controller>>},
      {"traceRequests", Missing::Default, &assign_field<ServiceSetup, &ServiceSetup::trace_requests, json::read_bool>},
  }};
  auto setup = json::read_record(section, "GamepadSection", fields, std::move(initial), json::RecordForms::ObjectOnly);
  if (!setup) return setup;
  // Moves the error out of the ReadStatus into this function's ReadResult.
  if (auto unique = check_unique_ids(*setup, section); !unique) return std::unexpected(std::move(unique).error());
  return setup;
}

// The embedded default is parsed again on each call. Its failure gets its own prefix, so it is not
// mistaken for a profile error.
std::expected<ServiceSetup, std::string> service_setup_from_profile(const json::Value& profile) {
  auto standard = json::read_document(default_gamepad_section(),
                                      [](const json::Value& v) { return read_service_setup(v); });
  if (!standard) return std::unexpected("embedded gamepad setup: " + standard.error().text());
  // A profile that is not an object, or has no "gamepad" member, yields the default unchanged.
  const json::Value* section = profile.is_object() ? profile.find("gamepad") : nullptr;
  if (section == nullptr) return std::move(*standard);
  auto setup = read_service_setup(*section, std::move(*standard));
  // Unlike the embedded case, the profile error is rendered through located() before text().
  if (!setup) return std::unexpected("machine profile section \"gamepad\": " + setup.error().located().text());
  return std::move(*setup);
}

}  // namespace morlinex::gamepad::standin
