#include "PackingJobSetup.h"

#include <chrono>
#include <ctime>

#include "NativeNames.h"
#include "SignedFile.h"
#include "SigningError.h"

void SetUpPackingJob(TSevenZip& zip, const TPackingJobSpec& job) {
  // Named also when not signing: a signature left from an earlier pack goes with the publish.
  zip.CompanionSuffix = kSignatureSuffix;
  zip.SZFileName = job.Archive;
  zip.SetVolumeSize(job.VolumeSize);
  zip.ReuseArchive = job.Reuse;
  zip.AddRootDir = job.Source;
  // Both lists anew: a window's next job must not keep the items of a patch packed before it.
  zip.FileList.Clear();
  zip.ExactFileList.Clear();
  if (job.Items == nullptr) {
    zip.FileList.Add(job.Source + u"\\*.*");
  } else {
    for (const WideString& item : *job.Items) zip.ExactFileList.Add(job.Source + u"\\" + item);
  }
  // This job's failure only: the component itself never clears these.
  zip.ClearErrors();
  zip.ClearVolumeNames();
}

void TJobSigning::Attach(TSevenZip& zip, const TSecretKey& key, TFailureHandler onFailure) {
  FSigned = 0;
  FSeconds = 0;
  FFailure.clear();
  zip.OnCompanion = [this, &key, onFailure = std::move(onFailure)](TObject*, const WideString& unpublished,
                                                                   const WideString& published,
                                                                   std::string& bytes) {
    const auto start = std::chrono::steady_clock::now();
    const std::string name = TSevenZip::PathToSystem(published);
    try {
      // The trusted comment names the file as it is published; the bytes are those about to be.
      bytes = SignFile(key, TSevenZip::PathToSystem(unpublished), platform::FileNameOf(name),
                       int64_t(std::time(nullptr)));
    } catch (const TSigningError& e) {
      FFailure = "cannot sign " + name + ": " + e.what();
      if (onFailure) onFailure(name, e.what());
      return false;
    }
    if (!TSevenZip::IsDigestsFileName(published)) ++FSigned;  // volumes are counted
    FSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
  };
  zip.OnTrustDigests = [&key](TObject*, const WideString& name, const std::string& bytes) {
    return SignedBy(bytes, TSevenZip::PathToSystem(name), key.PublicKey());
  };
}

void TJobSigning::Detach(TSevenZip& zip) {
  zip.OnCompanion = nullptr;
  zip.OnTrustDigests = nullptr;
}
