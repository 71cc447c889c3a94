#pragma once

#include <memory>

#include "core/credstore.h"

namespace tarvox {

// The user's Secret Service (GNOME Keyring, KWallet) when the session has
// one, else nullptr. Built without libsecret it is always nullptr.
std::unique_ptr<CredentialStore> OpenSecretServiceStore();

// Lets go of the Secret Service connection (at shutdown, or before the
// session bus goes away); the next use connects again.
void ReleaseSecretService();

// Makes OpenCredentialStore prefer the Secret Service and fall back to the
// 0600 file in the configuration folder.
void RegisterPlatformCredentialStore();

}  // namespace tarvox
