#pragma once
// The image filter chain: up to seventeen stages, run in ascending stage id order
// on every decoded YV12 picture, and a worker that prepares the overlay layers.

#include "filters/yvf/ImageOverlay.h"
#include "filters/yvf/LockBase.h"
#include "filters/yvf/VideoProcessor.h"
#include "filters/yvf/YVimgFilterLayers.h"

#include "platform/core/WinTypes.h"

#include <map>
#include <memory>
#include <vector>

struct BITMAPINFOHEADER;

namespace yvf {

struct YvfSettings;

enum StageId : int {
    StageCrop = 0,
    StageDeinterlace = 1,
    StageDeblock = 2,
    StageProcAmp = 3,
    StageSoften = 4,
    StageSharpen = 5,
    StageNoise = 6,
    StageSourceFlip = 7,
    StageResize = 8,
    StageRotate = 9,
    StageOverlay = 10,
    StageSubtitles = 11,
    StageOffset = 12,
    StageOutputFlip = 13,
    StageWatermark = 14,
    StageCapture = 15,
    StageMessage = 16,
};

class YVimgFilters : public IProcessAble, public CriticalSectionBase {
public:
    YVimgFilters();
    ~YVimgFilters() override;
    YVimgFilters(const YVimgFilters&) = delete;
    YVimgFilters& operator=(const YVimgFilters&) = delete;

    // Rebuilds every stage when the sizes or the source rotation changed; false
    // when nothing changed.
    bool Configure(YvfSettings* settings, SIZE inputSize, SIZE outputSize, float pixelAspect);
    void ApplySettings(YvfSettings* settings);
    void EnableStage(int id, bool on);
    void UpdateDeinterlace(YvfSettings* settings);
    // planes: the decoded picture at the input size, in the order Y, U, V. On return
    // outPlanes and outSteps describe the finished picture (the input itself when
    // no stage changed it). The decoder's planes are never written.
    void ProcessFrame(YvfSettings* settings, uint8_t* const planes[3], const int steps[3],
                      uint8_t* outPlanes[3], int outSteps[3]);

    void SetSubtitleImage(const BITMAPINFOHEADER* header, const void* pixels);
    // A subtitle line drawn by the layer's own text drawing; null or empty
    // clears the layer and forgets what it showed, so a redraw brings nothing back.
    void SetSubtitleText(const wchar_t* text);
    void SetMessageImage(const wchar_t* text);
    void SetWaterMarkImage(const wchar_t* text);

    bool RemoveOverlay(int id);
    // Removes the drawn sets of a text item (the managers only forget the record).
    bool RemoveOverlayText(int id);
    bool GetOverlayItemRect(int64_t key, RECT& rect); // an image id or a text item key
    bool GetGroupRect(int groupId, RECT& rect);

    bool SetSourceFlip(bool mirror, bool flip);
    bool SetOutputFlip(bool mirror, bool flip);
    bool UpdateCrop(YvfSettings* settings);
    bool SetProcAmpValue(int index, int value);
    bool SetPostProcQuant(int quant);
    // The noise strengths and plane offsets, set on the stages in the map.
    bool SetNoiseStrength(int which, int strength);
    bool SetPlaneOffset(int plane, int dx, int dy);

    bool PrepareOverlayImages();
    // A subtitle picture set just now is made into overlay items at once, on
    // the caller's thread, so that the frame it was rendered for carries it
    // (the worker would make it some frames later).
    void PrepareSubtitleNow();
    // Lays the last subtitle picture again, for the frame time now set.
    void RelaySubtitleNow();
    void Process() override; // WorkerLoop

    // Inspection.
    std::vector<int> ActiveIds();
    // Whether any stage would change or read a frame of this time (the filter
    // decodes straight into the delivery buffer when none would).
    bool HasActiveStages(int64_t frameTime);
    VideoProcessor* Stage(int id);
    bool HasWorker();
    bool DeinterlaceEnabled() const { return deinterlaceEnabled; }
    static constexpr const wchar_t* workerName = L"YVimgFilters thraed";

private:
    template <class T> T* StageAs(int id);
    void ReleaseBuffers();
    void RebindActiveStages();
    void InsertActive(int id, VideoProcessor* stage);
    Picture SelectStageTarget(int id, PictureBufferPair& pair);
    bool SetFlip(int id, bool mirror, bool flip, SIZE size);
    void BuildTextLayerMap();
    void StopWorker();
    // Builds a stage, or a pass-through placeholder when its set-up fails.
    template <class T, class... Args> void PutStage(int id, Args&&... args);

    SIZE inputSize{0, 0}, outputSize{0, 0};
    bool rotate = false;
    bool configured = false;
    PictureBufferPair inputPair, outputPair;
    YVimgFilterOverlay overlayLayer;
    YVimgFilterSubtitles subtitleLayer, messageLayer, watermarkLayer;
    std::map<int, std::unique_ptr<VideoProcessor>> stageMap;
    std::vector<std::unique_ptr<DummyFilter>> placeholders;
    YvfSettings* settings = nullptr;
    std::vector<std::pair<int, VideoProcessor*>> activeList; // ascending ids
    std::atomic<bool> deinterlaceEnabled{false};
    std::map<int, std::pair<YVimgFilterSubtitles*, int>> textLayers;
    std::unique_ptr<ThreadModule> worker;
    std::atomic<bool> noWorker{true};
};

} // namespace yvf
