// Signed release manifests: manifest -o FILE --sign KEY writes FILE.minisig beside the manifest,
// and pack --since FILE --since-key PUB accepts the manifest only when that signature holds.
#pragma once

#include <string>
#include <string_view>

#include "MinisignKey.h"

// Signs the manifest just written at path (publishing path.minisig); throws TSigningError.
void SignManifest(const std::string& path, const TSecretKey& key);
// Checks the manifest's bytes, as read from path once, against path.minisig and the public key;
// throws TSigningError naming the fault.
void CheckManifestSignature(std::string_view bytes, const std::string& path,
                            const std::string& publicKeyPath);
