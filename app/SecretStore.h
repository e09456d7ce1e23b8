#pragma once
// Secrets kept with the settings (the proxy password, the subtitle-database
// password digest) never reach the registry, the settings backup or a log as
// plain text. They are sealed with AES-256-GCM under a random per-user key
// kept outside the registry, in a file only the user can read
// ($XDG_DATA_HOME/vek/private/settings.key, folder 0700, file 0600). The value
// name is bound into each sealed text, so a sealed value cannot be moved to
// another name; a copied registry without the key file opens to nothing.
//
// Sealed text: "vek-sealed:1:" followed by lower-case hex of
// nonce (12 bytes) | cipher text | tag (16 bytes).

#include <string>
#include <string_view>

namespace vek::app {

// The empty text seals to the empty text. False when no key could be made or
// read (the output is then empty).
bool SealSecretText(std::wstring_view plain, std::wstring_view purpose, std::wstring& sealed);
// False for a text that is not sealed, was sealed under another key or
// purpose, or was changed; the output is then empty. The empty text opens to
// the empty text.
bool OpenSecretText(std::wstring_view sealed, std::wstring_view purpose, std::wstring& plain);
bool IsSealedSecretText(std::wstring_view text);

// The key file (for tests and the documentation).
std::wstring SecretKeyFilePath();

} // namespace vek::app
