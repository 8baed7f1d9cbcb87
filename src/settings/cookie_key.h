#pragma once
// The key of the remembered-password cookie: the "Cookie_PassPhrase" setting when it is set,
// otherwise a random key generated at the installation's first start and kept in the file
// WebInstallDataFolder + "cookie.key", readable by the server's user only.
#include <string>

std::string CookiePassPhrase();

// Generates the installation's key file when it is missing (called at start).
void EnsureCookieKey();

// The key that signs the device cookie of a successful login: generated at the installation's first
// start and kept in WebInstallDataFolder + "device.key", readable by the server's user only.
std::string DeviceCookieKey();
