/*
 * Protects short UTF-8 strings such as stored passwords with AES-256-GCM and recovers them,
 * keeping the 32-byte key either in the desktop's Secret Service, tied to the configuration
 * folder, or in a key file readable only by its owner. GLINTWATCH_KEY_STORE picks the store. In
 * the automatic choice a key found in either place is used, and a new one goes to the Secret
 * Service unless it is absent or declined, in which case the key file is made. ProtectString
 * encrypts with the selected key and writes the tag followed by base64 of nonce, ciphertext and
 * tag; UnprotectString decodes that and tries every key the store may hold. Keys and decrypted
 * bytes sit in buffers that are wiped when they go out of scope.
 */
#include "platform/Protect.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/XdgFolders.h"

#include <exception>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Prefixes every protected string and is also fed to GCM as associated data, so altering the
// prefix makes authentication fail.
constexpr std::string_view ProtectedTag = "GWP1:";
constexpr size_t KeySize = 32;
// A fresh 12-byte nonce is drawn for each encryption; with the 16-byte tag, every blob is 28 bytes
// longer than its plaintext.
constexpr size_t NonceSize = 12;
constexpr size_t AuthTagSize = 16;

// Key bytes are wiped when they go out of scope.
struct TKey {
    std::array<unsigned char, KeySize> Bytes{};
    TKey() = default;
    TKey(const TKey& other) : Bytes(other.Bytes) {}
    TKey& operator=(const TKey& other) {
        Bytes = other.Bytes;
        return *this;
    }
    // OPENSSL_cleanse is used rather than a plain fill so the compiler does not drop the wipe as a
    // dead store.
    ~TKey() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
};

// A byte buffer that is wiped when it goes out of scope.
struct TSecureBytes {
    std::vector<unsigned char> Bytes;
    explicit TSecureBytes(size_t size = 0) : Bytes(size) {}
    // Not copyable, so each wiped buffer has exactly one owner and is cleansed once.
    TSecureBytes(const TSecureBytes&) = delete;
    TSecureBytes& operator=(const TSecureBytes&) = delete;
    ~TSecureBytes() {
        if (!Bytes.empty())
            OPENSSL_cleanse(Bytes.data(), Bytes.size());
    }
};

// No Secret Service answered: the automatic choice then falls back to the key file.
class ENoSecretService : public EProtectError {
public:
    using EProtectError::EProtectError;
};

// ---- base64 (standard alphabet, padded; decoding is strict) ----

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each group of three bytes into a 24-bit chunk and emits four 6-bit digits, using '=' where
// bytes run out; the single byte 0x41 gives chunk 0x410000 and the text "QQ==". The reserve is the
// exact output size: 32 key bytes give (34 / 3) * 4 = 44 characters.
std::string Base64Encode(const unsigned char* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t chunk = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                               (i + 2 < size ? uint32_t{data[i + 2]} : 0);
        out.push_back(Base64Alphabet[(chunk >> 18) & 63]);
        out.push_back(Base64Alphabet[(chunk >> 12) & 63]);
        out.push_back(i + 1 < size ? Base64Alphabet[(chunk >> 6) & 63] : '=');
        out.push_back(i + 2 < size ? Base64Alphabet[chunk & 63] : '=');
    }
    return out;
}

// Maps one alphabet character to its 6-bit value, or -1 for anything else, including '='.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Accepts only whole four-character groups. '=' counts as padding only at the end of the last
// group; anywhere else it fails as an invalid digit. out is cleared first and may hold bytes of
// earlier groups when false is returned.
bool Base64Decode(std::string_view text, std::vector<unsigned char>& out) {
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is two only when both final characters are '=', and one when only the last is;
        // "QQ==" gives 2 and "QUI=" gives 1.
        const size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        uint32_t chunk = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Padding positions contribute zero bits, so the chunk still has 24 bits to split into
            // bytes.
            const int value = k >= 4 - padding ? 0 : Base64Value(text[i + k]);
            if (value < 0)
                return false;
            chunk = (chunk << 6) | static_cast<uint32_t>(value);
        }
        // Bits beyond the last byte must be zero, so each byte string has one text form.
        if ((padding == 2 && (chunk & 0xFFFF) != 0) || (padding == 1 && (chunk & 0xFF) != 0))
            return false;
        // The chunk's three bytes are taken from high to low, dropping one byte for each padding
        // character.
        out.push_back(static_cast<unsigned char>(chunk >> 16));
        if (padding < 2)
            out.push_back(static_cast<unsigned char>(chunk >> 8));
        if (padding < 1)
            out.push_back(static_cast<unsigned char>(chunk));
    }
    return true;
}

// ---- AES-256-GCM ----

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Wraps the context so it is freed on every path, including the throws in Encrypt and the early
// return in Decrypt.
TCipherContext NewCipherContext() {
    TCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw EProtectError("OpenSSL could not create a cipher context");
    return context;
}

// nonce | ciphertext | tag; the tag text is authenticated too, so the form cannot be swapped.
std::vector<unsigned char> Encrypt(const TKey& key, std::string_view plain) {
    // The limit keeps every size within the int that the OpenSSL calls take.
    if (plain.size() > 1024 * 1024)
        throw EProtectError("The text to protect is too long");
    // Sized for the whole blob up front; the random nonce occupies the first 12 bytes and is
    // passed from there as the IV.
    std::vector<unsigned char> out(NonceSize + plain.size() + AuthTagSize);
    if (RAND_bytes(out.data(), static_cast<int>(NonceSize)) != 1)
        throw EProtectError("OpenSSL could not produce random bytes");
    TCipherContext context = NewCipherContext();
    int length = 0;
    int finalLength = 0;
    // The first init picks the cipher, the IV length is set next, and only then are key and nonce
    // given. The update with a null output feeds the tag text as associated data. GCM ciphertext
    // is as long as the plaintext, so the tag is written right after it at NonceSize +
    // plain.size().
    const bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NonceSize),
                                        nullptr) == 1 &&
                    EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.Bytes.data(), out.data()) == 1 &&
                    EVP_EncryptUpdate(context.get(), nullptr, &length,
                                      reinterpret_cast<const unsigned char*>(ProtectedTag.data()),
                                      static_cast<int>(ProtectedTag.size())) == 1 &&
                    EVP_EncryptUpdate(context.get(), out.data() + NonceSize, &length,
                                      reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(context.get(), out.data() + NonceSize + length, &finalLength) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(AuthTagSize),
                                        out.data() + NonceSize + plain.size()) == 1;
    if (!ok)
        throw EProtectError("OpenSSL could not encrypt");
    return out;
}

// False when the text was not made with this key or was changed.
bool Decrypt(const TKey& key, const std::vector<unsigned char>& blob, std::string& plain) {
    // The only caller, UnprotectString, rejects blobs shorter than nonce plus tag, so this
    // subtraction does not wrap.
    const size_t cipherSize = blob.size() - NonceSize - AuthTagSize;
    // One byte more than the ciphertext keeps the buffer non-empty when the ciphertext is empty,
    // so its data pointer refers to storage; the buffer is wiped on return either way.
    TSecureBytes buffer(cipherSize + 1);
    TCipherContext context = NewCipherContext();
    int length = 0;
    int finalLength = 0;
    std::array<unsigned char, AuthTagSize> tag{};
    // The authentication tag is the last 16 bytes of the blob.
    std::copy(blob.end() - AuthTagSize, blob.end(), tag.begin());
    // The associated data must be the same tag text Encrypt used. The expected tag is set before
    // the final step, which is where GCM checks it, so a wrong key or any altered byte makes Final
    // fail.
    const bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NonceSize),
                                        nullptr) == 1 &&
                    EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.Bytes.data(), blob.data()) == 1 &&
                    EVP_DecryptUpdate(context.get(), nullptr, &length,
                                      reinterpret_cast<const unsigned char*>(ProtectedTag.data()),
                                      static_cast<int>(ProtectedTag.size())) == 1 &&
                    EVP_DecryptUpdate(context.get(), buffer.Bytes.data(), &length, blob.data() + NonceSize,
                                      static_cast<int>(cipherSize)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(AuthTagSize),
                                        tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(context.get(), buffer.Bytes.data() + length, &finalLength) == 1;
    if (!ok)
        return false;
    // GCM plaintext has the same length as the ciphertext, so cipherSize bytes are taken and the
    // extra byte is left out.
    plain.assign(reinterpret_cast<const char*>(buffer.Bytes.data()), cipherSize);
    return true;
}

// Draws a fresh 32-byte key from the OpenSSL generator; a failure throws instead of returning a
// key.
TKey RandomKey() {
    TKey key;
    if (RAND_bytes(key.Bytes.data(), static_cast<int>(key.Bytes.size())) != 1)
        throw EProtectError("OpenSSL could not produce random bytes");
    return key;
}

// ---- configuration folder ----

std::string ConfigFolder() {
    // The folder names the key in the Secret Service too: one spelling for one folder.
    std::string folder = XdgFolder(TXdgBase::xbConfig, ProgramFolderName);
    if (folder.empty())
        throw EProtectError("The home folder is unknown (HOME is not set), so the key file has no place");
    return folder;
}

// Creates each prefix of an absolute path in turn with mode 0700 and treats an existing folder as
// success; for "/home/u/.config/glintwatch" it tries "/home", "/home/u", "/home/u/.config" and
// then the whole path. The search starts at index 1 so the leading slash yields no empty prefix,
// and the round with no slash left takes the whole string and ends. Folders that already exist
// keep their modes.
void MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw EProtectError("Cannot create the folder \"" + part +
                                "\" for the key file: " + ErrorText(errno));
        if (slash == std::string::npos)
            return;
    }
}

// ---- key file ----

std::optional<TKey> ReadKeyFile(const std::string& fileName) {
    int error = 0;
    // O_NOFOLLOW means a symbolic link at the key's place is not followed; that case, like EINVAL,
    // is reported as not a regular file. Only a missing file returns no key, and every other
    // failure throws.
    const TFileDescriptor fd = OpenRegularFile(fileName, error, O_NOFOLLOW);
    if (!fd) {
        if (error == ENOENT)
            return std::nullopt;
        if (error == EINVAL || error == ELOOP)
            throw EProtectError("The key file \"" + fileName + "\" is not a regular file");
        throw EProtectError("Cannot read the key file \"" + fileName + "\": " + ErrorText(error));
    }
    struct stat info {};
    // The owner and mode checks use fstat on the open descriptor, so they apply to the very file
    // that is read.
    if (::fstat(fd.Get(), &info) != 0)
        throw EProtectError("Cannot read the key file \"" + fileName + "\": " + ErrorText(errno));
    // A key others could read no longer protects anything; refuse it as ssh refuses such keys.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        throw EProtectError("The key file \"" + fileName +
                            "\" must belong to you and be readable only by you (chmod 600)");
    TKey key;
    // One byte more than a key, so a longer file shows up as 33 bytes and is refused as damaged.
    // The loop stops at end of file or on a full buffer, and retries a read interrupted by a
    // signal.
    std::array<unsigned char, KeySize + 1> buffer{};
    size_t total = 0;
    for (;;) {
        const ssize_t count = ::read(fd.Get(), buffer.data() + total, buffer.size() - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw EProtectError("Cannot read the key file \"" + fileName + "\": " + ErrorText(errno));
        total += static_cast<size_t>(count);
        if (count == 0 || total == buffer.size())
            break;
    }
    // The bytes are copied and the buffer wiped before the size check, so the throw leaves no key
    // bytes behind in the buffer.
    const bool whole = total == KeySize;
    std::copy(buffer.begin(), buffer.begin() + KeySize, key.Bytes.begin());
    OPENSSL_cleanse(buffer.data(), buffer.size());
    if (!whole)
        throw EProtectError("The key file \"" + fileName + "\" is damaged");
    return key;
}

// Returns the key of an existing key file; otherwise it makes the folder chain and a new random
// key, and writes the key atomically with mode 0600.
TKey ReadOrCreateKeyFile() {
    const std::string fileName = ProtectKeyFileName();
    if (std::optional<TKey> key = ReadKeyFile(fileName))
        return *key;
    const std::string folder = ConfigFolder();
    MakeFolders(folder);
    const TKey key = RandomKey();
    const std::string_view bytes(reinterpret_cast<const char*>(key.Bytes.data()), key.Bytes.size());
    TAtomicWriteOptions options;
    options.NewFileMode = 0600;
    options.Replace = false; // a key another process created meanwhile is used instead
    options.FollowLink = false;
    // With Replace false, an existing file gives EEXIST instead of being overwritten; the key then
    // comes from that file, and the key made here is discarded.
    const int error = WriteFileAtomically(fileName, bytes, options);
    if (error == EEXIST) {
        if (std::optional<TKey> existing = ReadKeyFile(fileName))
            return *existing;
        throw EProtectError("The key file \"" + fileName + "\" vanished while it was created");
    }
    if (error != 0)
        throw EProtectError("Cannot create the key file \"" + fileName + "\": " + ErrorText(error));
    return key;
}

// ---- Secret Service ----

struct TGErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using TGError = std::unique_ptr<GError, TGErrorDeleter>;

// secret_password_free clears the password text before freeing it.
struct TSecretDeleter {
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using TSecretText = std::unique_ptr<gchar, TSecretDeleter>;

// Items are matched by two string attributes, the application name and the configuration folder;
// the attribute list ends with a null-named entry.
const SecretSchema* KeySchema() {
    static const SecretSchema schema = {
        "com.corvane.Glintwatch.ProtectKey",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"config-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

constexpr const char* ApplicationName = "glintwatch";

// Builds the message for ENoSecretService; the GError may be null or may carry no message.
std::string NoSecretServiceMessage(const GError* error) {
    return std::string("No Secret Service answers on the D-Bus session bus (") +
           (error && error->message ? error->message : "unknown error") +
           "). Install gnome-keyring and libsecret-1-0, and run inside a desktop session with an unlocked "
           "keyring, or set GLINTWATCH_KEY_STORE=file to keep the key in a file.";
}

// Only a service that is not there lets the automatic choice fall back to the key file; a locked
// keyring or a dismissed unlock prompt is an error of its own, so that no key file appears behind the
// user's back.
[[noreturn]] void ThrowSecretServiceError(const GError* error) {
    // Errors in libsecret's own domain and a cancelled prompt become a plain EProtectError;
    // anything else, including a null error, is treated as no service.
    if (error != nullptr &&
        (error->domain == SECRET_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)))
        throw EProtectError(std::string("The Secret Service refused the password protection key (") +
                            (error->message ? error->message : "unknown error") +
                            "); unlock the keyring and try again");
    throw ENoSecretService(NoSecretServiceMessage(error));
}

// The key is tied to the configuration folder, so a test or a second configuration never meets
// the user's own key.
std::optional<TKey> LookupSecretServiceKey() {
    const std::string folder = ConfigFolder();
    GError* rawError = nullptr;
    // The attribute arguments are name/value pairs closed by a null char pointer; the cast gives
    // that terminator the right type for the variadic call.
    TSecretText secret(secret_password_lookup_sync(KeySchema(), nullptr, &rawError, "application",
                                                   ApplicationName, "config-folder", folder.c_str(),
                                                   static_cast<char*>(nullptr)));
    TGError error(rawError);
    // The error is checked before the result, since a failed lookup also returns null.
    if (error)
        ThrowSecretServiceError(error.get());
    // No error and no text means no key is stored for this application and folder.
    if (!secret)
        return std::nullopt;
    TSecureBytes bytes;
    // The stored text must decode strictly to exactly 32 bytes; the decoded bytes are wiped when
    // bytes goes out of scope.
    if (!Base64Decode(secret.get(), bytes.Bytes) || bytes.Bytes.size() != KeySize)
        throw EProtectError("The password protection key in the Secret Service is damaged");
    TKey key;
    std::copy(bytes.Bytes.begin(), bytes.Bytes.end(), key.Bytes.begin());
    return key;
}

TKey CreateSecretServiceKey() {
    const std::string folder = ConfigFolder();
    const TKey key = RandomKey();
    std::string text = Base64Encode(key.Bytes.data(), key.Bytes.size());
    GError* rawError = nullptr;
    // Stores the base64 text in the default collection under a label, with the same attributes the
    // lookup uses.
    const gboolean stored = secret_password_store_sync(
        KeySchema(), SECRET_COLLECTION_DEFAULT, "Glintwatch password protection key", text.c_str(), nullptr,
        &rawError, "application", ApplicationName, "config-folder", folder.c_str(),
        static_cast<char*>(nullptr));
    // The text form of the key is wiped as soon as the store call returns, before any error is
    // thrown.
    OPENSSL_cleanse(text.data(), text.size());
    TGError error(rawError);
    if (!stored)
        ThrowSecretServiceError(error.get());
    // Another process may have stored its own key at the same moment: use whichever is kept.
    if (std::optional<TKey> kept = LookupSecretServiceKey())
        return *kept;
    throw EProtectError("The Secret Service did not keep the password protection key");
}

TKey LookupOrCreateSecretServiceKey() {
    if (std::optional<TKey> key = LookupSecretServiceKey())
        return *key;
    return CreateSecretServiceKey();
}

// Making a key in the Secret Service may ask the user a question (a password for a new default keyring).
// It is asked at most once per run: a refusal, or a service that cannot make one, is remembered here,
// and for later runs by the key file made in its stead.
std::atomic<bool> SecretServiceDeclined{false};

// The automatic choice: a key kept anywhere is used as it is; a new one goes to the Secret Service unless
// that was declined, else to the key file.
TKey AutomaticKey() {
    // A locked keyring or a damaged stored key propagates from here rather than falling back, so
    // no second key is made beside an existing one.
    try {
        if (std::optional<TKey> key = LookupSecretServiceKey())
            return *key;
    } catch (const ENoSecretService&) {
        SecretServiceDeclined = true;
    }
    // An existing key file is used before any new Secret Service key is made.
    if (std::optional<TKey> key = ReadKeyFile(ProtectKeyFileName()))
        return *key;
    if (!SecretServiceDeclined) {
        try {
            // Any refusal here, including a dismissed prompt, marks the service as declined for
            // the rest of the run, and the key file is made instead.
            return CreateSecretServiceKey();
        } catch (const EProtectError&) {
            SecretServiceDeclined = true;
        }
    }
    return ReadOrCreateKeyFile();
}

void ClearSecretServiceKey() {
    const std::string folder = ConfigFolder();
    GError* rawError = nullptr;
    // Removes every item matching this application and folder; when nothing matches no error is
    // set, so only a real failure throws.
    secret_password_clear_sync(KeySchema(), nullptr, &rawError, "application", ApplicationName,
                               "config-folder", folder.c_str(), static_cast<char*>(nullptr));
    TGError error(rawError);
    if (error)
        ThrowSecretServiceError(error.get());
}

} // namespace

// An unset or empty variable selects the automatic choice; any unknown value throws, so a
// misspelling does not silently pick a store.
TKeyStore SelectedKeyStore() {
    const char* value = std::getenv("GLINTWATCH_KEY_STORE");
    const std::string_view name = value ? value : "";
    if (name.empty() || name == "auto")
        return TKeyStore::ksAutomatic;
    if (name == "secret-service")
        return TKeyStore::ksSecretService;
    if (name == "file")
        return TKeyStore::ksFile;
    throw EProtectError("GLINTWATCH_KEY_STORE must be auto, secret-service or file, not \"" +
                        std::string(name) + "\"");
}

// Depends on the configuration folder, just as the Secret Service attribute does, so it throws
// when ConfigFolder finds no folder.
std::string ProtectKeyFileName() {
    return ConfigFolder() + "/protect.key";
}

// Looks up or makes the key afresh on each call. Five bytes of plaintext give a 33-byte blob, 44
// base64 characters, and 49 characters with the tag.
std::string ProtectString(std::string_view plainUtf8) {
    TKey key;
    switch (SelectedKeyStore()) {
    case TKeyStore::ksSecretService:
        key = LookupOrCreateSecretServiceKey();
        break;
    case TKeyStore::ksFile:
        key = ReadOrCreateKeyFile();
        break;
    case TKeyStore::ksAutomatic:
        key = AutomaticKey();
        break;
    }
    const std::vector<unsigned char> blob = Encrypt(key, plainUtf8);
    return std::string(ProtectedTag) + Base64Encode(blob.data(), blob.size());
}

std::string UnprotectString(std::string_view protectedText) {
    if (!IsProtectedText(protectedText))
        throw EProtectError("The stored password is not in the protected form");
    std::vector<unsigned char> blob;
    // The blob must hold at least nonce and tag; an empty plaintext gives exactly 28 bytes.
    if (!Base64Decode(protectedText.substr(ProtectedTag.size()), blob) ||
        blob.size() < NonceSize + AuthTagSize)
        throw EProtectError("The stored password is damaged");

    // Keys that may have made the text; the automatic choice tries both stores, so a password saved
    // while no Secret Service answered still opens once one does.
    std::vector<TKey> keys;
    // Holds a locked-keyring error from the automatic choice; it is reported only when no key
    // turns up anywhere.
    std::exception_ptr secretServiceError;
    const TKeyStore store = SelectedKeyStore();
    if (store == TKeyStore::ksSecretService || store == TKeyStore::ksAutomatic) {
        try {
            if (std::optional<TKey> key = LookupSecretServiceKey())
                keys.push_back(*key);
        } catch (const ENoSecretService&) {
            // When the Secret Service was chosen explicitly, its absence is an error; in the
            // automatic choice it only leaves the key file to try.
            if (store == TKeyStore::ksSecretService)
                throw;
        } catch (const EProtectError&) {
            // A locked keyring: the key file may still hold the key; otherwise this is the error to tell.
            if (store == TKeyStore::ksSecretService)
                throw;
            secretServiceError = std::current_exception();
        }
    }
    if (store == TKeyStore::ksFile) {
        if (std::optional<TKey> key = ReadKeyFile(ProtectKeyFileName()))
            keys.push_back(*key);
    } else if (store == TKeyStore::ksAutomatic) {
        // A damaged or exposed key file must not hide a good key of the Secret Service.
        try {
            if (std::optional<TKey> key = ReadKeyFile(ProtectKeyFileName()))
                keys.push_back(*key);
        } catch (const EProtectError&) {
            // A bad key file is reported only when the Secret Service gave no key.
            if (keys.empty())
                throw;
        }
    }
    if (keys.empty() && secretServiceError)
        std::rethrow_exception(secretServiceError);
    if (keys.empty()) {
        const std::string where = store == TKeyStore::ksSecretService ? "in the Secret Service"
                                  : store == TKeyStore::ksFile
                                      ? "in \"" + ProtectKeyFileName() + "\""
                                      : "in the Secret Service or in \"" + ProtectKeyFileName() + "\"";
        throw EProtectError("The password protection key is missing (no key " + where +
                            "); enter the password again");
    }
    std::string plain;
    // The Secret Service key is tried first; GCM authentication shows which key made the text, so
    // a wrong key just moves the loop on.
    for (const TKey& key : keys) {
        if (Decrypt(key, blob, plain))
            return plain;
    }
    throw EProtectError("The stored password cannot be recovered: it was damaged, changed, or protected with "
                        "another key; enter the password again");
}

// Names where a key currently is, for display. Every Secret Service error is swallowed, and an
// empty string means no key was found. For the key file only its existence is checked, not its
// contents or permissions.
std::string ProtectKeyPlace() {
    const TKeyStore store = SelectedKeyStore();
    if (store != TKeyStore::ksFile) {
        try {
            if (LookupSecretServiceKey())
                return "the desktop's keyring (Secret Service)";
        } catch (const EProtectError&) {
        }
    }
    if (store != TKeyStore::ksSecretService) {
        struct stat info {};
        if (::stat(ProtectKeyFileName().c_str(), &info) == 0)
            return "the file " + ProtectKeyFileName();
    }
    return {};
}

// Only the prefix is checked; the remainder is validated when it is decoded.
bool IsProtectedText(std::string_view text) {
    return text.starts_with(ProtectedTag);
}

// Removes the key from the selected stores. In the automatic choice a missing Secret Service is
// ignored, but a locked keyring throws before the key file is touched; a key file that is already
// gone is not an error.
void ForgetProtectKey() {
    const TKeyStore store = SelectedKeyStore();
    if (store == TKeyStore::ksSecretService || store == TKeyStore::ksAutomatic) {
        try {
            ClearSecretServiceKey();
        } catch (const ENoSecretService&) {
            if (store == TKeyStore::ksSecretService)
                throw;
        }
    }
    if (store == TKeyStore::ksFile || store == TKeyStore::ksAutomatic) {
        const std::string fileName = ProtectKeyFileName();
        if (::unlink(fileName.c_str()) != 0 && errno != ENOENT)
            throw EProtectError("Cannot remove the key file \"" + fileName + "\": " + ErrorText(errno));
    }
}
