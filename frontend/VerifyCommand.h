// patchpacker verify: checks an archive (each volume of a set) against its signature files
// (<volume>.minisig) and a public key.
#pragma once

#include <string>

// The exit status: kExitSuccess when every volume's signature and trusted comment hold.
int VerifyCommand(const std::string& archive, const std::string& publicKeyPath);
