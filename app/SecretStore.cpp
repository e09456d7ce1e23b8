/*
 * Encrypts texts with AES-256-GCM under a per-user key file and decrypts them again. Sealing and
 * opening both obtain the key through GetKey, which reads the file and creates it when it cannot
 * be read. A sealed text is a prefix followed by the hex digits of nonce, encrypted data and tag,
 * and both directions depend on that order and those sizes. The purpose is authenticated but not
 * stored, so opening needs the same purpose that was used for sealing.
 */
#include "app/SecretStore.h"

#include "platform/core/Folders.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::app {

namespace {

// OpenSecretText refuses a text without this exact prefix, so changing it makes stored texts
// unreadable.
constexpr std::wstring_view kPrefix = L"vek-sealed:1:";
// AES-256 takes a 32-byte key. Nonce and tag add 12 + 16 = 28 bytes to the data, or 56 hex digits.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

bool ReadAll(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        // A short read just goes round again, but an early end of file fails like an error, since
        // part of a key is of no use.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // exactly the key, nothing after it
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadKeyFile(const std::string& path, Key& key) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the
    // open descriptor, so they describe the very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    // A key others could read is no secret: refuse it rather than use it.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & 077) == 0 && ReadAll(fd, key.data(), key.size());
    ::close(fd);
    return ok;
}

// Makes the key once per user: written to a private temporary file and linked
// into place, so two processes racing both end up with the one that won.
bool CreateKeyFile(const std::string& folder, const std::string& path) {
    Key fresh;
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return false;
    // The temporary file sits in the key's own folder because a hard link cannot cross file
    // systems. mkstemp fills in the X's in place, so temp then holds the real name.
    std::string temp = folder + "/.key-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // The data is synced before the link, so the final name does not appear ahead of the key's
    // bytes.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike a rename, link does not replace an existing file. EEXIST means a key is already
    // there, and that one is kept.
    if (ok) ok = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    ::unlink(temp.c_str());
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return ok;
}

bool EnsurePrivateFolder(const std::string& folder) {
    // Missing parents are made private too: they are the user's data folders.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a link, so a symbolic link in the folder's place fails the directory
    // test.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    return true;
}

// Serialises the threads of this process; between processes the link in CreateKeyFile decides.
std::mutex& KeyLock() {
    static std::mutex lock;
    return lock;
}

bool GetKey(Key& key) {
    std::lock_guard<std::mutex> guard(KeyLock());
    const std::string path = PathToNative(SecretKeyFilePath());
    const std::string folder = path.substr(0, path.rfind('/'));
    if (ReadKeyFile(path, key)) return true;
    if (!EnsurePrivateFolder(folder)) return false;
    if (!CreateKeyFile(folder, path)) return false;
    // Reads the file back instead of using the bytes just made, so the loser of a race gets the
    // winner's key. A key file that ReadKeyFile refuses is not overwritten: the link reports
    // EEXIST and this second read fails as well.
    return ReadKeyFile(path, key);
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Accepts the lower-case digits that Hex writes and nothing else: "0a" becomes 10, while "0A" or
// an odd length fails.
bool FromHex(std::wstring_view text, std::vector<unsigned char>& out) {
    if (text.size() % 2) return false;
    out.clear();
    out.reserve(text.size() / 2);
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// Frees the context on each way out of the caller. ctx is null when the allocation failed, which
// callers test and EVP_CIPHER_CTX_free accepts.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

std::wstring SecretKeyFilePath() {
    return UserDataFolder() + L"/vek/private/settings.key";
}

bool IsSealedSecretText(std::wstring_view text) {
    return text.substr(0, kPrefix.size()) == kPrefix;
}

bool SealSecretText(std::wstring_view plain, std::wstring_view purpose, std::wstring& sealed) {
    sealed.clear();
    // An empty text seals to an empty text without needing a key, and OpenSecretText mirrors this.
    if (plain.empty()) return true;
    Key key;
    if (!GetKey(key)) return false;
    const std::string data = text::WideToUtf8(plain);
    const std::string aad = text::WideToUtf8(purpose);
    // Five bytes of UTF-8 give 12 + 5 + 16 = 33 bytes here, and so 66 hex digits after the prefix.
    std::vector<unsigned char> out(kNonceSize + data.size() + kTagSize);
    // GCM loses its protection when a nonce is repeated under one key, so each call draws a new
    // one. Sealing the same text twice therefore gives different results.
    bool ok = RAND_bytes(out.data(), static_cast<int>(kNonceSize)) == 1;
    CipherContext c;
    int len = 0;
    // The order is fixed: cipher, nonce length, key and nonce, purpose (null output means
    // authenticate only), data, and the tag only after the final call. The first failure skips the
    // rest.
    ok = ok && c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
         EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), out.data()) == 1 &&
         EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                           static_cast<int>(aad.size())) == 1 &&
         EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &len,
                           reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size())) == 1 &&
         EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + len, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                             out.data() + kNonceSize + data.size()) == 1;
    // Wiped before ok is tested, so the failure path clears the key too.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return false;
    sealed = std::wstring(kPrefix) + text::Utf8ToWide(Hex(out));
    return true;
}

bool OpenSecretText(std::wstring_view sealed, std::wstring_view purpose, std::wstring& plain) {
    plain.clear();
    if (sealed.empty()) return true;
    if (!IsSealedSecretText(sealed)) return false;
    std::vector<unsigned char> bytes;
    // With fewer than 28 bytes the subtraction for dataSize would wrap round to a huge number.
    if (!FromHex(sealed.substr(kPrefix.size()), bytes) || bytes.size() < kNonceSize + kTagSize) return false;
    Key key;
    if (!GetKey(key)) return false;
    const size_t dataSize = bytes.size() - kNonceSize - kTagSize;
    const std::string aad = text::WideToUtf8(purpose);
    // The extra byte keeps the buffer from being empty when dataSize is 0.
    std::vector<unsigned char> out(dataSize + 1);
    CipherContext c;
    int len = 0, total = 0;
    bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), bytes.data()) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(c.ctx, out.data(), &len, bytes.data() + kNonceSize, static_cast<int>(dataSize)) ==
            1;
    // The final call overwrites len, so the number of decrypted bytes is kept here first.
    total = len;
    // The tag has to be set before the final call, which checks it. A changed digit, another
    // purpose or another key fails there, and until then the bytes in out are unverified and must
    // not be handed on.
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                             bytes.data() + kNonceSize + dataSize) == 1 &&
         EVP_DecryptFinal_ex(c.ctx, out.data() + total, &len) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    plain = text::Utf8ToWide(
        std::string_view(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(total)));
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}

} // namespace vek::app
