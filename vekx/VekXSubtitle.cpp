// Subtitles of the open media: a subtitle file or URL made into an in-process
// provider, and the provider's texts drawn on the video window as the
// position passes them.

#include "vekx/VekXCtrl.h"

#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "platform/text/TextConv.h"
#include "subtitle/FormatDetect.h"
#include "subtitle/ISubPicProvider.h"
#include "subtitle/TextUtil.h"
#include "vekx/PresenterSubtitle.h"
#include "vekx/SubPicProviders.h"
#include "filters/yvf/IYvf.h"

#include "platform/dshow/Interfaces.h"

#include <unistd.h>

namespace vekxsubtitle_impl {

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The extension of a path, from its last '.', lower-cased; empty without one.
std::wstring ExtensionOf(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    const size_t separator = path.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return std::wstring();
    return vek::subtitle::AsciiLower(std::wstring_view(path).substr(dot));
}

} // namespace vekxsubtitle_impl

bool CVekXCtrl::OpenSubtitleUrl(const std::wstring& url) {
    using namespace vekxsubtitle_impl;
    // This subtitle replaces one still being downloaded.
    DetachSubtitleJob();
    if (!m_current || m_mediaPath.empty()) {
        if (url.empty()) AttachSubtitle(nullptr);
        return false;
    }
    // This subtitle replaces the one still being fetched beside the media.
    DetachCompanionJob();
    m_subtitlePath = url;
    if (url.empty() || url.find(L'\0') != std::wstring::npos) {
        AttachSubtitle(nullptr);
        return true;
    }
    // The container's thread never waits for a server: the file is loaded
    // when it is in.
    if (StartsWith(url, L"http://")) {
        StartSubtitleJob(url);
        return true;
    }
    // A local RealText or SubRip file is read as the SAMI file its converter
    // makes of it; the converted file goes once the provider has read it.
    std::wstring converted;
    const std::wstring extension = ExtensionOf(url);
    if (extension == L".rt")
        converted = vek::subtitle::RunConverter(url, L"Tesselink.exe", std::nullopt);
    else if (extension == L".srt")
        converted = vek::subtitle::RunConverter(url, L"Quillconv.exe", std::nullopt);
    LoadSubtitleFile(converted.empty() ? url : converted);
    if (!converted.empty()) ::unlink(vek::text::WideToUtf8(converted).c_str());
    return true;
}

void CVekXCtrl::LoadSubtitleFile(const std::wstring& path) {
    if (!m_current) return;
    // The control's options: white text, cue lines joined with a blank, the
    // code page detected, and frame-counted files timed at the video's rate.
    SubtitleLoadOptions options;
    options.defaultColour = 0xFFFFFF;
    options.lineBreakMode = 0;
    options.codePage = -1;
    if (VideoInfoSummary info; m_current->GetVideoInfoSummary(info) && info.frameRate > 0) {
        options.frameRateNum = info.frameRate;
        options.frameRateDen = 1000;
    }
    ISubPicProvider* provider = nullptr;
    if (FAILED(vek::vekx::CreateSubPicProviderFromFile(&provider, vek::text::WideToUtf8(path).c_str(),
                                                       &options)))
        provider = nullptr;
    AttachSubtitle(provider);
}

bool CVekXCtrl::AttachSubtitle(ISubPicProvider* provider) {
    if (!m_current) return false;
    // The painters switch to the opposite state for the swap, and back after it.
    m_settings.bActiveSub = !m_settings.bActiveSub;
    ApplySubtitleTarget();
    // The one reference the control holds; the painters only borrow it, so
    // they let go of the old one before it is released.
    HandSubtitleToPainters(nullptr);
    if (provider) provider->AddRef();
    ISubPicProvider* old = std::exchange(m_provider, provider);
    if (old) old->Release();
    if (provider) {
        HandSubtitleToPainters(provider);
        ISamiLanguage* sami = nullptr;
        ISubStream* stream = nullptr;
        if (SUCCEEDED(provider->QueryInterface(IID_ISamiLanguage, reinterpret_cast<void**>(&sami))) && sami) {
            sami->SelectLanguage(m_settings.nSubLanguage);
            sami->Release();
        } else if (SUCCEEDED(provider->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(&stream))) && stream) {
            stream->SetStream(0);
            stream->Release();
        }
    }
    m_settings.bActiveSub = !m_settings.bActiveSub;
    ApplySubtitleTarget();
    return true;
}

// The decoder filter and the presenter through the graph object, the video
// window directly; null takes the provider from all three.
void CVekXCtrl::HandSubtitleToPainters(ISubPicProvider* provider) {
    if (!m_presenterSubtitle) {
        m_presenterSubtitle = std::make_unique<vek::vekx::PresenterSubtitle>();
        m_presenterSubtitle->SetFont(m_settings.subFontStyle);
    }
    // Also without its window: one made again later must not find a provider
    // that was released meanwhile.
    if (m_video) m_video->SetSubPicProvider(provider);
    if (!m_current) return;
    m_current->SetSubPicProviderFace(m_presenterSubtitle.get());
    m_current->SetSubPicProvider(provider);
    m_current->SetRendererSubPicProvider(provider);
}

bool CVekXCtrl::UsesPresenterSubtitles() {
    if (!m_current || !m_provider || m_subtitleMode == 0) return false;
    if (m_current->HasPresenter()) return true;
    return m_current->IsOverlayMixerRenderer() && m_provider->GetKind() != 2;
}

void CVekXCtrl::ApplySubtitleTarget(long mode) {
    using namespace vekxsubtitle_impl;
    m_subtitleMode = mode;
    const BOOL on = m_settings.bActiveSub ? TRUE : FALSE;
    bool filterOn = false, presenterOn = false;
    if (m_current && m_provider) {
        if (UsesPresenterSubtitles())
            presenterOn = on;
        else
            filterOn = on;
    }
    if (m_current) {
        m_current->SetSubActive(filterOn ? 1 : 0);
        if (auto presenter = m_current->GetPresenter()) presenter->setSubActive(presenterOn ? TRUE : FALSE);
    }
    // The video window paints with the presenter, on its own subtitle timer.
    if (m_video && m_video->m_hWnd) m_video->SetSubtitleActive(presenterOn ? TRUE : FALSE);
}

void CVekXCtrl::ApplyMessageTarget(long target) {
    m_messageTarget = target;
    if (!m_current) return;
    const int on = m_settings.bActiveMsg ? 1 : 0;
    const bool presenter = target != 0 && (m_current->IsOverlayMixerRenderer() || m_current->HasPresenter());
    m_current->SetMsgActive(presenter ? 0 : on);
    if (auto renderer = m_current->GetPresenter()) renderer->setMsgActive(presenter && on ? TRUE : FALSE);
    if (m_video && m_video->m_hWnd) m_video->SetMessageActive(presenter && on ? TRUE : FALSE);
}

std::wstring CVekXCtrl::SubtitleText() const {
    return m_video && m_video->m_hWnd ? m_video->GetSubtitleText() : std::wstring();
}

// The graph object's own step after building a graph puts a text pass-through
// filter ("TextPassThru") behind every text or subtitle pin of a splitter; the
// control reads those filters' queues through one provider.
void CVekXCtrl::HookEmbeddedSubtitles() {
    ReleaseEmbeddedSubtitles();
    if (!m_current) return;
    vek::ComPtr<IGraphBuilder> graph = m_current->GetGraph();
    vek::ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(filters.GetAddressOf())) || !filters) return;
    vek::ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ISubTextStream* stream = nullptr;
        if (FAILED(filter->QueryInterface(IID_ISubTextStream, reinterpret_cast<void**>(&stream))) || !stream) continue;
        if (!m_embedded) {
            m_embedded = vek::vekx::CreateSubTextStream();
            if (m_embedded) m_embedded->AddRef();
        }
        if (auto* texts = dynamic_cast<vek::vekx::CSubTextStream*>(m_embedded)) texts->AddTextStream(stream);
        stream->Release();
    }
}

void CVekXCtrl::ReleaseEmbeddedSubtitles() {
    if (ISubPicProvider* embedded = std::exchange(m_embedded, nullptr)) embedded->Release();
}

int CVekXCtrl::SetSubtitleFontSize(int flag, int divisor) {
    divisor = divisor <= 20 ? 20 : divisor >= 100 ? 100 : divisor;
    m_subSizeFlag = flag;
    m_subSizeDivisor = divisor;
    if (!m_current || flag == 0) return m_subFontSize;
    int size = 2 * static_cast<int>(m_current->m_sizeSource.cx) / divisor;
    size = size <= 10 ? 10 : size >= 100 ? 100 : size;
    m_subFontSize = size;
    m_settings.subFontStyle.Size = size;
    if (auto filter = m_current->GetVideoFilter()) {
        vek::ComPtr<IYvf> yvf;
        if (SUCCEEDED(filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()))) && yvf)
            yvf->setSubFontStyle(&m_settings.subFontStyle);
    }
    if (m_video && m_video->m_hWnd) m_video->SetTextStyle(&m_settings.subFontStyle, CVideoWnd::kLayerSubtitle);
    if (auto presenter = m_current->GetPresenter()) presenter->setSubFontStyle(&m_settings.subFontStyle);
    // The presenter draws the provider's texts through the control's object.
    if (m_presenterSubtitle) m_presenterSubtitle->SetFont(m_settings.subFontStyle);
    return size;
}
