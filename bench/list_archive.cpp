// Lists an archive through TSevenZip::List:   list_archive <archive> [-q]
// or tests every item through TSevenZip::Test:  list_archive <archive> -t
// Prints one line per item (unless -q or -t), then the result and the error fields.
#include <cstdio>
#include <cstring>

#include "NativeNames.h"
#include "SevenZip.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <archive> [-q]\n", argv[0]);
    return 2;
  }
  bool quiet = argc > 2 && std::strcmp(argv[2], "-q") == 0;
  TSevenZip zip(nullptr);
  zip.SZFileName = platform::ComponentName(argv[1]);
  if (argc > 2 && std::strcmp(argv[2], "-t") == 0) {
    int32_t result = zip.Test();
    std::printf("result=%d errcode=%d\n", result, zip.ErrCode);
    return result >= 0 ? 0 : 1;
  }
  long items = 0;
  zip.OnListfile = [&](TObject*, const WideString& name, int64_t, int64_t size, int64_t packed, int64_t attr,
                       int64_t crc, const WideString& method, double time) {
    ++items;
    if (!quiet)
      std::printf("%s\t%lld\t%lld\t%llx\t%08llX\t%s\t%.6f\n", platform::NativePath(name).c_str(),
                  (long long)size, (long long)packed, (long long)attr, (long long)crc,
                  platform::NativePath(method).c_str(), time);
  };
  int32_t result = zip.List();
  std::printf("result=%d items=%ld errcode=%d lasterror=%u\n", result, items, zip.ErrCode, zip.LastError);
  return result >= 0 ? 0 : 1;
}
