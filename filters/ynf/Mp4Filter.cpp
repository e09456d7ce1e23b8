// The MP4 network source filter: loading, the pins' media types, the
// demultiplexer and buffering.

#include "filters/ynf/Mp4Filter.h"

#include "filters/ynf/YHttpCacheFile.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/core/BitmapTypes.h"
#include "platform/core/Time.h"
#include "platform/dshow/Guids.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vek::ynf {

namespace {

// {A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}
constexpr GUID kMp4SubtypeEc3 = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
// {E06D802C-DB46-11CF-B4D1-00805F6CBBEA}
constexpr GUID kMp4SubtypeAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// {79902FB8-8192-4F62-973D-74621CF0EDEB}
constexpr GUID kMp4SubtypeQclp = {0x79902FB8, 0x8192, 0x4F62, {0x97, 0x3D, 0x74, 0x62, 0x1C, 0xF0, 0xED, 0xEB}};
// {4291D03A-E5E8-4446-9C0C-0409195585A9}
constexpr GUID kMp4SubtypeEvrc = {0x4291D03A, 0xE5E8, 0x4446, {0x9C, 0x0C, 0x04, 0x09, 0x19, 0x55, 0x85, 0xA9}};

// Divides the track's length by its sample count, in 100 ns units: a 10 s track with 250 samples
// gives 100,000,000 / 250 = 400,000, or 40 ms per frame. An empty track gives 0 instead of
// dividing by zero.
int64_t mp4filterAvgTimePerFrame(const YMp4ReadHandler& reader, const Mp4Track& track) {
    if (track.sampleCount == 0) return 0;
    return int64_t(std::min<uint64_t>(reader.TrackDuration100ns(track) / track.sampleCount, uint64_t(INT64_MAX)));
}

// Treats track.format as a BITMAPINFOHEADER followed by codec-specific bytes. The codec picks the
// compression code and subtype, and the format block is then built around the header. On false the
// type may be half filled, so the caller must drop it.
bool mp4filterVideoType(const YMp4ReadHandler& reader, const Mp4Track& track, CMediaType& type) {
    BITMAPINFOHEADER bih{};
    if (track.format.size() < sizeof bih) return false;
    std::memcpy(&bih, track.format.data(), sizeof bih);
    const uint8_t* extra = track.format.data() + sizeof bih;
    const size_t extraLength = track.format.size() - sizeof bih;
    type.SetType(&MEDIATYPE_Video);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetTemporalCompression(FALSE);
    type.SetSampleSize(1);
    uint32_t compression = 0;
    GUID subtype = GUID_NULL;
    DWORD bitRate = 0;
    // For codecs whose samples differ in size and depend on earlier ones. It undoes the
    // fixed-size, uncompressed defaults set just above, so it has to run after them.
    auto variable = [&type] {
        type.SetVariableSize();
        type.SetTemporalCompression(TRUE);
        type.SetSampleSize(0);
    };
    switch (track.codec) {
    case 0x20:
    case 0xAB:
        compression = Fourcc("mp4v");
        bitRate = track.avgBitrate;
        // The picture size is taken from the decoder header only for this exact layout. The length
        // of 34 also keeps the reads at bytes 28 to 31 inside the extra data; any other layout
        // keeps the size from the track's header.
        if (extraLength == 34 && ReadBE32(extra) == 0x000001B0) {
            const uint8_t* b = extra + 28;
            bih.biWidth = LONG((((b[0] & 3u) << 8) | b[1]) * 2u | ((b[2] >> 6) & 2u));
            bih.biHeight = LONG(((b[2] & 0x0Fu) << 7) | (b[3] >> 1));
        }
        break;
    case 0xA0: compression = Fourcc("cvid"); break;
    case 0xA1: compression = Fourcc("jpeg"); break;
    // Sets its own subtype because the subtype is in upper case while biCompression stays in lower
    // case. The other compressed codecs derive the subtype from the compression code further down.
    case 0xA3: compression = Fourcc("qrle"); subtype = vek::dshow::FourccGuid(Fourcc("QRLE")); variable(); break;
    case 0xA4: compression = Fourcc("rpza"); variable(); break;
    case 0xA9: compression = Fourcc("SVQ1"); variable(); break;
    case 0xAA: compression = Fourcc("SVQ3"); variable(); break;
    case 0xB9: compression = Fourcc("IV41"); variable(); break;
    case 0xF1: compression = Fourcc("h264"); break;
    case 0xF2: compression = Fourcc("h263"); break;
    case 0xF4: compression = Fourcc("AVC1"); break;
    case 0xB1: {
        // Raw RGB: the depth follows from the constant sample size and the picture size.
        const uint64_t area = uint64_t(std::max<LONG>(bih.biWidth, 0)) * uint64_t(std::max<LONG>(bih.biHeight, 0));
        // Guards the division below. A negative height counts as 0 in the area, so a top-down
        // picture is turned down here too.
        if (area == 0 || track.constSampleSize == 0) return false;
        // Whole bytes per pixel times 8. A 320x240 picture has 76,800 pixels, so a sample of
        // 230,400 bytes gives 3 * 8 = 24 and selects RGB24.
        const uint64_t depth = track.constSampleSize / area * 8;
        static const struct {
            uint64_t depth;
            const GUID* subtype;
        } rgb[] = {{1, &MEDIASUBTYPE_RGB1}, {4, &MEDIASUBTYPE_RGB4}, {8, &MEDIASUBTYPE_RGB8},
                   {16, &MEDIASUBTYPE_RGB555}, {24, &MEDIASUBTYPE_RGB24}, {32, &MEDIASUBTYPE_RGB32}};
        for (const auto& r : rgb)
            if (r.depth == depth) subtype = *r.subtype;
        // A depth that is not in the table has no subtype, and the track gets no pin.
        if (subtype == GUID_NULL) return false;
        bih.biBitCount = WORD(depth);
        bih.biCompression = 0;
        bih.biSizeImage = DWORD(area * depth / 8);
        type.SetSampleSize(track.constSampleSize);
        break;
    }
    default:
        return false;
    }
    // GUID_NULL here means that no case chose a subtype of its own.
    if (subtype == GUID_NULL) subtype = vek::dshow::FourccGuid(compression);
    type.SetSubtype(&subtype);
    if (track.codec != 0xB1) bih.biCompression = compression;
    const int64_t avgTime = mp4filterAvgTimePerFrame(reader, track);

    if (track.codec == 0xF4) {
        // MPEG2VIDEOINFO with the parameter sets of the avcC record, each behind its 2-byte length.
        const size_t blockSize = size_t(bih.biSize) + 96;
        // The lower bound keeps the field writes below inside the buffer when the stored biSize is
        // under 40.
        std::vector<uint8_t> block(std::max(blockSize, sizeof(MPEG2VIDEOINFO)), 0);
        auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
        info->hdr.AvgTimePerFrame = avgTime;
        info->hdr.rcSource = info->hdr.rcTarget = RECT{0, 0, bih.biWidth, bih.biHeight};
        info->hdr.bmiHeader = bih;
        info->hdr.bmiHeader.biSize = 40;
        // Byte 5 holds the first parameter set count, so at least six bytes are needed before
        // anything is read.
        if (extraLength >= 6) {
            info->dwProfile = extra[1];
            info->dwLevel = extra[3];
            // The low two bits hold the size of the NAL unit length field minus one, so a value of
            // 3 means 4-byte lengths.
            info->dwFlags = (extra[4] & 3u) + 1;
            uint8_t* out = reinterpret_cast<uint8_t*>(info->dwSequenceHeader);
            const uint8_t* outEnd = block.data() + block.size();
            size_t at = 5;
            uint32_t copied = 0;
            // The first group holds the sequence parameter sets, the second the picture parameter
            // sets. Each group starts with a count byte, and each set with a 2-byte big-endian
            // length.
            for (int group = 0; group < 2 && at < extraLength; ++group) {
                const unsigned count = extra[at++] & 0x1Fu;
                for (unsigned i = 0; i < count; ++i) {
                    if (at + 2 > extraLength) break;
                    const size_t length = ReadBE16(extra + at);
                    // Checks the source and the destination before copying, since both the length
                    // and the room in the block come from the file.
                    if (at + 2 + length > extraLength || out + copied + 2 + length > outEnd) break;
                    std::memcpy(out + copied, extra + at, 2 + length);
                    // The length prefix is copied with the set and counted: sets of 25 and 4 bytes
                    // add 27 and 6, so cbSequenceHeader becomes 33.
                    copied += uint32_t(2 + length);
                    at += 2 + length;
                }
                if (group == 0 && at >= extraLength) break;
            }
            info->cbSequenceHeader = copied;
        }
        type.SetFormatType(&FORMAT_MPEG2Video);
        type.SetFormat(block.data(), ULONG(blockSize));
        return true;
    }
    // The remaining codecs get a VIDEOINFOHEADER with the codec's extra bytes directly behind it,
    // where a decoder looks for them.
    std::vector<uint8_t> block(sizeof(VIDEOINFOHEADER) + extraLength, 0);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
    vih->AvgTimePerFrame = avgTime;
    vih->dwBitRate = bitRate;
    vih->bmiHeader = bih;
    if (track.codec == 0xB1) vih->rcSource = vih->rcTarget = RECT{0, 0, bih.biWidth, bih.biHeight};
    if (extraLength) std::memcpy(block.data() + sizeof(VIDEOINFOHEADER), extra, extraLength);
    type.SetFormat(block.data(), ULONG(block.size()));
    return true;
}

// Expects a WAVEFORMATEX, with any codec bytes behind it, in track.format. It works on a copy, so
// the tag changes below reach the media type but not the track.
bool mp4filterAudioType(const Mp4Track& track, CMediaType& type) {
    if (track.format.size() < sizeof(WAVEFORMATEX)) return false;
    std::vector<uint8_t> block = track.format;
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(block.data());
    type.SetType(&MEDIATYPE_Audio);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetTemporalCompression(FALSE);
    type.SetSampleSize(1);
    GUID subtype;
    switch (track.codec) {
    case 0x40:
    case 0x66:
    case 0x67:
    case 0x68:
        subtype = vek::dshow::FourccGuid(0xFF);
        // The tag is rewritten to match the subtype, so a decoder that checks either one sees the
        // same format.
        wfx->wFormatTag = 0xFF;
        break;
    case 0x69:
    case 0x6B:
        subtype = vek::dshow::FourccGuid(0x55);
        wfx->wFormatTag = 0x55;
        break;
    case 0xA6: subtype = kMp4SubtypeEc3; break;
    case 0xE2: subtype = kMp4SubtypeAc3; break;
    case 0xE4:
        subtype = vek::dshow::FourccGuid(7);
        type.SetVariableSize();
        break;
    case 0xE5: subtype = vek::dshow::FourccGuid(0x42); break;
    case 0xEA: subtype = kMp4SubtypeQclp; break;
    case 0xEB: subtype = kMp4SubtypeEvrc; break;
    case 0xEC: subtype = vek::dshow::FourccGuid(0xFE); break;
    case 0xF0:
    case 0xF1:
        subtype = vek::dshow::FourccGuid(1);
        type.SetSampleSize(16);
        break;
    case 0xF2:
    case 0xF8:
        subtype = vek::dshow::FourccGuid(1);
        type.SetSampleSize(24);
        break;
    case 0xF5:
        subtype = vek::dshow::FourccGuid(Fourcc("ima4"));
        // The subtype carries a four-character code, which does not fit the 16-bit format tag, so
        // the tag is cleared.
        wfx->wFormatTag = 0;
        break;
    case 0xFE:
        subtype = vek::dshow::FourccGuid(Fourcc("QDM2"));
        wfx->wFormatTag = 0;
        break;
    default:
        // An unknown codec is not an error for the file: MakePins skips the track and goes on with
        // the others.
        return false;
    }
    type.SetSubtype(&subtype);
    type.SetFormat(block.data(), ULONG(block.size()));
    return true;
}

} // namespace

// Category 0 is video and 1 is audio; a track of another category is refused.
bool MakeMp4MediaType(const YMp4ReadHandler& reader, const Mp4Track& track, CMediaType& type) {
    if (track.category == 0) return mp4filterVideoType(reader, track, type);
    if (track.category == 1) return mp4filterAudioType(track, type);
    return false;
}

// --- Pin --------------------------------------------------------------------------------

CMP4_OutputPin::CMP4_OutputPin(HRESULT* phr, CMP4_Filter* filter, const SourcePinInfo& info)
    : YSourcePin(phr, filter, info), m_mp4(filter) {}

// Goes through the filter instead of seeking directly, so that the same seek arriving on several
// pins is carried out once.
HRESULT CMP4_OutputPin::ChangeStart() {
    m_mp4->RequestSeek(this, SeekingStart());
    return S_OK;
}

// Merges the seeks that a graph sends to each pin. If video and then audio ask for 50,000,000 (5
// s), video starts the seek and audio is only noted in m_seekPins. If video asks for that time
// again, it is already in the list, so this counts as a new seek and the list starts over.
void CMP4_Filter::RequestSeek(YSourcePin* pin, REFERENCE_TIME start) {
    {
        std::lock_guard<std::mutex> lock(m_seekRequestLock);
        // Nothing has been delivered since a seek to this time (or the last packet is at it).
        if (start == m_position) return;
        if (start == m_lastSeek && std::find(m_seekPins.begin(), m_seekPins.end(), pin) == m_seekPins.end()) {
            m_seekPins.push_back(pin);
            return;
        }
        m_lastSeek = start;
        m_seekPins.assign(1, pin);
    }
    // Runs after the block above has released m_seekRequestLock, so another pin's request does not
    // wait on that lock for the whole seek.
    ChangeStartPosition(pin, start);
}

// Pauses a running graph until the reader has enough data. Returns true when a command interrupts
// the wait, with that command in *command for the caller to handle, and false when there was
// nothing to wait for or buffering has finished.
bool CMP4_OutputPin::HoldWhileBuffering(Command* command) {
    IMediaControl* control = m_mp4->GraphControl();
    if (!control || !m_mp4->IsActive() || !m_mp4->Reader().IsBuffering()) return false;
    FILTER_STATE state = State_Stopped;
    m_mp4->GetState(0, &state);
    // Only a running graph is paused; one that is already paused or stopped is left as it is.
    if (state != State_Running) return false;
    control->Pause();
    DWORD last = GetTickCount();
    Sleep(1);
    while (m_mp4->Reader().IsBuffering()) {
        if (CheckRequest(command)) {
            // Undoes the pause made above when the interrupting command is run or pause. Other
            // commands leave the graph paused.
            if (*command == CMD_RUN || *command == CMD_PAUSE) control->Run();
            return true;
        }
        // Limits progress events to about five a second. The unsigned subtraction stays right when
        // the tick count wraps around.
        if (GetTickCount() - last > 200) {
            m_mp4->NotifyEvent(EC_YNF_BUFFERING, m_mp4->Reader().DownloadPercent(), 0);
            last = GetTickCount();
        }
        Sleep(1);
    }
    // The player runs the graph again on this event.
    m_mp4->NotifyEvent(EC_YNF_BUFFERING, 100, 0);
    return false;
}

// --- Filter -----------------------------------------------------------------------------

CUnknown* WINAPI CMP4_Filter::CreateInstance(LPUNKNOWN owner, HRESULT* phr) {
    auto* filter = new (std::nothrow) CMP4_Filter(owner, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<YSourceFilter*>(filter);
}

CMP4_Filter::CMP4_Filter(LPUNKNOWN owner, HRESULT* phr)
    : YSourceFilter(NAME("Quindle Network(MP4) Filter"), owner, CLSID_YnfMp4Filter, phr) {}

// The worker thread uses the reader and the pins, so it must have ended before the members are
// destroyed.
CMP4_Filter::~CMP4_Filter() {
    if (ThreadExists()) {
        SendWorkerCommand(kCmdExit);
        Close();
    }
}

STDMETHODIMP CMP4_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both interface IDs lead to the same IFileSourceFilter pointer.
    if (riid == IID_IFileSourceFilter || riid == IID_YNF_Mp4Alias)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return YSourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Opens the movie and builds the pins. A filter takes one file: after a success further calls
// fail, while after a failure m_loaded stays false and another file can be tried. The media type
// hint is ignored.
STDMETHODIMP CMP4_Filter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* /*type*/) {
    if (m_loaded) return E_FAIL;
    if (!fileName) return E_POINTER;
    CAutoLock lock(pStateLock());
    const std::string url = WideToAnsi(fileName);
    if (!m_reader.OpenMp4Movie(url.c_str())) return E_FAIL;
    HRESULT hr = MakePins();
    if (SUCCEEDED(hr)) m_fileName = fileName;
    return hr;
}

// Does the same as Load for a file that is already open. Ownership of the file moves to the
// reader, and a null name is stored as an empty one.
HRESULT CMP4_Filter::LoadFile(std::unique_ptr<YFileBase> file, const wchar_t* name) {
    if (m_loaded) return E_FAIL;
    CAutoLock lock(pStateLock());
    if (!m_reader.OpenMp4File(std::move(file))) return E_FAIL;
    HRESULT hr = MakePins();
    if (SUCCEEDED(hr)) m_fileName = name ? name : L"";
    return hr;
}

// Resets the seek state, then makes one output pin for each track with a supported codec. It
// succeeds if at least one pin exists, and only then sets m_loaded.
HRESULT CMP4_Filter::MakePins() {
    // No valid start time equals -1, so a first seek to 0 is not mistaken by RequestSeek for one
    // already done. INT64_MIN serves m_lastSeek in the same way.
    m_position = -1;
    m_pendingStart = -1;
    {
        std::lock_guard<std::mutex> lock(m_seekRequestLock);
        m_lastSeek = INT64_MIN;
        m_seekPins.clear();
    }
    m_duration = REFERENCE_TIME(std::min<uint64_t>(m_reader.MovieDuration100ns(), uint64_t(INT64_MAX)));
    // Has to come before the loop, or the duplicates would get pins of their own.
    m_reader.RemoveDuplicateVideoTracks();
    for (auto& track : m_reader.Tracks()) {
        CMediaType type;
        if (!MakeMp4MediaType(m_reader, *track, type)) continue;
        SourcePinInfo info;
        info.name = (track->category == 0 ? L"Video (" : L"Audio (") + std::to_wstring(track->trackId) + L")";
        // DeliverSource finds the pin of a track by this number, so it must stay equal to the
        // track ID.
        info.streamId = int32_t(track->trackId);
        info.maxBytes = kQueueBytes;
        info.maxPackets = kQueuePackets;
        info.mediaTypes.push_back(type);
        HRESULT hr = S_OK;
        // The pin adds itself to the filter, which owns it from then on; one that fails is dropped.
        auto* pin = new (std::nothrow) CMP4_OutputPin(&hr, this, info);
        if (pin && FAILED(hr)) delete pin;
    }
    if (m_iPins == 0) {
        // Drops the opened movie, so a later load starts from an empty reader.
        m_reader.ResetReader();
        return E_FAIL;
    }
    m_loaded = true;
    return S_OK;
}

STDMETHODIMP CMP4_Filter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* /*type*/) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    // With no file loaded the call still succeeds and leaves the name null.
    if (!m_loaded) return S_OK;
    return CopyToTaskMemory(m_fileName, fileName);
}

STDMETHODIMP CMP4_Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(&m_cStateLock);
    HRESULT hr = YSourceFilter::JoinFilterGraph(graph, name);
    // Cleared first, so that leaving the graph (a null graph) also drops the pointer that
    // HoldWhileBuffering uses.
    m_control = nullptr;
    if (graph) {
        IMediaControl* control = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) && control) {
            m_control = control;
            control->Release(); // weak: the graph outlives its filters' use of it
        }
    }
    return hr;
}

STDMETHODIMP CMP4_Filter::Stop() {
    // The base class stops first: a worker still delivering could call ResumeDownload in
    // WaitForSampleBytes and restart a download that was just stopped.
    HRESULT hr = YSourceFilter::Stop();
    // The download stops with the graph; reading resumes it.
    if (YHttpCacheFile* cache = m_reader.CacheFile()) cache->StopDownload();
    return hr;
}

// Wakes a worker that sleeps in WaitForSampleBytes so that it notices the pending request. Without
// this, a seek or stop would have to wait for the next download write.
void CMP4_Filter::OnWorkerRequest(DWORD /*command*/) {
    if (YHttpCacheFile* cache = m_reader.CacheFile()) cache->WakeWaiters();
}

HRESULT CMP4_Filter::OnStartStreaming() {
    // The two calls belong together: a DirectShow pin that has begun to flush refuses data until
    // the flush ends.
    BeginFlushAllPins(-1);
    EndFlushAllPins();
    return S_OK;
}

// Moves each track to its sample for the target time and sets the movie clock to match.
// DeliverSource cuts its slices from that clock, so both must move together. With a timescale of
// 600, a target of 50,000,000 (5 s) sets the clock to 3000.
void CMP4_Filter::SeekSource(REFERENCE_TIME start) {
    const REFERENCE_TIME target = start < 0 ? 0 : start;
    for (auto& track : m_reader.Tracks()) m_reader.SelectTrackAt(*track, target);
    m_reader.MovieClock() = mp4::MulDiv(uint64_t(target), m_reader.MovieTimescale(), 10000000);
}

// Blocks until the sample's bytes can be read. PrepareRead gives -1 while they are not there yet.
// The result is -1 when a worker request interrupts the wait or there is no cache file to wait on,
// and 0 when a stopped download cannot be resumed. The caller goes on only if the result equals
// the offset.
int64_t CMP4_Filter::WaitForSampleBytes(uint64_t offset, uint32_t size) {
    for (;;) {
        const int64_t at = m_reader.PrepareRead(offset, size);
        if (at != -1 || WorkerRequestPending()) return at;
        YHttpCacheFile* cache = m_reader.CacheFile();
        if (!cache) return at;
        // Woken by the download's writes and by a seek or Stop; no spinning while the decoder needs the cores.
        const uint64_t want = offset + size;
        // Remembered so that the wait also ends when the download restarts elsewhere. The awaited
        // end may then never be reached, and PrepareRead has to be asked again.
        const int64_t start = cache->GetStartOffset();
        cache->WaitForData([&] {
            return WorkerRequestPending() || uint64_t(cache->GetDownloadedEnd()) >= want ||
                   cache->GetStartOffset() != start || uint64_t(cache->GetStartOffset()) > offset;
        });
        // The order matters: the bytes may have arrived just before the download stopped, so they
        // are checked again before it is resumed.
        if (!cache->DownloadRunning() && m_reader.PrepareRead(offset, size) == -1 && !cache->ResumeDownload())
            return 0;
    }
}

// Interleaves the tracks by time. Each round moves the movie clock on by about 100 ms and delivers
// the samples of each connected track that start before the new clock time. It returns on a worker
// request, when no track has output left, or after a failed delivery.
void CMP4_Filter::DeliverSource() {
    auto& tracks = m_reader.Tracks();
    bool videoWithOutput = false;
    for (auto& track : tracks) {
        YSourcePin* pin = FindPinByStreamId(int32_t(track->trackId));
        track->hasOutput = pin && pin->IsConnected();
        if (track->hasOutput && track->category == 0) videoWithOutput = true;
    }
    bool videoStarted = false;
    bool failed = false;
    const uint64_t resource = m_reader.ResourceSize();
    while (!failed) {
        if (WorkerRequestPending()) return;
        if (std::none_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->hasOutput; })) return;
        // A gap in every track (times far apart in a hostile file) is passed in one step
        // instead of slice by slice.
        int64_t next = INT64_MAX;
        for (auto& t : tracks)
            if (t->ok && t->hasOutput) next = std::min(next, m_reader.SampleTime(*t, nullptr));
        // Jumps only over gaps of more than 100 ms. With the clock at 2 s and the next sample at
        // 60 s, the clock goes to 60 s and the step below ends the slice at 60.1 s, which takes in
        // that sample. The maximum keeps the clock from running backwards.
        if (next != INT64_MAX && next - m_reader.MovieTime100ns() > 1000000)
            m_reader.MovieClock() = std::max(m_reader.MovieClock(),
                                             mp4::MulDiv(uint64_t(next), m_reader.MovieTimescale(), 10000000));
        // A timescale of 600 gives steps of 60 ticks. The minimum of 1 keeps the clock moving when
        // the timescale is below 10.
        m_reader.MovieClock() += std::max<uint64_t>(1, m_reader.MovieTimescale() / 10);
        const int64_t sliceEnd = m_reader.MovieTime100ns();
        for (auto& trackPtr : tracks) {
            if (WorkerRequestPending()) return;
            Mp4Track& track = *trackPtr;
            if (!track.ok || !track.hasOutput || m_reader.SampleTime(track, nullptr) >= sliceEnd) continue;
            // Audio waits for the first slice with video.
            if (videoWithOutput && !videoStarted && track.category == 1) continue;
            if (track.category == 0) videoStarted = true;
            int retries = 0;
            while (track.hasOutput && !WorkerRequestPending()) {
                bool sync = false;
                const int64_t time = m_reader.SampleTime(track, &sync);
                if (time >= sliceEnd) break;
                const uint32_t size = m_reader.SampleSize(track);
                const uint64_t offset = m_reader.SampleOffset(track);
                // A sample larger than the resource or our bound ends its track instead of allocating it.
                if (size > YMp4ReadHandler::kMaxSampleSize || (resource && size > resource)) {
                    track.hasOutput = false;
                    break;
                }
                const int64_t at = WaitForSampleBytes(offset, size);
                // Must come before the offset check, because an interrupted wait also returns
                // something other than the offset and would end the track.
                if (WorkerRequestPending()) break;
                if (at != int64_t(offset)) {
                    track.hasOutput = false;
                    break;
                }
                auto packet = std::make_unique<YPacket>();
                packet->streamId = int32_t(track.trackId);
                packet->syncPoint = sync ? 1 : 0;
                packet->start = time;
                // A nominal length of 100 ns, not the real duration of the sample.
                packet->stop = time + 1;
                packet->data.resize(size);
                const DWORD got = size ? m_reader.ReadSample(packet->data.data(), size) : 0;
                if (got < size || (size && got == 0)) {
                    // A short read tries the same sample again (a few times: a file that
                    // cannot give bytes it claims to hold ends the track).
                    m_reader.File()->Seek(offset);
                    // The count starts again for each sample; the 101st short read in a row ends
                    // the track.
                    if (++retries > 100) track.hasOutput = false;
                    continue;
                }
                retries = 0;
                if (track.category == 0 && track.flipRaw && track.format.size() >= sizeof(BITMAPINFOHEADER)) {
                    BITMAPINFOHEADER bih;
                    std::memcpy(&bih, track.format.data(), sizeof bih);
                    const uint64_t area = uint64_t(std::max<LONG>(bih.biWidth, 0)) * uint64_t(std::max<LONG>(bih.biHeight, 0));
                    // The same calculation as in mp4filterVideoType, so the frame is flipped with
                    // the depth that the pin announced. An area of 0 gives depth 0 instead of a
                    // division by zero.
                    const int depth = area ? int(track.constSampleSize / area * 8) : 0;
                    mp4::FlipRawVideoFrame(packet->data.data(), packet->data.size(), bih.biWidth, bih.biHeight, depth);
                } else if (track.category == 1 && track.swap16) {
                    mp4::SwapBytes16(packet->data.data(), packet->data.size());
                }
                // release() gives up ownership before the call, so nothing here frees the packet,
                // even when delivery fails.
                if (FAILED(DeliverPacket(packet.release()))) {
                    failed = true;
                    break;
                }
                // The track advances only after its sample was delivered, so a sample interrupted
                // by a request or a short read is not skipped.
                track.hasOutput = m_reader.NextSample(track) != FALSE;
            }
            // A null packet tells the pin that its track is over. It is held back while a request
            // is pending, since a seek may bring the track back. It goes out once, because a track
            // without output is skipped in later slices.
            if (!track.hasOutput && !WorkerRequestPending())
                if (YSourcePin* pin = FindPinByStreamId(int32_t(track.trackId))) pin->QueuePacket(nullptr);
        }
    }
}

} // namespace vek::ynf
