// Gathers a folder's items the way Add does, without packing:   gather_folder <folder>
// Prints the item count and the total size.
#include <cstdio>

#include "FileGathering.h"
#include "NativeNames.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "UpdateCallback.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  TSevenZip zip(nullptr);
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.AddRootDir = platform::ComponentName(argv[1]);
  zip.FileList.Add(zip.AddRootDir + u"\\*.*");
  TSevenZipContext context(zip);
  ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
  TFileGatherer gatherer(context, *table);
  gatherer.GatherFileList();
  std::printf("items=%u total=%lld\n", gatherer.ItemCount, (long long)gatherer.TotalSize);
  return 0;
}
