// The network stream graph.

#include "engine/GraphStream.h"

#include "app/GlobalSetting.h"
#include "app/AppSeams.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "engine/GraphBuilder.h"
#include "engine/NetworkSourceInterfaces.h"
#include "engine/ServiceLinks.h"
#include "engine/SuiteFilters.h"
#include "filters/ynf/YnfCommon.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <thread>

using vek::ComPtr;

namespace graphstream {

// Opens a network stream in a DirectShow graph and answers questions about it while it plays.
// OpenMedia chooses the route by format code: zero goes to SetUpNetworkSource without a builder
// and renders the source's pins here, any other code goes through OpenByFormat and a
// CGraphBuilder. Both routes finish in the base class's OpenMedia unless the set-up fails or is
// given up. The held source is shared between threads under m_sourceLock, so the query methods
// work on a counted copy and accept that there may be none.
template <class I> ComPtr<I> QueryStream(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// Wide text in the ANSI code page, cut at a character boundary so that it and
// its terminator fit `capacity` bytes.
std::string AnsiWithin(const std::wstring& text, size_t capacity) {
    std::string out;
    for (wchar_t c : text) {
        // An embedded null ends the text, as the receiving field is read up to its terminator.
        if (c == 0) break;
        const std::string bytes = vek::text::WideToCodePage(CP_ACP, std::wstring_view(&c, 1));
        // The extra 1 keeps a byte for the terminator. With capacity 4 and two double-byte
        // characters, the first fits (0+2+1=3) and the second does not (2+2+1=5), so two bytes
        // come back and no character is split.
        if (out.size() + bytes.size() + 1 > capacity) break;
        out += bytes;
    }
    return out;
}

std::wstring FromAnsi(const char* text, size_t capacity) {
    // strnlen stops at the capacity, so a field filled to its last byte without a terminator is
    // still read within bounds.
    return vek::text::CodePageToWide(CP_ACP, std::string_view(text, strnlen(text, capacity)));
}

// The suite type of a media-format code's network source; -1 for code 46
// (the streaming-service client's source) and -2 for an unlisted code.
int SuiteTypeOfCode(int code) {
    // Both special results are negative but mean different things: -1 is still opened, by class
    // ID, while -2 has no source at all. Callers must not fold them into one test for a negative
    // value.
    switch (code) {
    case 0:
        return SuiteYnfStream;
    case 7:
        return SuiteYnfAvi;
    case 20:
        return SuiteYnfMp4;
    case 26:
    case 27:
        return SuiteYnfOgg;
    case 39:
        return SuiteYnfFlv;
    case 45:
        return SuiteYnfShoutcast;
    case 46:
        return -1;
    default:
        return -2;
    }
}

// Quality-level names, read from the language table once for the program's life.
const std::array<std::wstring, 10>& QualityNames() {
    static std::once_flag once;
    static std::array<std::wstring, 10> names;
    // Threads that ask at the same moment wait here until the table is filled. The texts stay as
    // first read, even if the language table changes later.
    std::call_once(once, [] {
        for (int level = 0; level < 10; ++level)
            names[level] = vek::app::StringTableText(CGraphStream::QualityLevelKey(level));
    });
    return names;
}

} // namespace graphstream

CGraphStream::CGraphStream(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphMain(mainWnd, setting) {
    m_nGraphKind = GraphKindStream;
}

CGraphStream::~CGraphStream() {
    // The path must be asked for while the source is still held, because a subtitle state of 0
    // means there is no file to delete. If CloseGraph has already dropped the source, the path
    // comes back regardless and the delete is simply tried.
    const std::wstring subtitle = GetMediaSubtitle(nullptr);
    if (!subtitle.empty()) DeleteFileW(subtitle.c_str());
    ReleaseNetworkSource();
}

const wchar_t* CGraphStream::QualityLevelKey(int level) {
    switch (level) {
    case 0:
    case 1:
    case 2:
        return L"lang_LevelQStringLow";
    case 3:
    case 4:
        return L"lang_LevelQStringHigh";
    case 5:
    case 6:
    case 7:
        return L"lang_LevelQStringUltra";
    case 8:
        return L"lang_LevelQStringMV";
    case 9:
        return L"lang_LevelQStringTrailer";
    default:
        return nullptr;
    }
}

ComPtr<IBaseFilter> CGraphStream::GetNetworkSource() const {
    // The copy is taken under the lock and holds its own reference, so the caller's source stays
    // alive even if a close drops m_pNetSource a moment later.
    std::lock_guard lock(m_sourceLock);
    return m_pNetSource;
}

ComPtr<IYnf> CGraphStream::QueryYnf() const {
    // Comes back null when no source is held or the source lacks the interface; callers have to
    // test it.
    ComPtr<IBaseFilter> source = GetNetworkSource();
    return graphstream::QueryStream<IYnf>(source.Get(), IID_IYnf);
}

void CGraphStream::ReleaseNetworkSource() {
    // Declared outside the locked block so that the reference is released after the lock is given
    // up. Tearing down a source can take time, and must not happen while other threads wait for
    // m_sourceLock.
    ComPtr<IBaseFilter> old;
    {
        std::lock_guard lock(m_sourceLock);
        // The counter moves in the same locked section as the pointer, and even when no source is
        // held, so an open that is still waiting learns of the close.
        ++m_closeGeneration;
        old = std::move(m_pNetSource);
    }
}

std::wstring CGraphStream::GetDisplayTitle(const wchar_t* path) {
    // Null means the current media path. A veks address that does not parse falls through to the
    // hex link test, and then to the base class, which gets the caller's original pointer.
    const std::wstring p = path ? std::wstring(path) : GetMediaPath();
    if (IsVeksUrl(p)) {
        VeksUrlInfo info{};
        if (ParseVeksUrl(p, &info)) return graphstream::FromAnsi(info.title, sizeof info.title);
    }
    const auto& names = graphstream::QualityNames();
    HexLinkInfo link{};
    if (DecodeHexLinkParam(p, &link)) {
        const std::wstring title = graphstream::FromAnsi(link.title7, sizeof link.title7);
        // A level outside the table shows the title alone.
        if (link.quality5 < 0 || link.quality5 > 9) return title;
        return title + L" - " + names[link.quality5];
    }
    return CGraphMain::GetDisplayTitle(path);
}

std::wstring CGraphStream::GetMediaSubtitle(const wchar_t*) {
    // The argument plays no part: the answer depends on the held source and the temp folder. With
    // a source, state 0 gives an empty string; without one the state test is skipped.
    if (ComPtr<IYnf> ynf = QueryYnf()) {
        int32_t state = 0;
        ynf->GetSubtitleState(&state);
        if (state == 0) return {};
    }
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small. On
    // success the folder ends in a backslash, so the name can be appended directly.
    if (length == 0 || length > MAX_PATH) return {};
    return std::wstring(folder) + L"__caption__";
}

bool CGraphStream::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    return CGraphMain::CreateGraph(formatCode, videoWnd, msgWnd) ? true : false;
}

void CGraphStream::CloseGraph() {
    // Comes before the base class's close so that the generation has already moved, and an open
    // still polling the reader can give up.
    ReleaseNetworkSource();
    CGraphMain::CloseGraph();
}

bool CGraphStream::GetAvailableRange(LONGLONG* first, LONGLONG* last) {
    ComPtr<IYnf> ynf = QueryYnf();
    if (!ynf || !first || !last) return false;
    // The start is then lowered to the playing position if that lies earlier: a source reporting
    // 500 to 900 while playback stands at 300 gives 300 to 900.
    if (FAILED(ynf->GetAvailableTimes(first, last))) return false;
    *first = std::min(*first, GetCurrentPosition());
    return true;
}

bool CGraphStream::IsOpen() {
    if (ComPtr<IYnf> ynf = QueryYnf()) {
        // Reader state 4 overrides the playback state. If the call leaves the variable untouched,
        // the 0 set here lets the playback state decide.
        int32_t state = 0;
        ynf->GetReaderState(&state);
        if (state == 4) return false;
    }
    return m_nState.load() > PlaybackOpening;
}

std::wstring CGraphStream::GetSourceErrorText() {
    ComPtr<IYnf> ynf = QueryYnf();
    if (!ynf) return {};
    char buffer[256] = {};
    if (FAILED(ynf->GetStreamText(buffer, sizeof buffer))) return {};
    // The source may fill the whole buffer without a terminator.
    return graphstream::FromAnsi(buffer, sizeof buffer);
}

// ---------------------------------------------------------------- settings

void CGraphStream::FillConnectionBlock(const CGlobalSetting& setting, BYTE block[528]) {
    vek::ynf::BufferSettings record{};
    record.mode = setting.nCacheType;
    record.size = setting.nCacheSize;
    std::u16string path = vek::text::WideToUtf16(setting.sCachePath);
    // One element is held back, and the record starts zeroed, so the path ends in a null even when
    // it is cut.
    constexpr size_t room = std::size(record.path) - 1;
    if (path.size() > room) {
        path.resize(room);
        // Never leave half a surrogate pair at the cut.
        if (!path.empty() && path.back() >= 0xD800 && path.back() <= 0xDBFF) path.pop_back();
    }
    std::copy(path.begin(), path.end(), record.path);
    // The array bound in the parameter is not checked by the language; the caller's block must
    // really hold the whole record.
    std::memcpy(block, &record, sizeof record);
}

void CGraphStream::FillRequestBlock(const CGlobalSetting& setting, BYTE block[204]) {
    vek::ynf::ProxySettings record{};
    record.type = setting.nProxyType;
    record.port = setting.nProxyPort;
    record.authenticate = setting.bUseSocks5Logon;
    std::string host = graphstream::AnsiWithin(setting.sProxyHost, sizeof record.host);
    std::string user = graphstream::AnsiWithin(setting.sProxyUser, sizeof record.user);
    std::string pass = graphstream::AnsiWithin(setting.sProxyPass, sizeof record.password);
    // No terminators are copied: AnsiWithin left room for one, and the zeroed record supplies it.
    std::memcpy(record.host, host.data(), host.size());
    std::memcpy(record.user, user.data(), user.size());
    std::memcpy(record.password, pass.data(), pass.size());
    // The password now sits in this string, in the record and soon in the block. The first two are
    // overwritten before returning; wiping the block is the caller's job.
    vek::ynf::WipeSecret(pass.data(), pass.size());
    std::memcpy(block, &record, sizeof record);
    vek::ynf::WipeSecret(&record, sizeof record);
}

void CGraphStream::ConfigureNetworkSource(IUnknown* source) {
    ComPtr<IYnf> ynf = graphstream::QueryStream<IYnf>(source, IID_IYnf);
    // A source without this interface, or a graph without settings, is left as it is, and the open
    // goes on.
    if (!ynf || !m_pSetting) return;
    BYTE connection[528];
    FillConnectionBlock(*m_pSetting, connection);
    ynf->SetConnectionBlock(connection);
    BYTE request[204];
    FillRequestBlock(*m_pSetting, request);
    ynf->SetRequestBlock(request);
    // The block carries the proxy password: it does not stay on the stack.
    vek::ynf::WipeSecret(request, sizeof request);
}

// ---------------------------------------------------------------- open

int CGraphStream::ReportStreamResult(HRESULT result) {
    int number = 0;
    if (result == VFW_S_PARTIAL_RENDER)
        number = 101;
    else if (result == VFW_S_AUDIO_NOT_RENDERED)
        number = 100;
    else if (result == VFW_S_VIDEO_NOT_RENDERED)
        number = 99;
    else if (result == E_FAIL || result == VFW_E_CANNOT_RENDER)
        number = 97;
    // Results outside the list, such as E_NOINTERFACE, post nothing. The three VFW_S_ codes are
    // successes, so OpenMedia carries on after they are reported.
    if (number == 0) return 0;
    if (HWND window = GetMessageWindow()) {
        // Posted rather than sent, so the opening thread does not wait for the window. The error
        // goes first and the close request behind it. The number is returned even without a
        // window.
        PostMessageW(window, WM_VEK_ERRORMSG, static_cast<WPARAM>(number), 0);
        PostMessageW(window, WM_COMMAND, ID_CLOSE_ALL, 0);
    }
    return number;
}

HRESULT CGraphStream::OpenMedia(const wchar_t* path, int option) {
    // Failures of this method are plain numbers: -1 is negative, but the 97 below is positive and
    // passes SUCCEEDED, so compare with the number itself.
    if (!path || std::wcslen(path) > kMaxMediaPath) return -1;
    if (m_nFormatCode.load() != 0) return OpenByFormat(path, option);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    const int all = -1;
    SetSupportedCodecs3(1, &all, 1);
    SetAudioSupportedCodecs(-1);
    HRESULT hr;
    {
        // The braces limit the guard to set-up and rendering; it ends before the base class opens,
        // and also on the early return.
        OutsideSubtitleSuppression suppress(*this, m_pSetting && m_pSetting->bBlockOutsideSubFilters);
        hr = SetUpServiceSource(path);
        // A given-up open must be caught before the other tests, because 1 counts as a success for
        // FAILED.
        if (hr == 1) return -1;
        ReportStreamResult(hr);
    }
    if (FAILED(hr)) return 97;
    // Asked for after the set-up because the answer depends on the new source's subtitle state.
    const std::wstring subtitle = GetMediaSubtitle(path);
    if (ComPtr<IYnf> ynf = QueryYnf(); ynf && !subtitle.empty()) ynf->SaveDownloadToFile(subtitle.c_str());
    return CGraphMain::OpenMedia(path, option);
}

HRESULT CGraphStream::OpenByFormat(const wchar_t* path, int option) {
    CGraphBuilder builder(GetGraph().Get());
    PrepareGraphBuilder(builder);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    const int all = -1;
    SetSupportedCodecs3(1, &all, 1);
    SetAudioSupportedCodecs(-1);
    const int code = m_nFormatCode.load();
    // Only -2 skips the set-up. Code 46 yields -1 and must go on, since SetUpNetworkSource creates
    // that source itself.
    if (graphstream::SuiteTypeOfCode(code) == -2) {
        ReportRenderResult(builder, 0);
        return CGraphMain::OpenMedia(path, option);
    }
    const HRESULT hr = SetUpNetworkSource(path, code, &builder);
    // Given up, so no render result is reported.
    if (hr == 1) return -2;
    ReportRenderResult(builder, hr);
    if (FAILED(hr)) return 81;
    return CGraphMain::OpenMedia(path, option);
}

HRESULT CGraphStream::SetUpNetworkSource(const wchar_t* path, int code, CGraphBuilder* builder) {
    if (builder) builder->ClearDeadEnds();
    const std::wstring local = path ? path : L"";
    // Must precede the sampling of the generation below; otherwise this open would take its own
    // release for a close and stop.
    ReleaseNetworkSource();
    const int suiteType = graphstream::SuiteTypeOfCode(code);
    ComPtr<IBaseFilter> source;
    const wchar_t* name = L"Quindle Network Source";
    if (suiteType == -1) {
        name = L"Quindle VekTV Streamer Source";
        const HRESULT made = CoCreateInstance(CLSID_VekTVStreamerSource, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        // Both custom codes have the top bit set, so FAILED catches them: one for a failed
        // creation, the other for a success that delivered no object.
        if (FAILED(made)) return static_cast<HRESULT>(0xE0000012);
        if (!source) return static_cast<HRESULT>(0xE0000011);
    } else if (suiteType < 0 || !CreateSuiteFilter(source.GetAddressOf(), suiteType) || !source) {
        return E_FAIL;
    }
    uint64_t generation;
    {
        // Storing the source and sampling the counter under one lock means that a later close both
        // drops this source and is noticed. If 5 is sampled, a close makes it 6 and released()
        // turns true. From here on, failures leave the source held until the next release.
        std::lock_guard lock(m_sourceLock);
        m_pNetSource = source;
        generation = m_closeGeneration.load();
    }
    auto released = [&] { return m_closeGeneration.load() != generation; };
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return 1;
    graph->AddFilter(source.Get(), name);
    SetPlaybackStateFor(graph.Get(), PlaybackOpening, 0);
    ComPtr<IYnf> ynf = graphstream::QueryStream<IYnf>(source.Get(), IID_IYnf);
    ComPtr<IFileSourceFilter> file = graphstream::QueryStream<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter);
    // Cache and proxy settings have to arrive before Load, which is where the source is given its
    // address.
    ConfigureNetworkSource(source.Get());
    const HWND window = GetMessageWindow();
    if (suiteType == SuiteYnfOgg) {
        if (auto ogg = graphstream::QueryStream<IYnfOgg>(source.Get(), IID_IYnfOgg)) {
            const int language = m_pSetting ? m_pSetting->nSettingLanguage : 1;
            const std::wstring agent =
                std::wstring(L"VekPlayer ") + LanguageCodeOf(language) + L" " + L"2, 2, 72, 5234";
            ogg->SetUserAgent(agent.c_str());
            Yul::TraceToReceiver(L"IYNFOGG send Hwnd %X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
            ogg->SetNotifyWindow(window);
        }
    }
    ComPtr<IVekTVStreamerWindow> streamerWindow;
    if (suiteType == -1)
        streamerWindow = graphstream::QueryStream<IVekTVStreamerWindow>(source.Get(), IID_VekTVStreamerWindow);
    if (!file) return E_NOINTERFACE;
    HRESULT hr = file->Load(local.c_str(), nullptr);
    if (FAILED(hr)) return hr;
    // This source gets the window only after a successful Load, whereas the Ogg source gets it
    // before.
    if (streamerWindow) {
        Yul::TraceToReceiver(L"YSNF send Hwnd %X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
        streamerWindow->SetNotifyWindow(window);
    }
    SetMediaPath(local);
    // The remaining codes, 26, 27, 45 and 46, are rendered straight after Load.
    const bool waits = code == 0 || code == 7 || code == 20 || code == 39;
    if (waits && ynf) {
        // Polls about every millisecond: states 0 and 2 keep waiting, 1 gives up, any other goes
        // on to render. There is no time limit, so a close is the way out when the state does not
        // change.
        for (;;) {
            if (released()) return 1;
            int32_t state = 0;
            ynf->GetReaderState(&state);
            if (state == 1) return 1;
            if (state != 0 && state != 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Covers the codes that skip the wait, and a close that arrived during the last poll.
    if (released()) return 1;
    if (builder) return builder->RenderFilter(source.Get());
    return RenderServiceOutputs(source.Get());
}

HRESULT CGraphStream::RenderServiceOutputs(IBaseFilter* source) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    int inputs = 0, outputs = 0;
    CountPinsByDirection(source, &inputs, &outputs);
    int rendered = 0;
    for (int i = outputs - 1; i >= 0; --i) {
        ComPtr<IPin> pin;
        // A pin that cannot be fetched is skipped but still belongs to the total, so the result
        // becomes partial.
        if (FAILED(FindFilterPin(source, PINDIR_OUTPUT, i, pin.GetAddressOf())) || !pin) continue;
        const HRESULT hr = graph->Render(pin.Get());
        if (hr == E_ABORT) return E_ABORT;
        if (SUCCEEDED(hr)) ++rendered;
    }
    // Also the result for a source without outputs. With three outputs and two rendered, the
    // partial code is returned, which ReportStreamResult turns into 101.
    if (rendered == 0) return E_FAIL;
    return rendered == outputs ? S_OK : VFW_S_PARTIAL_RENDER;
}

// ---------------------------------------------------------------- pin counting

HRESULT CountPinsByDirection(IBaseFilter* filter, int* inputs, int* outputs) {
    if (!filter || !inputs || !outputs) return E_POINTER;
    *inputs = 0;
    *outputs = 0;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return E_FAIL;
    HRESULT last = E_FAIL;
    bool any = false;
    ComPtr<IPin> pin;
    // The previous pin is released before the next is written. Anything but S_OK ends the loop,
    // including an enumerator gone stale because the pins changed.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        any = true;
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        last = pin->QueryDirection(&direction);
        if (SUCCEEDED(last) && direction == PINDIR_INPUT)
            ++*inputs;
        else
            ++*outputs;
    }
    return any ? last : E_FAIL;
}

int CountFilterPins(IBaseFilter* filter, int* inputs, int* connectedInputs, int* outputs, int* connectedOutputs) {
    int in = 0, inConnected = 0, out = 0, outConnected = 0;
    ComPtr<IEnumPins> pins;
    if (filter && SUCCEEDED(filter->EnumPins(pins.GetAddressOf())) && pins) {
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            PIN_DIRECTION direction;
            // Unlike CountPinsByDirection, a pin with an unreadable direction is left out of the
            // counts altogether.
            if (FAILED(pin->QueryDirection(&direction))) continue;
            ComPtr<IPin> peer;
            const bool connected = SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer;
            if (direction == PINDIR_INPUT) {
                ++in;
                if (connected) ++inConnected;
            } else {
                ++out;
                if (connected) ++outConnected;
            }
        }
    }
    // Each result pointer is optional, and a null filter gives zeros.
    if (inputs) *inputs = in;
    if (connectedInputs) *connectedInputs = inConnected;
    if (outputs) *outputs = out;
    if (connectedOutputs) *connectedOutputs = outConnected;
    return in + out;
}
