#pragma once
// The program's two modes: `search <folder> <query> <limit>` prints one JSON object;
// `<folder>` alone serves MCP over standard input and output.
#include <iosfwd>
#include <string>
#include <vector>

namespace kavro::mcp {

// Returns the exit status. Errors go to `err` as one sentence on the last line.
int run_cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kavro::mcp
