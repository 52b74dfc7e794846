// patchpacker verify: checks an archive (each volume of a set) against its signature files
// (<volume>.minisig) and a public key.
#pragma once

#include <string>

// The archive's first volume: the archive itself, or <archive>.001 of a volume set named as pack
// was given it.
std::string FirstVolume(const std::string& archive);
// The exit status: kExitSuccess when every volume's signature and trusted comment hold.
int VerifyCommand(const std::string& archive, const std::string& publicKeyPath);
