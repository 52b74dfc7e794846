// A window for the packing job's tests: it records what the job and the handlers do to it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PackingWindow.h"

class TFakeWindow : public IPackingWindow {
 public:
  QString ButtonCaption() const override { return Caption; }
  void SetButtonCaption(const QString& caption) override { Caption = caption; }
  QString SourceFolderText() const override { return Source; }
  QString ArchiveNameText() const override { return Archive; }
  void SetInputsEnabled(bool enabled) override { InputsEnabled = enabled; }
  void ShowWarning(const QString& text, const QString& title) override {
    Warnings.push_back(title + "|" + text);
  }
  // A failure is recorded as a warning with its detail below the text.
  void ShowFailure(const QString& text, const QString& title, const QString& detail) override {
    Warnings.push_back(title + "|" + text + "\n--\n" + detail);
  }
  void ShowOutcome(const QString& text) override { Outcome = text; }
  void ClearListing() override { Rows.clear(); }
  void AddListingRow(const QStringList& texts) override { Rows.push_back(texts); }
  void SetCurrentFileText(const QString& text) override { Label = text; }
  void SetBarMaximum(TBar bar, int64_t maximum) override { Maximum[int(bar)] = maximum; }
  void SetBarPosition(TBar bar, int64_t position) override { Position[int(bar)] = position; }
  void PumpInput() override {
    ++Pumps;
    if (OnPump) OnPump(Pumps);
  }
  QString DateTimeText(double dateTime) const override { return QString::number(dateTime, 'f', 6); }
  QString ReuseArchiveFile() const override { return ReuseFile; }
  QString SigningKeyFile() const override { return KeyFile; }
  bool AskKeyPassword(const QString& keyFile, TSecretBytes& password) override {
    PasswordAsked.push_back(keyFile);
    if (Password.empty()) return false;  // declined
    std::copy(Password.begin(), Password.end(), password.Data());
    password.SetSize(Password.size());
    return true;
  }

  QString Caption = QStringLiteral("打包(&G)");
  QString Source, Archive, Label = QStringLiteral("previous");
  std::vector<QString> Warnings;
  QString Outcome = QStringLiteral("previous outcome");
  std::vector<QStringList> Rows;
  int64_t Maximum[2] = {100, 100};
  int64_t Position[2] = {7, 7};
  int Pumps = 0;
  bool InputsEnabled = true;
  std::function<void(int pump)> OnPump;  // input that arrives while a job pumps
  QString ReuseFile;                     // the previous archive the settings name
  QString KeyFile;                       // the secret key the settings name
  std::string Password;                  // what the operator types; empty: the dialog is declined
  std::vector<QString> PasswordAsked;    // the key file of each password dialog
};
