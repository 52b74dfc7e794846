// patchpacker keygen: a key pair for signing releases, in minisign's format.
#pragma once

#include <string>

#include "KeyFiles.h"

// Creates publicPath and secretPath (never overwriting either); the process's exit status.
int KeygenCommand(const std::string& publicPath, const std::string& secretPath,
                  const TPasswordSource& password);
