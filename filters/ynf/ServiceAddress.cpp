// Parsing of streaming-service addresses.

#include "filters/ynf/ServiceAddress.h"

#include "platform/net/WinInet.h"

#include <strings.h>

namespace vek::ynf {

// Turns the text of a service address into a record, with one parser for each of its two forms.
// The URL parser lets InternetCrackUrlA split the text and then checks scheme, host and length.
// The parameter parser walks the text with a HexFields cursor that moves past each field it reads,
// so the fields have to be read in the order they stand in the text.
bool ParseServiceUrl(const std::string& text, ServiceUrlRecord& record) {
    if (text.size() >= 2048) return false;
    char scheme[33] = {}, host[257] = {}, path[2049] = {}, extra[2049] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!InternetCrackUrlA(text.c_str(), 0, 0, &parts)) return false;
    if (strcasecmp(scheme, "veks") != 0 || !*host) return false;
    record.host = host;
    record.path = path;
    record.pathQuery = std::string(path) + extra;
    if (record.pathQuery.size() > 2048) return false;
    record.port = parts.nPort;
    return true;
}

namespace serviceaddress_detail {

// Keeps a reference to the text, which must outlive it. Number and Bytes move the cursor only when
// they succeed.
class HexFields {
public:
    explicit HexFields(const std::string& text) : m_text(text) {}

    bool Remaining(size_t digits) const { return m_at + digits <= m_text.size(); }
    bool Number(size_t digits, uint32_t& value) {
        if (!Remaining(digits)) return false;
        value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const int d = Digit(m_text[m_at + i]);
            if (d < 0) return false;
            value = (value << 4) | uint32_t(d);
        }
        m_at += digits;
        return true;
    }
    // `count` digits, two to a byte.
    bool Bytes(size_t count, std::string& out) {
        if (!Remaining(count)) return false;
        out.clear();
        // An odd count leaves a last digit without a partner: 5 digits "41424" give "AB", and the
        // final 4 is only checked and passed over.
        for (size_t i = 0; i + 1 < count; i += 2) {
            const int hi = Digit(m_text[m_at + i]), lo = Digit(m_text[m_at + i + 1]);
            if (hi < 0 || lo < 0) return false;
            out += char((hi << 4) | lo);
        }
        if (count % 2 && Digit(m_text[m_at + count - 1]) < 0) return false;
        m_at += count;
        return true;
    }
    // A 2-digit count, then that many digits, into a field of `field` bytes.
    bool Text(size_t field, std::string& out) {
        uint32_t count = 0;
        // The count is in digits, not bytes: "044142" reads 04, then "4142" as "AB". One byte of
        // the field is reserved for the terminator, so a 64-byte field takes at most 63
        // characters.
        return Number(2, count) && Bytes(count, out) && out.size() + 1 <= field && out.find('\0') == std::string::npos;
    }

private:
    static int Digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    const std::string& m_text;
    size_t m_at = 0;
};

} // namespace serviceaddress_detail

bool ParseServiceParameters(const std::string& text, ServiceParameterRecord& record) {
    serviceaddress_detail::HexFields f(text);
    ServiceParameterRecord r;
    uint32_t length = 0, port = 0, n1 = 0, n2 = 0, n3 = 0;
    // The length covers the whole text, its own four digits included.
    if (!f.Number(4, length) || length != text.size()) return false;
    if (!f.Text(64, r.host) || !f.Number(8, port) || !f.Text(64, r.parameter1) || !f.Text(36, r.parameter2) ||
        !f.Number(8, n1) || !f.Number(8, n2) || !f.Text(64, r.title) || !f.Number(8, n3))
        return false;
    r.port = int32_t(port);
    r.number1 = int32_t(n1);
    r.number2 = int32_t(n2);
    r.number3 = int32_t(n3);
    for (std::string& optional : r.parameters3to6) {
        // With fewer than two digits left there is no further count, and the remaining parameters
        // stay empty.
        if (!f.Remaining(2)) break;
        uint32_t count = 0;
        if (!f.Number(2, count)) return false;
        if (count >= 128) continue; // the value is skipped, the count is not
        if (!f.Bytes(count, optional) || optional.size() + 1 > 64 || optional.find('\0') != std::string::npos)
            return false;
    }
    // Copied only after every check has passed, so a rejected text leaves the caller's record as
    // it was.
    record = r;
    return true;
}

} // namespace vek::ynf
