// A window for the packing job's tests: it records what the job and the handlers do to it, as Qt
// texts the tests compare.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PackingView.h"

class TFakeWindow : public IPackingView {
 public:
  std::string ButtonCaption() const override { return Caption.toStdString(); }
  void SetButtonCaption(const std::string& caption) override { Caption = Q(caption); }
  std::string SourceFolderText() const override { return Source.toStdString(); }
  std::string ArchiveNameText() const override { return Archive.toStdString(); }
  void SetInputsEnabled(bool enabled) override { InputsEnabled = enabled; }
  void ShowWarning(const std::string& text, const std::string& title) override {
    Warnings.push_back(Q(title) + "|" + Q(text));
  }
  // A failure is recorded as a warning with its detail below the text.
  void ShowFailure(const std::string& text, const std::string& title, const std::string& detail) override {
    Warnings.push_back(Q(title) + "|" + Q(text) + "\n--\n" + Q(detail));
  }
  void ShowOutcome(const std::string& text) override { Outcome = Q(text); }
  void ClearListing() override {
    Rows.clear();
    ListingHeld = true;
  }
  void AddListingRow(const std::vector<std::string>& texts) override {
    QStringList row;
    for (const std::string& text : texts) row << Q(text);
    Rows.push_back(row);
  }
  void ListingComplete() override { ListingHeld = false; }
  void SetCurrentFileText(const std::string& text) override { Label = Q(text); }
  void SetBarMaximum(TBar bar, int64_t maximum) override { Maximum[int(bar)] = maximum; }
  void SetBarPosition(TBar bar, int64_t position) override { Position[int(bar)] = position; }
  void PumpInput() override {
    ++Pumps;
    if (OnPump) OnPump(Pumps);
  }
  std::string DateTimeText(double dateTime) const override {
    return QString::number(dateTime, 'f', 6).toStdString();
  }
  std::string ReuseArchiveFile() const override { return ReuseFile.toStdString(); }
  std::string SigningKeyFile() const override { return KeyFile.toStdString(); }
  std::string SinceReleasePath() const override { return SinceRelease.toStdString(); }
  bool AskKeyPassword(const std::string& keyFile, TSecretBytes& password) override {
    PasswordAsked.push_back(Q(keyFile));
    if (Password.empty()) return false;  // declined
    std::copy(Password.begin(), Password.end(), password.Data());
    password.SetSize(Password.size());
    return true;
  }

  static QString Q(const std::string& text) { return QString::fromStdString(text); }

  QString Caption = QStringLiteral("打包(&G)");
  QString Source, Archive, Label = QStringLiteral("previous");
  std::vector<QString> Warnings;
  QString Outcome = QStringLiteral("previous outcome");
  std::vector<QStringList> Rows;
  bool ListingHeld = false;  // cleared and not yet complete
  int64_t Maximum[2] = {100, 100};
  int64_t Position[2] = {7, 7};
  int Pumps = 0;
  bool InputsEnabled = true;
  std::function<void(int pump)> OnPump;  // input that arrives while a job pumps
  QString ReuseFile;                     // the previous archive the settings name
  QString KeyFile;                       // the secret key the settings name
  QString SinceRelease;                  // the previous release the settings name
  std::string Password;                  // what the operator types; empty: the dialog is declined
  std::vector<QString> PasswordAsked;    // the key file of each password dialog
};
