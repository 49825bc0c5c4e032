#include <iostream>

int main() {
  std::cerr << "kavro-mcp: not built yet\n";
  return 1;
}
