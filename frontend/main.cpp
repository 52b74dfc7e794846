#include <cstdio>

#include "Exceptions.h"
#include "SevenZip.h"

int main() {
  try {
    TSevenZip component(nullptr);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
