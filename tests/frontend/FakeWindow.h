// A window for the packing job's tests: it records what the job and the handlers do to it, as the
// UTF-8 texts the tests compare. Free of any toolkit, so the job's tests run on both systems.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DisplayPath.h"
#include "PackingView.h"

class TFakeWindow : public IPackingView {
 public:
  std::string ButtonCaption() const override { return Caption; }
  void SetButtonCaption(const std::string& caption) override { Caption = caption; }
  std::string SourceFolderText() const override { return Source; }
  std::string ArchiveNameText() const override { return Archive; }
  void SetInputsEnabled(bool enabled) override { InputsEnabled = enabled; }
  void ShowWarning(const std::string& text, const std::string& title) override {
    Warnings.push_back(title + "|" + text);
  }
  // A failure is recorded as a warning with its detail below the text.
  void ShowFailure(const std::string& text, const std::string& title, const std::string& detail) override {
    Warnings.push_back(title + "|" + text + "\n--\n" + detail);
  }
  void ShowOutcome(const std::string& text) override { Outcome = text; }
  void ClearListing() override {
    Rows.clear();
    ListingHeld = true;
  }
  void AddListingRow(const std::vector<std::string>& texts) override { Rows.push_back(texts); }
  void ListingComplete() override { ListingHeld = false; }
  void SetCurrentFileText(const std::string& text) override { Label = text; }
  void SetBarMaximum(TBar bar, int64_t maximum) override { Maximum[int(bar)] = maximum; }
  void SetBarPosition(TBar bar, int64_t position) override { Position[int(bar)] = position; }
  void PumpInput() override {
    ++Pumps;
    if (OnPump) OnPump(Pumps);
  }
  std::string DateTimeText(double dateTime) const override {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", dateTime);
    return text;
  }
  std::string ReuseArchiveFile() const override { return ReuseFile; }
  std::string SigningKeyFile() const override { return KeyFile; }
  std::string SinceReleasePath() const override { return SinceRelease; }
  bool AskKeyPassword(const std::string& keyFile, TSecretBytes& password) override {
    PasswordAsked.push_back(keyFile);
    if (Password.empty()) return false;  // declined
    std::copy(Password.begin(), Password.end(), password.Data());
    password.SetSize(Password.size());
    return true;
  }

  std::string Caption = "打包(&G)";
  std::string Source, Archive, Label = "previous";
  std::vector<std::string> Warnings;
  std::string Outcome = "previous outcome";
  std::vector<std::vector<std::string>> Rows;
  bool ListingHeld = false;  // cleared and not yet complete
  int64_t Maximum[2] = {100, 100};
  int64_t Position[2] = {7, 7};
  int Pumps = 0;
  bool InputsEnabled = true;
  std::function<void(int pump)> OnPump;    // input that arrives while a job pumps
  std::string ReuseFile;                   // the previous archive the settings name
  std::string KeyFile;                     // the secret key the settings name
  std::string SinceRelease;                // the previous release the settings name
  std::string Password;                    // what the operator types; empty: the dialog is declined
  std::vector<std::string> PasswordAsked;  // the key file of each password dialog
};

// What the tests ask of a recorded text.
inline bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}
inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
// A path the tests name with "/" as the operator reads it: with the system's separator between
// folders, "\" in the Windows build.
inline std::string Shown(std::string path) {
  std::replace(path.begin(), path.end(), '/', kShownSeparator);
  return path;
}
