// Small helpers shared by the tests: a temporary folder, files, UTF-8 <-> UTF-16, and running
// the 7-Zip command line as an independent reader.
#pragma once

#include <cstdint>
#include <string>

#include "ArchiveTypes.h"
#include "TestSystem.h"

WideString W(const std::string& utf8);
std::string U8(const WideString& wide);

// Deterministic bytes that do not compress.
std::string RandomBytes(size_t size, uint32_t seed);

#include <map>
#include <vector>

#include "BoundLibrary.h"
#include "SevenZip.h"

// The component's bound library, which only tests look at.
struct TSevenZipProbe {
  static IInArchive* InArchive(TSevenZip& zip) { return zip.FLibrary->InArchive.Get(); }
  static IOutArchive* OutArchive(TSevenZip& zip) { return zip.FLibrary->OutArchive.Get(); }
  static CreateObjectFunc CreateObject(TSevenZip& zip) { return zip.FLibrary->CreateObject; }
};

// The items of an archive as `7zz l -slt` reports them, one map of "Key = Value" per item.
std::vector<std::map<std::string, std::string>> ListWith7zz(const std::string& archive);
// Whether libarchive's bsdtar, a reader that shares no code with 7-Zip, extracts the archive into
// folder with every file and folder equal to those of tree (diff -r).
bool BsdtarRestores(const std::string& archive, const std::string& folder, const std::string& tree);
// A component path with "/" for its "\" separators, to compare with the tree's paths.
std::string Slashes(std::string path);
// Sets the packing tool's settings and packs folder into archive; Add's result.
int32_t PackFolder(TSevenZip& zip, const std::string& folder, const std::string& archive);
// Bytes that look like a Windows executable (a PE header, then call-heavy code): for i386, which
// 7-Zip puts through its x86 filter, or for ARM64 (PE32+), through its ARM64 filter.
enum class TMachine { I386, Arm64 };
std::string MakeExecutable(size_t size, TMachine machine = TMachine::I386);
// A small patch-like tree: text, empty file, empty folder, sub-folders, Chinese names, executables.
void MakePatchTree(const std::string& root);
