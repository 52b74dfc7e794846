// TSevenZipContext: a TSevenZip as its inner rooms see it (IComponentContext): its settings read,
// its events fired with it as the sender, its error fields and its cancel flag. An operation makes
// one before the objects it hands to the library and keeps it until the library has let them go.
#pragma once

#include "ComponentContext.h"

class TSevenZip;

class TSevenZipContext final : public IComponentContext {
 public:
  explicit TSevenZipContext(TSevenZip& zip) : FZip(zip) {}
  TSevenZipContext(const TSevenZipContext&) = delete;
  TSevenZipContext& operator=(const TSevenZipContext&) = delete;

  const TWideStringArray& Patterns() const override;
  const TWideStringArray& ExactPaths() const override;
  const WideString& RootFolder() const override;
  bool RecurseFolders() const override;
  bool NamesOnly() const override;
  bool FollowOutsideLinks() const override;
  const WideString& CompanionSuffix() const override;
  const WideString& ArchivePassword() const override;
  bool BehindModule() const override;
  int64_t ModuleLength() const override;
  const TLibraryStrings& Strings() const override;

  void ReportFile(const WideString& name, int64_t size) override;
  void ReportProgress(const WideString& name, int64_t done, int64_t doneInFile) override;
  void RenameItem(uint32_t index, WideString& path) override;
  bool AskForVolume(WideString& name, bool removable, bool& cancel) override;
  bool PickVolume(const WideString& title, const WideString& filterDescription,
                  const WideString& filterPattern, const WideString& initialDir, WideString& picked) override;

  void StoreFileError(uint32_t code, const WideString& fileName) override;
  void StoreSizeMismatch(const WideString& fileName) override;
  void ReportFailure(int code, const WideString& fileName) override;
  bool CancelAsked() const override;

 private:
  TSevenZip& FZip;
};
