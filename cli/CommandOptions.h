// The command line's options: parsed once, checked against the command they go with.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "KeyFiles.h"

struct TCommandOptions {
  bool Help = false, Version = false;
  QString HelpCommand;    // help for this command only (help pack, pack --help)
  QString Command;        // the first argument
  QStringList Arguments;  // the command's arguments, after the command itself
  bool Quiet = false, Json = false, FailOnRemoved = false, FollowOutsideLinks = false, TestItems = false;
  bool PackSince = false;  // pack --since
  int32_t VolumeSize = 0;
  QString Since, SinceKey, Output, SignKey, PublicKey, SecretKey;
  QString Reuse;  // pack --reuse: the previous archive whose items are reused
  TPasswordSource Password;
};

// Parses the arguments (the program's name first) into options; kExitSuccess when they form a
// command (or ask for help or the version), else the usage error's status after reporting it.
int ParseCommandLine(const QStringList& arguments, TCommandOptions& options);
