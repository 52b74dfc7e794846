// What the window remembers for its user between runs, as text: the two fields as last used, and
// the release settings (SigningKey, ReuseArchive, SinceRelease), which the settings dialog edits
// and an operator may still write by hand. The text is the INI form Qt's
// settings write on Linux (a [General] section of "Name=Value" lines, "\" doubled in values), so
// the windows read the same keys in the same way; where the file lies is each window's own.
#pragma once

#include <map>
#include <string>

extern const char* const kSourceFolderSetting;  // the source folder field
extern const char* const kArchiveNameSetting;   // the archive name field
extern const char* const kSigningKeySetting;    // the secret key file that signs what is published
extern const char* const kReuseArchiveSetting;  // the previous archive whose unchanged files a pack keeps
extern const char* const kSinceReleaseSetting;  // the previous release a patch is made against

class TWindowSettings {
 public:
  // Takes the values of a settings text; lines it cannot read are passed over.
  void Parse(const std::string& text);
  // The settings as a text Parse reads back.
  std::string Text() const;
  // A value; empty when the setting is absent.
  std::string Value(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value) { FValues[name] = value; }
  void Remove(const std::string& name) { FValues.erase(name); }

 private:
  std::map<std::string, std::string> FValues;  // by name, UTF-8
};
