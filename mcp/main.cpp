#include <iostream>
#include <string>
#include <vector>

#include "mcp/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return kavro::mcp::run_cli(args, std::cin, std::cout, std::cerr);
}
