#pragma once
// The helper object the module's exports hand out, and its run flows.

#include "vektvstrm/VekTVStreamerUtil.h"

#include <string>

namespace vektvstrm {

// Result codes of the run flows.
inline constexpr int kRunRefused = 10102;
inline constexpr int kRunMinorNotOffered = 10103;
inline constexpr int kRunRequiredNotAsked = 10105;
inline constexpr int kRunNoCheck = 10106;
inline constexpr int kRunClientNotStarted = 10306;

class StreamerUtil final : public VekTVStreamerUtil {
public:
    StreamerUtil();
    ~StreamerUtil();
    StreamerUtil(const StreamerUtil&) = delete;
    StreamerUtil& operator=(const StreamerUtil&) = delete;

    HRESULT SetLanguage(const wchar_t* language) override;
    HRESULT IsStreamerUrl(const wchar_t* link) override;
    HRESULT IsStreamerInstalled(const wchar_t* link, int* code) override;
    HRESULT IsStreamerRunning(const wchar_t* link) override;
    HRESULT RunWithInstallCheck(HWND owner, const wchar_t* link, int start, int check, int silent, int* updateKind,
                                int* result) override;
    HRESULT CheckStreamerVersion(const wchar_t* link, int* updateKind, int* code) override;
    HRESULT InstallStreamer(const wchar_t* link, int force, int forceCheck, int* code) override;
    HRESULT GetUrlRunPolicy(const wchar_t* link, int policy[4]) override;
    HRESULT RunByPolicy(HWND owner, const wchar_t* link, int start, int check, int silent, int* updateKind,
                        int* result) override;
    HRESULT GetUrlText(const wchar_t* link, wchar_t* buffer, int length) override;

    std::wstring Language() const;

private:
    void LoadTexts();

    std::wstring language_;
};

// The path of a language file in "VekTVStrmLang" beside the module, found
// without regard to case; `name` as given when no entry matches.
std::wstring LanguageFilePath(const std::wstring& name);

} // namespace vektvstrm
