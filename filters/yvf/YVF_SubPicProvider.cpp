// The subtitle layer fed by an in-process subtitle provider: the entry for
// each frame's time is drawn into the decoded picture through the same layer
// as a subtitle object, texts with the layer's own text drawing and style,
// pictures as a frame-sized bitmap.

#include "filters/yvf/YVF_Filter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace yvf {

STDMETHODIMP CYVF_Filter::setSubPicProvider(void* provider) {
    WriteLock guard(lock);
    {
        // Waits for a frame that is reading the old provider.
        std::unique_lock<std::shared_mutex> subtitleGuard(subtitleLock);
        subPicProvider = static_cast<ISubPicProvider*>(provider);
        subPicEntry = 0;
        chain.EnableStage(StageSubtitles, (subtitle || subPicProvider) && settings.SubActive);
        if (!subtitle) chain.SetSubtitleText(nullptr);
    }
    subtitleClock = kNoTime;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getSubPicProvider(void** provider) {
    CheckPointer(provider, E_POINTER);
    std::shared_lock<std::shared_mutex> subtitleGuard(subtitleLock);
    *provider = subPicProvider;
    return S_OK;
}

// The look of a provider's texts (a subtitle object draws its own).
STDMETHODIMP CYVF_Filter::setSubFontStyle(SFontStyle* style) {
    CheckPointer(style, E_POINTER);
    WriteLock guard(lock);
    {
        std::lock_guard<std::mutex> textGuard(settings.textLock);
        settings.subFontStyle.CopyFrom(*style);
    }
    settings.redraw[0] = 1;
    return S_OK;
}

STDMETHODIMP CYVF_Filter::getSubFontStyle(SFontStyle* style) {
    CheckPointer(style, E_POINTER);
    std::lock_guard<std::mutex> textGuard(settings.textLock);
    style->CopyFrom(settings.subFontStyle);
    return S_OK;
}

void CYVF_Filter::RenderSubPicEntry(int64_t time) {
    ISubPicProvider* provider = subPicProvider;
    if (!provider) return;
    const SUBPOSITION entry = provider->FindEntryAt(subPicEntry, time);
    // A cleared clock (a new provider, a seek, a layer setting) draws again.
    const bool redraw = subtitleClock == kNoTime;
    if (entry == subPicEntry && !redraw) return;
    subPicEntry = entry;
    subtitleClock = time;
    if (!entry) {
        chain.SetSubtitleText(nullptr);
        return;
    }
    if (provider->GetKind() != 2) {
        wchar_t* text = nullptr;
        if (provider->GetEntryText(entry, &text) != S_OK) text = nullptr;
        chain.SetSubtitleText(text); // a blank entry clears the line
        return;
    }
    // A picture entry is drawn into a transparent picture of the subtitle
    // area, which the layer then places and blends like any subtitle picture.
    const int mx = static_cast<int>(std::floor(double(outputWidth) * settings.SubMarginX / 100.0 + 0.5));
    const int my = static_cast<int>(std::floor(double(outputHeight) * settings.SubMarginY / 100.0 + 0.5));
    const int width = outputWidth - 2 * mx, height = outputHeight - 2 * my;
    if (width <= 0 || height <= 0) {
        chain.SetSubtitleText(nullptr);
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    SubPicDesc target;
    target.w = width;
    target.h = height;
    target.pitch = width * 4;
    target.bpp = 32;
    target.bits = pixels.data();
    RECT bounds{0, 0, 0, 0};
    if (provider->RenderEntry(entry, &target, &bounds) != S_OK) {
        chain.SetSubtitleText(nullptr);
        return;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height; // the provider draws rows bottom-up
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixels.size());
    chain.SetSubtitleText(nullptr);
    chain.SetSubtitleImage(&header, pixels.data());
}

} // namespace yvf
