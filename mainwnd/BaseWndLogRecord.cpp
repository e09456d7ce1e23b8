// The playback-information record the open path adds to the run's log after
// every open that reached the graph: the title, the graph's filters and the
// video and audio formats.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/LogFile.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "filters/yvf/IYvf.h"
#include "platform/text/TextConv.h"

#include <cstring>

namespace {

// Room a title may take in its line ("TITLE : " and the line end included).
constexpr size_t kLogRecordTitleMax = kMaxLogLineLength - 8;

// Stops at the first zero byte or after size bytes, so a fixed array filled to its end without a
// terminator is not read past.
std::wstring LogRecordNarrowText(const char* text, size_t size) {
    return vek::text::Utf8ToWide(std::string(text, strnlen(text, size)));
}

} // namespace

// Returns 0 and writes nothing when no log file is open, otherwise 1. A null graph still gets a
// full record: the filter list is empty and the format sections take their fallback lines.
int CBaseWnd::WriteOpenLogRecord(const std::wstring& title, CGraphMain* graph) {
    {
        // The lock covers only the look at the handle; the inner scope releases it before the
        // first line is written.
        std::lock_guard lock(g_log.lock);
        if (!g_log.hFile) return 0;
    }
    WriteLogLine(g_log, L"");
    WriteLogLine(g_log, L"*****************************");
    // An over-long title is cut to what one line holds.
    WriteLogLine(g_log, L"TITLE : %s", title.substr(0, kLogRecordTitleMax));
    WriteLogLine(g_log, L"");
    WriteLogLine(g_log, L"Filter List : ");
    if (graph) {
        int index = 1;
        for (const CGraphMain::SFilterInfo& info : graph->GetFilterInfo())
            WriteLogLine(g_log, L"%d. %s", index++, info.name.substr(0, kLogRecordTitleMax));
    }
    WriteLogLine(g_log, L"");
    WriteLogLine(g_log, L"Vidio Info : ");
    SVideoStreamInfo info{};
    vek::ComPtr<IBaseFilter> videoFilter = graph ? graph->GetVideoFilter() : nullptr;
    // The order of the tests matters: the filter is checked for null before IsFilterUnconnected
    // gets its pointer, and info is read only after GetVideoInfo succeeded.
    if (graph && graph->GetPlaybackState() >= 2 && videoFilter && !IsFilterUnconnected(videoFilter.Get()) &&
        SUCCEEDED(graph->GetVideoInfo(&info))) {
        WriteLogLine(g_log, L"1. Input Info  : %s (%d x %d)", LogRecordNarrowText(info.inputSubtype, sizeof info.inputSubtype),
                     info.inputWidth, info.inputHeight);
        WriteLogLine(g_log, L"2. Output Info : %s (%d x %d)",
                     LogRecordNarrowText(info.outputSubtype, sizeof info.outputSubtype), info.outputWidth,
                     info.outputHeight);
    } else {
        // Without video details two lines are always written, the first for the video filter
        // setting and the second for the audio one. Each is "-" unless that filter is switched
        // off. The audio setting is logged only in this branch, whatever the audio section finds.
        WriteLogLine(g_log, g_setting.bNotUseYVF ? L"Not Use Quindle Video Filter" : L"-");
        WriteLogLine(g_log, g_setting.bNotUseYAF ? L"Not Use Quindle Audio Filter" : L"-");
    }
    WriteLogLine(g_log, L"");
    WriteLogLine(g_log, L"Audio Info : ");
    WAVEFORMATEX format{};
    if (graph && graph->GetAudioWaveFormat(&format)) {
        WriteLogLine(g_log, L"1. FormatTag      : %d", static_cast<int>(format.wFormatTag));
        WriteLogLine(g_log, L"2. Channels       : %d", static_cast<int>(format.nChannels));
        // The sample rate has no line of its own, but for PCM it follows from this value divided
        // by BlockAlign: 192000 / 4 is 48000 Hz for 16-bit stereo.
        WriteLogLine(g_log, L"3. AvgBytesPerSec : %d", static_cast<int>(format.nAvgBytesPerSec));
        WriteLogLine(g_log, L"4. BlockAlign     : %d", static_cast<int>(format.nBlockAlign));
        WriteLogLine(g_log, L"5. BitsPerSample  : %d", static_cast<int>(format.wBitsPerSample));
        WriteLogLine(g_log, L"6. cbSize         : %d", static_cast<int>(format.cbSize));
    } else {
        WriteLogLine(g_log, L"-");
    }
    WriteLogLine(g_log, L"");
    return 1;
}
