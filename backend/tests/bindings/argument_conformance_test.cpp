// Every served command, called with arguments built from what the bindings declare for
// it: the values the front end may send must reach the command, and values of another
// form must be refused by the shell, naming the argument. A command whose wrapper reads
// another key or another type than its signature declares fails here.
//
// The commands that are not dispatched yet (the audio capture, test, recording,
// playback and monitor commands) join these checks by themselves once they are.

#include <gtest/gtest.h>

#include <functional>

#include "bindings/wire_names.h"
#include "dispatch/invoke_handler.h"
#include "json/write.h"
#include "support/bindings_wire.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using namespace bindings;

/// One value tried in one place of a command's arguments.
struct Variation {
  std::string what;  // where and what, for the failure message
  std::optional<json::Value> value;  // none: the member is left out
  bool accepted = false;
};

json::Value integer(std::uint64_t v) { return json::Value::from_u64(v); }

json::Value number_literal(std::string_view text) { return parse_or_fail(text); }

json::Value array_of(json::Value element) { return json::Value::array({std::move(element)}); }

class ArgumentForms {
 public:
  ArgumentForms(const TypeCollection& types, std::string path_sample) : types_(types), path_(std::move(path_sample)) {}

  /// A value of the type in the form the front end sends it.
  json::Value sample(const DataType& t, std::string_view name) const {
    switch (t.kind) {
      case DataType::Kind::Primitive: return sample_primitive(t.primitive, name);
      case DataType::Kind::Nullable: return sample(t.inner(), name);
      case DataType::Kind::List: return array_of(sample(t.inner(), name));
      case DataType::Kind::Unknown: return parse_or_fail(R"({"any":[1,"two",null]})");
      case DataType::Kind::Unit: return json::Value::null();
      case DataType::Kind::Channel: return json::Value::string("__CHANNEL__:71");
      case DataType::Kind::Generic: break;
      case DataType::Kind::Named: return sample_named(t);
    }
    ADD_FAILURE() << "no argument sample for a generic parameter";
    return json::Value::null();
  }

  /// The values to try in place of a sample of the type: accepted forms and refused ones.
  std::vector<Variation> variations(const DataType& t, std::string_view name, const std::string& key) const {
    std::vector<Variation> out;
    add_variations(out, t, name, key, /*nullable=*/false);
    return out;
  }

 private:
  json::Value sample_primitive(Primitive p, std::string_view name) const {
    switch (p) {
      case Primitive::Bool: return json::Value::boolean(true);
      case Primitive::String: return json::Value::string(name == "path" ? path_ : "x");
      case Primitive::F32:
      case Primitive::F64: return number_literal("0.5");
      default: return integer(1);
    }
  }

  json::Value sample_named(const DataType& t) const {
    const NamedType* n = types_.find(t.name);
    if (n == nullptr) {
      ADD_FAILURE() << t.name << " is not registered";
      return json::Value::null();
    }
    const RenameRule rule = n->attributes.rename(Direction::Read);
    if (n->shape == NamedType::Shape::Record) {
      json::Value object = json::Value::object();
      for (const Field& f : n->fields) {
        object.members().push_back({field_wire_name(f.name, rule), sample(f.type, f.name), {}});
      }
      return object;
    }
    if (n->attributes.tag || n->variants.empty() || n->variants.front().shape != Variant::Shape::Unit) {
      ADD_FAILURE() << "no argument sample for the enumeration " << t.name;
      return json::Value::null();
    }
    return json::Value::string(variant_wire_name(n->variants.front().name, rule));
  }

  static void refuse(std::vector<Variation>& out, const std::string& where, std::string_view form, json::Value v) {
    out.push_back({where + " as " + std::string(form), std::move(v), false});
  }
  static void accept(std::vector<Variation>& out, const std::string& where, std::string_view form, json::Value v) {
    out.push_back({where + " as " + std::string(form), std::move(v), true});
  }

  void add_variations(std::vector<Variation>& out, const DataType& t, std::string_view name, const std::string& where,
                      bool nullable) const {
    if (!nullable && t.kind != DataType::Kind::Unknown && t.kind != DataType::Kind::Nullable) {
      refuse(out, where, "null", json::Value::null());
    }
    switch (t.kind) {
      case DataType::Kind::Primitive: return add_primitive_variations(out, t.primitive, where);
      case DataType::Kind::Nullable:
        accept(out, where, "null", json::Value::null());
        return add_variations(out, t.inner(), name, where, /*nullable=*/true);
      case DataType::Kind::List: {
        accept(out, where, "[]", json::Value::array());
        refuse(out, where, "a string", json::Value::string("x"));
        refuse(out, where, "an object", json::Value::object());
        std::vector<Variation> element;
        add_variations(element, t.inner(), name, where + "[0]", /*nullable=*/false);
        for (Variation& v : element) {
          out.push_back({std::move(v.what), array_of(std::move(*v.value)), v.accepted});
        }
        return;
      }
      case DataType::Kind::Unknown:
        for (std::string_view any : {"null", "-7", "18446744073709551615", "2.5", "\"s\"", "[]", R"({"b":1,"a":2})"}) {
          accept(out, where, any, parse_or_fail(any));
        }
        return;
      case DataType::Kind::Channel:
        refuse(out, where, "a number", integer(71));
        refuse(out, where, "a name of another form", json::Value::string("channel-71"));
        return;
      case DataType::Kind::Named: return add_named_variations(out, t, where);
      case DataType::Kind::Unit:
      case DataType::Kind::Generic: break;
    }
    ADD_FAILURE() << where << ": no argument variations for this kind of type";
  }

  static void add_primitive_variations(std::vector<Variation>& out, Primitive p, const std::string& where) {
    switch (p) {
      case Primitive::Bool:
        accept(out, where, "false", json::Value::boolean(false));
        refuse(out, where, "0", integer(0));
        refuse(out, where, "a string", json::Value::string("true"));
        return;
      case Primitive::String:
        accept(out, where, "an empty string", json::Value::string(""));
        refuse(out, where, "a number", integer(5));
        refuse(out, where, "an array", array_of(json::Value::string("x")));
        return;
      case Primitive::F32:
      case Primitive::F64:
        accept(out, where, "an integer", integer(3));
        accept(out, where, "a negative fraction", number_literal("-2.5"));
        refuse(out, where, "a string", json::Value::string("1"));
        refuse(out, where, "true", json::Value::boolean(true));
        return;
      default: break;
    }
    const std::uint64_t max = p == Primitive::U8 ? 0xFF : p == Primitive::U16 ? 0xFFFF : 0xFFFFFFFF;
    if (p != Primitive::U8 && p != Primitive::U16 && p != Primitive::U32) {
      ADD_FAILURE() << where << ": the front end sends no " << primitive_name(p);
      return;
    }
    accept(out, where, "its largest value", integer(max));
    accept(out, where, "0", integer(0));
    refuse(out, where, "one past its largest value", integer(max + 1));
    refuse(out, where, "-1", number_literal("-1"));
    refuse(out, where, "1.0", number_literal("1.0"));
    refuse(out, where, "1e0", number_literal("1e0"));
    refuse(out, where, "a string", json::Value::string("1"));
  }

  void add_named_variations(std::vector<Variation>& out, const DataType& t, const std::string& where) const {
    const NamedType* n = types_.find(t.name);
    if (n == nullptr) return;  // sample() has reported it
    const RenameRule rule = n->attributes.rename(Direction::Read);
    if (n->shape == NamedType::Shape::Enumeration) {
      for (const Variant& v : n->variants) {
        const std::string wire = variant_wire_name(v.name, rule);
        accept(out, where, "\"" + wire + "\"", json::Value::string(wire));
        // Wire names are case-sensitive.
        std::string other_case = wire;
        other_case[0] = static_cast<char>(std::islower(static_cast<unsigned char>(wire[0])) ? std::toupper(wire[0])
                                                                                           : std::tolower(wire[0]));
        refuse(out, where, "\"" + other_case + "\"", json::Value::string(other_case));
      }
      refuse(out, where, "an unknown variant", json::Value::string("noSuchVariant"));
      refuse(out, where, "a number", integer(0));
      return;
    }
    const json::Value whole = sample_named(t);
    refuse(out, where, "a string", json::Value::string("x"));
    refuse(out, where, "a number", integer(1));
    for (std::size_t k = 0; k < n->fields.size(); ++k) {
      const Field& f = n->fields[k];
      const std::string key = field_wire_name(f.name, rule);
      const std::string inner = where + "." + key;
      json::Value without = whole;
      without.members().erase(without.members().begin() + static_cast<std::ptrdiff_t>(k));
      const bool may_be_left_out = n->attributes.missing_fields_default || f.type.kind == DataType::Kind::Nullable;
      out.push_back({inner + " left out", std::move(without), may_be_left_out});
      std::vector<Variation> member;
      add_variations(member, f.type, f.name, inner, /*nullable=*/false);
      for (Variation& v : member) {
        json::Value changed = whole;
        if (v.value) {
          changed.members()[k].value = std::move(*v.value);
        } else {
          changed.members().erase(changed.members().begin() + static_cast<std::ptrdiff_t>(k));
        }
        out.push_back({std::move(v.what), std::move(changed), v.accepted});
      }
    }
    // A member that no field reads is skipped.
    json::Value extra = whole;
    extra.members().push_back({"notAField", json::Value::string("ignored"), {}});
    accept(out, where, "an object with a member no field reads", std::move(extra));
  }

  const TypeCollection& types_;
  std::string path_;
};

/// Numbers keep the literal they were given ("1e0" stays an exponent form).
void write_literally(json::Writer& w, const json::Value& v) {
  if (v.is_number() && !v.as_number().text.empty()) return w.raw(v.as_number().text);
  if (v.is_array()) {
    w.begin_array();
    for (const json::Value& item : v.items()) write_literally(w, item);
    return w.end_array();
  }
  if (v.is_object()) {
    w.begin_object();
    for (const json::ObjectMember& m : v.members()) {
      w.key(m.key);
      write_literally(w, m.value);
    }
    return w.end_object();
  }
  w.value(v);
}

std::string text_of(const json::Value& v) {
  json::Writer w;
  write_literally(w, v);
  return w.take();
}

TEST(ArgumentConformance, EachCommandReadsTheArgumentsItsSignatureDeclares) {
  const BindingsOracle bindings;
  CommandHarness h;
  h.start_gamepad_service();
  const ArgumentForms forms(bindings.types(), (h.appdata() / "exported").string());

  for (std::string_view command : all_command_names) {
    if (!is_dispatched(command)) continue;
    const CommandSignature* s = bindings.signature(command);
    ASSERT_NE(s, nullptr) << command;

    json::Value valid = json::Value::object();
    for (const CommandArgument& a : s->arguments) {
      valid.members().push_back({field_wire_name(a.name, RenameRule::CamelCase), forms.sample(a.type, a.name), {}});
    }
    const Reply base = h.call(command, text_of(valid));
    EXPECT_FALSE(base.shell_error()) << command << " " << text_of(valid) << ": " << base.text;
    EXPECT_TRUE(base.answered) << command;

    for (std::size_t k = 0; k < s->arguments.size(); ++k) {
      const CommandArgument& a = s->arguments[k];
      const std::string key = field_wire_name(a.name, RenameRule::CamelCase);
      std::vector<Variation> tries = forms.variations(a.type, a.name, key);
      tries.push_back({key + " left out", std::nullopt, a.type.kind == DataType::Kind::Nullable});
      for (const Variation& v : tries) {
        json::Value args = valid;
        if (v.value) {
          args.members()[k].value = *v.value;
        } else {
          args.members().erase(args.members().begin() + static_cast<std::ptrdiff_t>(k));
        }
        const Reply r = h.call(command, text_of(args));
        const std::string context = std::string(command) + ", " + v.what + ": " + text_of(args) + " -> " + r.text;
        if (v.accepted) {
          EXPECT_FALSE(r.shell_error()) << context;
          EXPECT_TRUE(r.answered) << context;
        } else if (!v.value) {
          EXPECT_EQ(r.error_message(), shell::missing_argument_error(command, key)) << context;
        } else {
          EXPECT_TRUE(r.shell_error()) << context;
          EXPECT_TRUE(r.error_message().starts_with(shell::argument_error(command, key, ""))) << context;
        }
      }
    }
  }
}

}  // namespace
}  // namespace morlinex::testing
