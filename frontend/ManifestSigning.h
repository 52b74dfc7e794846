// Signed release manifests: manifest -o FILE --sign KEY writes FILE.minisig beside the manifest,
// and pack --since FILE --since-key PUB accepts the manifest only when that signature holds.
#pragma once

#include <string>

#include "MinisignKey.h"

// Signs the manifest just written at path (publishing path.minisig); throws TSigningError.
void SignManifest(const std::string& path, const TSecretKey& key);
// The manifest's bytes, read once and verified against path.minisig and the public key; throws
// TSigningError naming the fault.
std::string ReadVerifiedManifest(const std::string& path, const std::string& publicKeyPath);
