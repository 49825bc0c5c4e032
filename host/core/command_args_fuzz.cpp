// Fuzzes argument decoding: any JSON the page sends decodes or is rejected with a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/core/command_args.h"

namespace {

// Aborts instead of using assert(), so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a crash.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With exceptions off, malformed input gives a discarded value, which is skipped below; only
  // valid JSON reaches the decoder.
  const auto args = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  const kavro::CommandArgs decoded("search_notes", args);
  for (const std::string_view key : {"query", "limit", "path"}) {
    // The args are const, where operator[] on a missing key is undefined, so contains() is asked
    // first.
    const nlohmann::json* given = args.is_object() && args.contains(key) ? &args[std::string(key)] : nullptr;

    auto s = decoded.required_string(key);
    check(s.ok() == (given && given->is_string()));
    if (!s.ok()) check(s.error().find(key) != std::string::npos);

    auto o = decoded.optional_string(key);
    check(o.ok() == (!given || given->is_null() || given->is_string()));

    auto n = decoded.optional_u32(key);
    if (n.ok() && n.value()) {
      check(given && given->is_number());
      // A uint32 is exact as a double, so a decoded fraction or a wrapped number would show here.
      check(given->get<double>() == static_cast<double>(*n.value()));
    }
    if (given && given->is_number_unsigned() && given->get<std::uint64_t>() <= 4294967295ULL) check(n.ok());
    // Unsigned values also count as integers, so they are ruled out before the signed read.
    if (given && given->is_number_integer() && !given->is_number_unsigned() && given->get<std::int64_t>() < 0)
      check(!n.ok());
    if (!n.ok()) check(n.error().find("search_notes") != std::string::npos);
  }
  return 0;
}
