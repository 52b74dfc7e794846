// Coverage-guided fuzz target: the bytes become a file that List opens, under one of three
// names (plain, self-extracting, first of a volume set) chosen by the first byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "NativeNames.h"
#include "SevenZip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSevenZip* zip = new TSevenZip(nullptr);  // one binding for the whole run
  static const std::string folder = [] {
    std::string dir = "/tmp/list_fuzzer." + std::to_string(::getpid());
    std::string command = "mkdir -p " + dir;
    if (std::system(command.c_str()) != 0) std::abort();
    return dir;
  }();
  static const char* const names[] = {"/fuzz.z", "/fuzz.exe", "/fuzz.z.001"};
  const std::string path = folder + names[size > 0 ? data[0] % 3 : 0];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  zip->SZFileName = platform::ComponentName(path);
  zip->OnListfile = [](TObject*, const WideString&, int64_t, int64_t, int64_t, int64_t, int64_t,
                       const WideString&, double) {};
  zip->List();
  std::remove(path.c_str());
  return 0;
}
