#include "mcp/version.h"

namespace kavro::mcp {
const char* server_version() { return "0.1.0"; }
}  // namespace kavro::mcp
