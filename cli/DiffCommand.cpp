/*
 * Compares a previous release with a folder and prints the result as JSON or as marked lines.
 * ComputeDiff turns a TReleaseError into a message on standard error and returns false. The two
 * JSON functions write the same five lists, with or without the braces.
 */
#include "DiffCommand.h"

#include "CommandSupport.h"
#include "Json.h"
#include "OperatorTexts.h"
#include "StandardText.h"

namespace {

// Each path is quoted by json::Quote, with ", " between paths. An empty list gives "[]".
std::string JsonList(const std::vector<WideString>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) out += (i ? ", " : "") + json::Quote(paths[i]);
  return out + "]";
}

}  // namespace

bool ComputeDiff(const std::string& previous, const std::string& folder, const std::string& archive,
                 const TReleaseReading& reading, TReleaseDiff& diff) {
  try {
    diff = DiffSinceRelease(previous, folder, archive, reading);
    return true;
  } catch (const TReleaseError& e) {
    PrintError(e.what());
    return false;
  }
}

std::string DiffJsonMembers(const TReleaseDiff& diff) {
  return "\"added\": " + JsonList(diff.Added) + ",\n \"changed\": " + JsonList(diff.Changed) +
         ",\n \"added_folders\": " + JsonList(diff.AddedFolders) +
         ",\n \"removed\": " + JsonList(diff.Removed) +
         ",\n \"removed_folders\": " + JsonList(diff.RemovedFolders);
}

std::string DiffJson(const TReleaseDiff& diff) {
  return "{" + DiffJsonMembers(diff) + "}\n";
}

int DiffCommand(const std::string& previous, const std::string& folder, bool json, bool followOutsideLinks) {
  TReleaseDiff diff;
  // The archive name is passed empty, and only the link choice is set in the reading.
  if (!ComputeDiff(previous, folder, std::string(), {followOutsideLinks, std::string()}, diff))
    return kExitFailure;
  if (json) {
    standard_text::Output(DiffJson(diff));
    return kExitSuccess;
  }
  // Each line is the mark, a space, the shown path and the suffix. For example, a removed folder
  // a/b prints "D a/b/". Files come before folders within the added and the removed groups.
  auto print = [](const char* mark, const std::vector<WideString>& paths, const char* suffix) {
    for (const WideString& p : paths) standard_text::Output(mark + (" " + ShownPath(p)) + suffix + "\n");
  };
  print("A", diff.Added, "");
  print("M", diff.Changed, "");
  print("A", diff.AddedFolders, "/");
  print("D", diff.Removed, "");
  print("D", diff.RemovedFolders, "/");
  return kExitSuccess;
}
