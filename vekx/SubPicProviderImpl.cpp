/*
 * Holds the helpers and default answers that the subtitle providers share, and chooses a provider
 * for a file. The choice tries VobSub first, then detects the text format, and for two kinds of
 * file runs an outside converter whose SAMI output is loaded and then deleted. A conversion that
 * yields no provider is not final, since the direct readers are tried after it.
 */
#include "vekx/SubPicProviders.h"

#include "platform/core/Files.h"
#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"
#include "subtitle/FormatDetect.h"
#include "subtitle/TextUtil.h"

#include <limits>

namespace vek::vekx {

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    // A sum can only overflow when both numbers have the same sign, so the sign of b tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Both times are in 100 ns units: 12345678 plus a delay of 5000000 gives 1734 ms.
int64_t QueryMilliseconds(int64_t time, int64_t delay) {
    return SaturatingAdd(time, delay) / 10000;
}

std::wstring WidePath(const char* path) {
    if (!path) return std::wstring();
    return vek::text::CodePageToWide(GetACP(), path);
}

STDMETHODIMP ISubPicProviderImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISubPicProvider) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The default for providers that have pictures and no text.
STDMETHODIMP ISubPicProviderImpl::GetEntryText(SUBPOSITION, wchar_t**) {
    return E_NOTIMPL;
}

STDMETHODIMP ISubPicProviderImpl::RenderEntry(SUBPOSITION, SubPicDesc*, RECT*) {
    return E_NOTIMPL;
}

// PresenterSubtitle takes this failure to mean that the entry lasts until the next one starts.
STDMETHODIMP ISubPicProviderImpl::GetEntryDuration(SUBPOSITION, int64_t*) {
    return E_NOTIMPL;
}

namespace {
// Loads a SAMI file the converter made, then deletes the converter's file.
ISubPicProvider* SamiFromConverted(const std::wstring& converted, const SubtitleLoadOptions* options) {
    if (converted.empty()) return nullptr;
    const std::string narrow = vek::text::WideToCodePage(GetACP(), converted);
    ISubPicProvider* provider = CreateSamiProvider(narrow.c_str(), options);
    // The provider has copied its entries into memory by now, so the file can go, whether or not
    // loading worked.
    DeleteFileW(converted.c_str());
    return provider;
}

bool HasRealTextExtension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    const size_t slash = path.rfind(L'/');
    // A dot before the last slash belongs to a folder, so "/a.rt/film" has no extension, while
    // "film.RT" matches after lowering.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
    return vek::subtitle::AsciiLower(std::wstring_view(path).substr(dot)) == L".rt";
}
} // namespace

// Null options still allow a VobSub file, but CreateSamiProvider refuses them.
HRESULT CreateSubPicProviderFromFile(ISubPicProvider** out, const char* path,
                                     const SubtitleLoadOptions* options) {
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    if (!path) return E_FAIL;
    if (ISubPicProvider* vob = CreateVobSubProvider(path)) {
        *out = vob;
        return S_OK;
    }
    const std::wstring wide = WidePath(path);
    const int codePage = options ? options->codePage : -1;
    const int format =
        vek::subtitle::DetectSubtitleFormat(wide, codePage == -1 ? 949u : static_cast<UINT>(codePage));
    ISubPicProvider* result = nullptr;
    using vek::subtitle::FormatUnknown;
    // If conversion fails, the format is still unknown and the file is tried as SAMI below.
    if (format == FormatUnknown && HasRealTextExtension(wide)) {
        result =
            SamiFromConverted(vek::subtitle::RunConverter(wide, L"Tesselink.exe", std::nullopt), options);
        if (result) {
            *out = result;
            return S_OK;
        }
    }
    if (format == vek::subtitle::FormatSubRip) {
        std::optional<int> page;
        // Only a positive code page is passed on; otherwise the converter is given none.
        if (codePage > 0) page = codePage;
        result = SamiFromConverted(vek::subtitle::RunConverter(wide, L"Quillconv.exe", page), options);
        if (result) {
            *out = result;
            return S_OK;
        }
    }
    // A SubRip file comes this far only when its conversion gave no provider, and is then read
    // directly.
    if (format == FormatUnknown || format == vek::subtitle::FormatSami) {
        result = CreateSamiProvider(path, options);
    } else if (format == vek::subtitle::FormatMicroDvd || format == vek::subtitle::FormatSubRip ||
               format == vek::subtitle::FormatAss || format == vek::subtitle::FormatMpl2) {
        result = CreateTextSubProvider(path, options, format);
    }
    *out = result;
    return result ? S_OK : E_FAIL;
}

} // namespace vek::vekx
