/*
 * Looks up one named argument at a time and turns it into a typed value or an error text. Every
 * reader goes through find(), then tells absent from wrong, and wrong_type() words the second case
 * with the key, the command and what came instead. The optional readers treat null like a missing
 * key, whereas required_string() reports null as a wrong type.
 */
#include "host/core/command_args.h"

#include <cmath>
#include <limits>

namespace kavro {
namespace {

// Strings, arrays and objects are named by kind alone, so a long note's text is not copied into an
// error; only booleans and numbers show their value.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean ") + (v.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number " + v.dump();
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

}  // namespace

const nlohmann::json* CommandArgs::find(std::string_view key) const {
  // Arguments may be null when the page sent none; every key then counts as missing.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::wrong_type(std::string_view key, std::string_view expected, const nlohmann::json& got) const {
  return Error{"invalid value for key " + std::string(key) + " of command " + std::string(command_) + ": expected " +
               std::string(expected) + ", got " + describe(got)};
}

Result<std::string> CommandArgs::required_string(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return Error{"command " + std::string(command_) + " missing required key " + std::string(key)};
  if (!v->is_string()) return wrong_type(key, "a string", *v);
  return v->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return wrong_type(key, "a string", *v);
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return wrong_type(key, "a boolean", *v);
  return std::optional<bool>(v->get<bool>());
}

Result<std::optional<nlohmann::json>> CommandArgs::optional_object(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<nlohmann::json>();
  if (!v->is_object()) return wrong_type(key, "an object", *v);
  return std::optional<nlohmann::json>(*v);
}

Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  constexpr std::string_view kExpected = "a whole number from 0 to 4294967295";
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::uint32_t>();
  // This must come before the signed check: is_number_integer() is also true for unsigned values,
  // and reading one above the int64 range as signed would change it.
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > kMax) return wrong_type(key, kExpected, *v);
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(n));
  }
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > kMax) return wrong_type(key, kExpected, *v);
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(n));
  }
  if (v->is_number_float()) {
    // 8.0 is still a whole number; 8.5 is not.
    const double d = v->get<double>();
    // The range is checked before the cast because converting a double outside the target's range
    // is undefined. NaN and infinity go first, and 4294967295 is exact as a double, so the upper
    // bound is not rounded.
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > static_cast<double>(kMax))
      return wrong_type(key, kExpected, *v);
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(d));
  }
  return wrong_type(key, kExpected, *v);
}

}  // namespace kavro
