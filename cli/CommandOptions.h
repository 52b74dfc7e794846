// The command line's options: parsed once, checked against the command they go with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KeyFiles.h"

// Arguments and values are the bytes given on the command line.
struct TCommandOptions {
  bool Help = false, Version = false;
  std::string HelpCommand;             // help for this command only (help pack, pack --help)
  std::string Command;                 // the first argument
  std::vector<std::string> Arguments;  // the command's arguments, after the command itself
  bool Quiet = false, Json = false, FailOnRemoved = false, FollowOutsideLinks = false, TestItems = false;
  bool PackSince = false;  // pack --since
  int32_t VolumeSize = 0;
  std::string Since, SinceKey, Output, SignKey, PublicKey, SecretKey;
  std::string Reuse;  // pack --reuse: the previous archive whose items are reused
  TPasswordSource Password;
};

// Parses the arguments (the program's name first) into options; kExitSuccess when they form a
// command (or ask for help or the version), else the usage error's status after reporting it.
int ParseCommandLine(const std::vector<std::string>& arguments, TCommandOptions& options);
