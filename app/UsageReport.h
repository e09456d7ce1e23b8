#pragma once
// The usage report sent once per start, the anonymous installation id it is
// keyed by, the device id of the maker's other services, and the byte-wise
// percent encoding of their query values.
//
// Nothing is sent unless "setting.ini" of the program folder names the
// report's host (section "URL" + the three-letter code of the language number,
// key "USAGE_REPORT_HOST"); the request goes over HTTPS only.

#include <string>

// The installation id: a random UUID in upper case, created on first need and
// kept as "AppUniqId" in the settings key.
std::wstring GetAppUniqueId();
// Sends the report (when a host is configured and the network layer is there).
void SendUsageReport();
// 12 lower-case hex digits derived one-way from the installation id (no
// hardware address is read); empty when there is no installation id.
std::wstring GetDeviceId();
// Every byte of the text in the ANSI code page as "%xx" (lower-case hex).
std::wstring PercentEncodeAnsi(const std::wstring& text);

namespace vek::app {
// The report key: MD5 of the installation id followed by the fixed salt.
std::wstring MakeUsageReportKey(const std::wstring& installationId);
// The "lang" value sent for a language number.
int UsageReportLanguage(int languageNumber);
// The full request URL for a host, or empty when the host is not usable.
std::wstring MakeUsageReportUrl(const std::wstring& host);
// Forgets the cached installation id (tests).
void ForgetAppUniqueId();
} // namespace vek::app
