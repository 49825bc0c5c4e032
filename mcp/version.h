#pragma once

namespace kavro::mcp {
const char* server_version();
}  // namespace kavro::mcp
