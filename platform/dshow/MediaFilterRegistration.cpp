// Registration of the stock media filters (see MediaFilters.h): classes,
// class keys and the mapper's records, and the audio renderer devices.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/DecoderTypes.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/Setup.h"
#include "platform/dshow/StockFilters.h"
#include "platform/media/AudioOutput.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <mutex>
#include <set>

namespace vek::dshow {

namespace {

// Makes the stock media filters known in three places: the COM class table, the class keys in the
// registry and the filter mapper's records. A static object at the end starts RegisterMediaFilters
// while the module loads; it walks this table to register each class and seed its key, then
// RegisterFilters adds merits, pins and media types. The audio renderer category also gets a
// refresher, RefreshAudioRendererDevices, which compares the current sinks with the set left by
// the previous run and adds or drops entries. That set is shared state under its own mutex.
const CFactoryTemplate kMediaTemplates[] = {
    {L"FFmpeg Splitter", &CLSID_FfmpegSplitter, CreateFfmpegSplitter, nullptr, nullptr},
    {L"FFmpeg Video Decoder", &CLSID_FfmpegVideoDecoder, CreateFfmpegVideoDecoder, nullptr, nullptr},
    {L"FFmpeg Audio Decoder", &CLSID_FfmpegAudioDecoder, CreateFfmpegAudioDecoder, nullptr, nullptr},
    {L"Default DirectSound Device", &CLSID_DSoundRender, CreateDirectSoundRenderer, nullptr, nullptr},
    {L"Default WaveOut Device", &CLSID_AudioRender, CreateWaveOutRenderer, nullptr, nullptr},
    {L"Video Renderer", &CLSID_VideoRenderer, CreateVideoRenderer, nullptr, nullptr},
};

// The container types the File Source recognises by their check bytes.
const GUID* const kContainerSubtypes[] = {
    &MEDIASUBTYPE_Avi,         &MEDIASUBTYPE_WAVE,          &MEDIASUBTYPE_AIFF,
    &MEDIASUBTYPE_AU,          &MEDIASUBTYPE_MPEG1System,   &MEDIASUBTYPE_MPEG2_PROGRAM,
    &MEDIASUBTYPE_MPEG2_TRANSPORT, &MEDIASUBTYPE_MPEG1Video, &MEDIASUBTYPE_MPEG1Audio,
    &MEDIASUBTYPE_Asf,         &MEDIASUBTYPE_QTMovie,       &MEDIASUBTYPE_Ogg,
    &MEDIASUBTYPE_Matroska,    &MEDIASUBTYPE_RealMedia,
};

constexpr wchar_t kDefaultDirectSound[] = L"Default DirectSound Device";
constexpr wchar_t kDefaultWaveOut[] = L"Default WaveOut Device";

// Writes the keys through which COM finds an in-process server. ThreadingModel "Both" lets an
// object be created directly in the caller's apartment, whether single-threaded or multithreaded.
void SeedClassKey(const CLSID& clsid, const wchar_t* name, const std::wstring& modulePath) {
    const std::wstring key = L"CLSID\\" + GuidToString(clsid);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"", name);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"", modulePath);
    vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Both");
}

FilterPin Pin(DWORD flags, std::vector<FilterPinTypes> types, const wchar_t* name) {
    FilterPin pin;
    pin.name = name;
    pin.flags = flags;
    pin.types = std::move(types);
    return pin;
}

// Default devices and per-sink entries share this pin description, so they differ only in merit,
// name and properties. A format added here is announced for all of them.
FilterRegistration AudioRendererRegistration(DWORD merit) {
    FilterRegistration registration;
    registration.merit = merit;
    registration.pins.push_back(Pin(REG_PINFLAG_B_RENDERER,
                                    {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}},
                                    L"Audio Input pin (rendered)"));
    return registration;
}

void RegisterFilters() {
    FilterRegistry& registry = FilterRegistry::Get();

    FilterRegistration splitter;
    splitter.merit = MERIT_NORMAL;
    std::vector<FilterPinTypes> streams;
    // One input pin lists every container as a subtype of MEDIATYPE_Stream, so the mapper can
    // match the splitter to whatever type the source reports.
    for (const GUID* subtype : kContainerSubtypes) streams.push_back({MEDIATYPE_Stream, *subtype});
    splitter.pins.push_back(Pin(0, streams, L"Input"));
    // The number of output pins depends on the file: B_ZERO allows none and B_MANY allows several.
    // GUID_NULL as subtype stands for any subtype, because the codec is unknown until a file is
    // opened.
    splitter.pins.push_back(Pin(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY,
                                {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL},
                                 {MEDIATYPE_Subtitle, GUID_NULL}},
                                L"Output"));
    registry.Register(CLSID_FfmpegSplitter, L"FFmpeg Splitter", CLSID_LegacyAmFilterCategory, L"", splitter);

    FilterRegistration video;
    video.merit = MERIT_NORMAL;
    std::vector<FilterPinTypes> videoIn;
    // The input list comes from VideoDecoderSubtypes(), so a subtype added there is registered
    // here without a second edit.
    for (const GUID& subtype : VideoDecoderSubtypes()) videoIn.push_back({MEDIATYPE_Video, subtype});
    video.pins.push_back(Pin(0, videoIn, L"In"));
    video.pins.push_back(Pin(REG_PINFLAG_B_OUTPUT,
                             {{MEDIATYPE_Video, MEDIASUBTYPE_YV12}, {MEDIATYPE_Video, MEDIASUBTYPE_I420},
                              {MEDIATYPE_Video, MEDIASUBTYPE_NV12}, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                              {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}},
                             L"Out"));
    registry.Register(CLSID_FfmpegVideoDecoder, L"FFmpeg Video Decoder", CLSID_LegacyAmFilterCategory, L"", video);

    FilterRegistration audio;
    audio.merit = MERIT_NORMAL;
    std::vector<FilterPinTypes> audioIn;
    for (const GUID& subtype : AudioDecoderSubtypes()) audioIn.push_back({MEDIATYPE_Audio, subtype});
    audio.pins.push_back(Pin(0, audioIn, L"In"));
    audio.pins.push_back(Pin(REG_PINFLAG_B_OUTPUT,
                             {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}}, L"Out"));
    registry.Register(CLSID_FfmpegAudioDecoder, L"FFmpeg Audio Decoder", CLSID_LegacyAmFilterCategory, L"", audio);

    FilterRegistration renderer;
    renderer.merit = MERIT_NORMAL;
    // I420 and IYUV name the same planar layout under two FOURCCs, so both are listed to match
    // whichever one upstream offers.
    renderer.pins.push_back(Pin(REG_PINFLAG_B_RENDERER,
                                {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                                 {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Video, MEDIASUBTYPE_YV12},
                                 {MEDIATYPE_Video, MEDIASUBTYPE_I420}, {MEDIATYPE_Video, MEDIASUBTYPE_IYUV},
                                 {MEDIATYPE_Video, MEDIASUBTYPE_NV12}},
                                L"Input"));
    registry.Register(CLSID_VideoRenderer, L"Video Renderer", CLSID_LegacyAmFilterCategory, L"", renderer);

    // MERIT_PREFERRED ranks above MERIT_NORMAL, so automatic graph building tries this renderer
    // ahead of the other audio renderers registered here.
    registry.Register(CLSID_DSoundRender, kDefaultDirectSound, CLSID_AudioRendererCategory, kDefaultDirectSound,
                      AudioRendererRegistration(MERIT_PREFERRED));
    // MERIT_DO_NOT_USE keeps the filter out of automatic graph building; an application can still
    // pick it from the category or create it by CLSID.
    registry.Register(CLSID_AudioRender, kDefaultWaveOut, CLSID_AudioRendererCategory, kDefaultWaveOut,
                      AudioRendererRegistration(MERIT_DO_NOT_USE));
}

// Held for a whole refresh, including the query to the sound server, so two refreshes cannot
// interleave their changes to g_sinkInstances.
std::mutex g_sinkLock;
std::set<std::wstring> g_sinkInstances; // the per-sink entries registered now

} // namespace

// Registers an entry for each sink found now, then removes those that only the previous run had.
// If the list comes back empty, all earlier per-sink entries go, while the two default devices
// stay because they are never put in g_sinkInstances.
void RefreshAudioRendererDevices() {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    vek::media::AudioOutputOptions options;
    options.connectTimeoutMs = 1000;
    std::set<std::wstring> current;
    for (const vek::media::SinkInfo& sink : vek::media::AudioOutput::ListSinks(options)) {
        // A sink without a description is shown by its name: name "out1" with an empty description
        // becomes "DirectSound: out1".
        const std::wstring description =
            vek::text::Utf8ToWide(sink.description.empty() ? sink.name : sink.description);
        const std::wstring name = L"DirectSound: " + description;
        std::map<std::wstring, FilterProperty> properties;
        // DevicePath carries the sink's own name, not the display text, so the device can be
        // identified even when the visible name comes from the description.
        properties[L"DevicePath"] = vek::text::Utf8ToWide(sink.name);
        FilterRegistry::Get().Register(CLSID_DSoundRender, name, CLSID_AudioRendererCategory, name,
                                       AudioRendererRegistration(MERIT_DO_NOT_USE), properties);
        current.insert(name);
    }
    // With {A, B} from the last run and {B, C} now, only A is unregistered here; B and C were
    // registered in the loop above. This must run before g_sinkInstances is overwritten.
    for (const std::wstring& gone : g_sinkInstances)
        if (!current.count(gone)) FilterRegistry::Get().Unregister(CLSID_AudioRendererCategory, gone, CLSID_DSoundRender);
    g_sinkInstances = std::move(current);
}

// call_once makes later or concurrent calls return without registering again, once the first has
// finished. The lambda must not call this function itself, as that would deadlock on the flag.
void RegisterMediaFilters() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStockClasses(); // the categories first
        // The address of a function in this module identifies the binary, so InprocServer32 names
        // the file that really contains these classes.
        const std::wstring modulePath = ModulePathOf(reinterpret_cast<const void*>(&RegisterMediaFilters));
        for (const CFactoryTemplate& factoryTemplate : kMediaTemplates) {
            // A pointer to the table entry is handed over, not a temporary; kMediaTemplates has
            // static storage, so it stays valid after this loop.
            vek::com::RegisterClass(&factoryTemplate);
            SeedClassKey(*factoryTemplate.m_ClsID, factoryTemplate.m_Name, modulePath);
        }
        RegisterFilters();
        FilterRegistry::Get().SetCategoryRefresher(CLSID_AudioRendererCategory, [] { RefreshAudioRendererDevices(); });
    });
}

namespace {
// Objects in one source file are initialised in order of definition, so this one stays last: the
// mutex and sink set above exist before its constructor runs.
const struct MediaFilterRegistrar {
    MediaFilterRegistrar() { RegisterMediaFilters(); }
} g_mediaFilterRegistrar;
} // namespace

} // namespace vek::dshow
