#pragma once
// Links of the streaming service: "veks" URLs, whose query carries a title, a
// user and a key, and hex-encoded link parameters made of length-prefixed
// fields. The parsers work on narrow text in the ANSI code page and fill
// fixed records; every value is cut to its slot and always terminated.

#include <cstdint>
#include <string>

struct VeksUrlInfo {
    char host[257];
    char pathWithQuery[2049]; // URL path followed by the query with its '?'
    char path[2050];
    uint16_t port;
    char title[64]; // "TITLE", percent-decoded; else the path's file name without extension
    char user[64];  // "USER", percent-decoded
    char key[36];   // "KEY", percent-decoded
};

// The fields of a hex link parameter, in memory order; the numbers name each
// field's place in the parameter.
struct HexLinkInfo {
    char text1[64];
    int32_t number2;
    int32_t number8;
    char title7[64];
    int32_t quality5; // quality level shown beside the title
    int32_t number6;
    char text3[64];
    char text4[36];
    char text9[64];
    char text10[64];
    char text11[64];
    char text12[64];
};

// True for the "veks" scheme, in any case.
bool IsVeksUrl(const std::wstring& url);
// Fills the record (zeroed first); false when the URL is not a "veks" URL.
bool ParseVeksUrl(const std::wstring& url, VeksUrlInfo* info);
// True when every character lies between '0' and 'z' and the first four,
// read as a hexadecimal number, equal the text's length.
bool IsLengthPrefixedHexParam(const std::wstring& text);
// Fills the record (zeroed first); false, with the record zeroed, when a
// required field is malformed or runs past the end.
bool DecodeHexLinkParam(const std::wstring& text, HexLinkInfo* info);

// What a streaming-service link says about its item: a "veks" URL gives the
// title and the viewer (the numbers 0), any other link its hex-encoded
// parameter's title, three numbers and viewer.
struct ServiceItemInfo {
    std::wstring title;
    int n1 = 0, n2 = 0, n3 = 0;
    std::wstring viewer;
};
// Fills the record (cleared first); false when the link is neither.
bool ParseServiceItemInfo(const std::wstring& link, ServiceItemInfo* item);

// "%" and two hexadecimal digits become that byte unless it is 0; any other
// character is copied. The result is cut to `capacity` - 1 bytes and
// terminated (capacity must be at least 1).
void PercentDecodeText(const char* text, size_t length, char* out, size_t capacity);
// Pairs of hexadecimal digits become bytes; an odd last character is
// ignored and a pair giving 0 adds nothing. Cut to the slot and terminated.
void HexDecodeText(const char* text, size_t length, char* out, size_t capacity);
