// Per-user protection of a stored secret (the SMTP password): AES-256-GCM with a random per-user key that
// lives in the desktop's Secret Service, or else in a key file readable only by the user. The protected
// form is text that an INI value can hold. Nothing here logs a secret.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Protection failed: no key store, missing key, damaged or tampered text. The message never holds a secret.
class EProtectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the key is kept. GLINTWATCH_KEY_STORE chooses: "secret-service", "file", or unset / "auto"
// for the Secret Service when one answers on the session bus, else the key file.
enum class TKeyStore {
    ksAutomatic,
    ksSecretService,
    ksFile,
};

// The store named by GLINTWATCH_KEY_STORE; throws EProtectError for an unknown name.
TKeyStore SelectedKeyStore();
// $XDG_CONFIG_HOME/Corvane/Glintwatch/protect.key, else ~/.config/Corvane/Glintwatch/protect.key.
std::string ProtectKeyFileName();

// Tagged text ("GWP1:" and base64 of nonce | ciphertext | tag). Creates the key on first use. The
// automatic choice uses a key that exists in either store; a new one goes to the Secret Service, whose
// question (a password for a new default keyring, on some desktops) is asked at most once per run: when
// it is refused or fails, the key file takes the key, and later runs keep using that file.
std::string ProtectString(std::string_view plainUtf8);
// Where the key is kept now, for telling the user: "the desktop's keyring (Secret Service)" or "the file
// <path>"; empty when there is no key yet. Asks no question beyond what reading the key may ask.
std::string ProtectKeyPlace();
// Throws EProtectError when the text is not in the protected form, the key is missing, or the text
// was damaged, tampered with or protected with another key.
std::string UnprotectString(std::string_view protectedText);
// True for the tagged form; a digit-pair value (only 0-9 and A-Z) never is.
bool IsProtectedText(std::string_view text);
// Removes the key from the selected store(s): every text protected with it becomes unreadable.
void ForgetProtectKey();
