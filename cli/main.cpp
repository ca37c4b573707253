#include <iostream>

int main() {
  std::cerr << "shadowdetect: not built yet\n";
  return 1;
}
