// Packs a folder through TSevenZip::Add with the tool's settings:
//   pack_folder <folder> <archive> [volume-size] [--test | --verify]
// With --test, then tests the archive through TSevenZip::Test (Add plus Test, as two calls); with
// --verify, Add verifies it before publishing (VerifyBeforePublish), as the tool does.
// Prints the result, the error fields and the peak memory of the process (on Linux; -1 on Windows,
// where the benchmark takes the whole process's peak from the outside).
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "NativeNames.h"
#include "SevenZip.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <archive> [volume-size]\n", argv[0]);
    return 2;
  }
  TSevenZip zip(nullptr);
  zip.LZMACompressType = TCompressType::LZMA;
  zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = platform::ComponentName(argv[2]);
  zip.SetVolumeSize(argc > 3 ? std::atoi(argv[3]) : 0);
  const bool test = argc > 4 && std::string(argv[4]) == "--test";
  zip.VerifyBeforePublish = argc > 4 && std::string(argv[4]) == "--verify";
  zip.AddRootDir = platform::ComponentName(argv[1]);
  zip.FileList.Add(zip.AddRootDir + u"\\*.*");
  int32_t result = zip.Add();
  if (result == 0 && test) result = zip.Test() >= 0 ? 0 : 1;
  long peakKib = -1;
#ifndef _WIN32
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  peakKib = usage.ru_maxrss;
#endif
  std::printf("result=%d errcode=%d lasterror=%u peak_kib=%ld tested_by_library=%d\n", result, zip.ErrCode,
              zip.LastError, peakKib, zip.ItemsTestedByLibrary);
  return result == 0 ? 0 : 1;
}
