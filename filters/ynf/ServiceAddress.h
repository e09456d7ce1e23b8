#pragma once
// The two forms of a streaming-service address that the service filter's
// Load receives: a "veks" URL, or a parameter text of hexadecimal fields.

#include <cstdint>
#include <string>

namespace vek::ynf {

struct ServiceUrlRecord {
    std::string host;      // at most 256 bytes
    std::string pathQuery; // path followed by query, at most 2048 bytes
    std::string path;
    int32_t port = 0; // as given in the URL
};

struct ServiceParameterRecord {
    std::string host;  // fits 64 bytes with its terminator
    int32_t port = 0;
    int32_t number3 = 0;
    std::string title; // 64
    int32_t number1 = 0;
    int32_t number2 = 0;
    std::string parameter1; // 64
    std::string parameter2; // 36
    std::string parameters3to6[4]; // 64 each; empty when absent
};

// A URL with the scheme "veks" (any case); false for any other text.
bool ParseServiceUrl(const std::string& text, ServiceUrlRecord& record);
// The parameter text; false when its length field does not equal its length,
// a mandatory field lies beyond its end, a field holds a non-hexadecimal
// digit or runs past the end, or a text does not fit its field.
bool ParseServiceParameters(const std::string& text, ServiceParameterRecord& record);

} // namespace vek::ynf
