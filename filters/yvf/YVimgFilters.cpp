/*
 * Carries a decoded YV12 picture through a chain of image stages and hands back pointers to the
 * result. Configure builds the stages into stageMap, which owns them, and has to run before frames
 * flow; activeList holds raw pointers to the ones that should run, sorted by id. ProcessFrame
 * walks that list, moving the picture through the buffers of inputPair and, from the resize or
 * rotate step on, outputPair. Overlay items are prepared by the worker or, without one, at the
 * start of each frame. The recursive lock cs guards this state, so locked methods can call one
 * another.
 */
#include "filters/yvf/YVimgFilters.h"

#include "filters/yvf/ColorConverter.h"
#include "filters/yvf/Copy.h"
#include "filters/yvf/FilterStages.h"
#include "filters/yvf/Flip.h"
#include "filters/yvf/NoiseOffset.h"
#include "filters/yvf/PlaneOps.h"
#include "filters/yvf/ProcAmp.h"
#include "filters/yvf/Resizer.h"
#include "filters/yvf/YVimgFilterDIB.h"
#include "filters/yvf/YVimgFilterPostproc.h"
#include "filters/yvf/YvfSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace yvf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// These stages draw on the current picture instead of filling a second buffer. ProcessFrame relies
// on this to decide when the decoder's planes must be copied first.
bool InPlaceStage(int id) {
    return id == 2 || id == 10 || id == 11 || id == 14 || id == 15 || id == 16;
}

// Methods 0 to 2 pass through unchanged and 10 selects ResizeLanczosAA; any other value, negative
// ones included, falls back to ResizeLanczos.
int ResizeMethodFor(int methodLuma) {
    switch (methodLuma) {
    case 0:
    case 1:
    case 2:
        return methodLuma;
    case 10:
        return ResizeLanczosAA;
    default:
        return ResizeLanczos;
    }
}

// Copies the area both pictures share, so a smaller destination is not overrun. Chroma sizes round
// down: a width of 321 copies 160 chroma samples per row.
void CopyPicture(const Picture& src, Picture& dst) {
    int w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
    CopyPlane(src.planes[0], src.steps[0], dst.planes[0], dst.steps[0], w, h);
    CopyPlane(src.planes[1], src.steps[1], dst.planes[1], dst.steps[1], w / 2, h / 2);
    CopyPlane(src.planes[2], src.steps[2], dst.planes[2], dst.steps[2], w / 2, h / 2);
}

} // namespace

YVimgFilters::YVimgFilters() = default;

YVimgFilters::~YVimgFilters() {
    // The worker calls back into this object, so it is told to stop before the containers it uses
    // are emptied.
    StopWorker();
    Guard guard(cs);
    ReleaseBuffers();
    activeList.clear();
    placeholders.clear();
    textLayers.clear();
    worker.reset();
    stageMap.clear();
}

// Gives null for an unknown id, for an empty slot and for a DummyFilter standing in for a failed
// stage, which is why the setters test the result. Call it with cs held.
template <class T> T* YVimgFilters::StageAs(int id) {
    auto it = stageMap.find(id);
    return it == stageMap.end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

// The new stage is complete before the map entry is replaced, so constructor arguments may still
// refer to the old one. The replacement destroys the old stage, and an activeList entry for it
// dangles until the list is rebuilt or RebindActiveStages runs.
template <class T, class... Args> void YVimgFilters::PutStage(int id, Args&&... args) {
    std::unique_ptr<VideoProcessor> stage;
    try {
        stage = std::make_unique<T>(std::forward<Args>(args)...);
    } catch (int) {
        stage = std::make_unique<DummyFilter>(id); // a stage that cannot be set up passes frames on
    } catch (const std::bad_alloc&) {
        stage = std::make_unique<DummyFilter>(id);
    }
    stageMap[id] = std::move(stage);
}

void YVimgFilters::ReleaseBuffers() {
    inputPair.Free();
    outputPair.Free();
}

void YVimgFilters::StopWorker() {
    if (worker) worker->Stop();
}

// A worker whose loop has ended does not count, because Process sets noWorker on its way out.
bool YVimgFilters::HasWorker() {
    return worker && worker->HasThread() && !noWorker;
}

std::vector<int> YVimgFilters::ActiveIds() {
    Guard guard(cs);
    std::vector<int> ids;
    for (auto& [id, stage] : activeList)
        ids.push_back(id);
    return ids;
}

bool YVimgFilters::HasActiveStages(int64_t frameTime) {
    Guard guard(cs);
    for (auto& [id, stage] : activeList) {
        // The capture stage reads every frame without changing it.
        if (id == StageCapture) return true;
        if (stage->IsActive() && stage->WouldWrite(frameTime)) return true;
    }
    return false;
}

// The pointer outlives the lock but not the stage: a rebuild in Configure or a call to SetFlip can
// destroy what it points to.
VideoProcessor* YVimgFilters::Stage(int id) {
    Guard guard(cs);
    auto it = stageMap.find(id);
    return it == stageMap.end() ? nullptr : it->second.get();
}

bool YVimgFilters::Configure(YvfSettings* s, SIZE in, SIZE out, float pixelAspect) {
    {
        Guard guard(cs);
        settings = s;
        bool rotateSrc = s->RotateSrc != 0;
        // Only sizes and source rotation are compared. Other changed settings, ChainSingleThread
        // among them, are not picked up by a call that returns here.
        if (configured && in.cx == inputSize.cx && in.cy == inputSize.cy && out.cx == outputSize.cx &&
            out.cy == outputSize.cy && rotateSrc == rotate)
            return false;
        ReleaseBuffers();
        inputSize = in;
        outputSize = out;
        rotate = rotateSrc;
        inputPair.Init(in.cx, in.cy);
        outputPair.Init(out.cx, out.cy);

        PutStage<Copy>(StageCrop, in.cx, in.cy, false);
        PutStage<ProcAmp>(StageProcAmp, in.cx, in.cy, false);
        PutStage<Deinterlacer>(StageDeinterlace, in.cx, in.cy, false);
        PutStage<Blur>(StageSoften, in.cx, in.cy, false);
        PutStage<Sharpen>(StageSharpen, in.cx, in.cy, false);
        // The old overlay stage, if there is one, is passed to the new one's constructor; it is
        // still alive then because PutStage swaps the map entry afterwards.
        PutStage<ImageOverlay>(StageOverlay, out.cx, out.cy, StageOverlay,
                               StageAs<ImageOverlay>(StageOverlay), false);
        PutStage<ImageOverlay>(StageSubtitles, out.cx, out.cy, StageSubtitles, nullptr, false);
        PutStage<ImageOverlay>(StageMessage, out.cx, out.cy, StageMessage, nullptr, false);
        PutStage<ImageOverlay>(StageWatermark, out.cx, out.cy, StageWatermark, nullptr, false);
        if (s->MirrorSrc || s->FlipSrc)
            PutStage<Flip>(StageSourceFlip, in.cx, in.cy, s->MirrorSrc != 0, s->FlipSrc != 0, StageSourceFlip,
                           false);
        if (s->MirrorDst || s->FlipDst)
            PutStage<Flip>(StageOutputFlip, out.cx, out.cy, s->MirrorDst != 0, s->FlipDst != 0,
                           StageOutputFlip, false);
        // Built with width and height exchanged, since it receives the picture before the turn:
        // for a 640 x 480 output it takes 480 x 640.
        PutStage<Rotate>(StageRotate, out.cy, out.cx, 90, false);
        PutStage<YVimgFilterPostproc>(StageDeblock, in.cx, in.cy, false);
        PutStage<YVimgFilterNoise>(StageNoise, in.cx, in.cy, false, 0u);
        PutStage<YVimgFilterOffset>(StageOffset, out.cx, out.cy, false);
        PutStage<YVimgFilterDIB>(StageCapture, s, out.cx, out.cy);
        // The resizer's target is turned when exactly one of the two rotation flags is set. With
        // RotateSrc alone and a 640 x 480 output it produces 480 x 640, which the rotate stage
        // then turns to 640 x 480.
        SIZE target = (s->RotateDst != 0) != rotateSrc ? SIZE{out.cy, out.cx} : out;
        PutStage<Resizer>(StageResize, ResizeMethodFor(s->MethodLuma), in.cx, in.cy, target.cx, target.cy,
                          true);

        overlayLayer.Init(out.cx, out.cy, pixelAspect);
        subtitleLayer.Init(out.cx, out.cy, pixelAspect);
        messageLayer.Init(out.cx, out.cy, pixelAspect);
        watermarkLayer.Init(out.cx, out.cy, pixelAspect);

        // The stages were just constructed anew, so the stored values have to be pushed into them
        // again.
        UpdateCrop(s);
        SetProcAmpValue(0, s->Bright);
        SetProcAmpValue(1, s->Contrast);
        SetProcAmpValue(2, s->Saturation);
        SetProcAmpValue(3, s->Hue);
        SetPostProcQuant(s->PostProcQuant);
        if (s->NoiseActive) {
            SetNoiseStrength(0, s->NoiseValueY);
            SetNoiseStrength(1, s->NoiseValueUV);
        }
        SetPlaneOffset(0, s->OffsetY_X, s->OffsetY_Y);
        // Chroma planes have half the luma resolution, so the offsets are halved, rounding toward
        // zero: 7 becomes 3 and -7 becomes -3.
        SetPlaneOffset(1, s->OffsetU_X / 2, s->OffsetU_Y / 2);
        SetPlaneOffset(2, s->OffsetV_X / 2, s->OffsetV_Y / 2);

        // The list may still point at stages destroyed above. ApplySettings clears it and fills it
        // from the new map before cs is released, so no frame sees the stale pointers.
        ApplySettings(s);
        RebindActiveStages();
        configured = true;
    }
    StopWorker();
    if (s->ChainSingleThread) {
        noWorker = true;
        worker.reset();
    } else {
        noWorker = false;
        // The member is assigned before Start because Process fetches its own thread object from
        // it and would leave at once on null.
        worker = std::make_unique<ThreadModule>(this, workerName);
        worker->Start();
        worker->SetLowestPriority();
    }
    BuildTextLayerMap();
    return true;
}

void YVimgFilters::BuildTextLayerMap() {
    Guard guard(cs);
    // The entries point at member layers whose addresses do not change, so one build lasts for the
    // object's lifetime. The worker may already be running; under cs it finds the map either empty
    // or complete.
    if (!textLayers.empty()) return;
    textLayers[StageSubtitles] = {&subtitleLayer, TextLayerSubtitles};
    textLayers[StageWatermark] = {&watermarkLayer, TextLayerWatermark};
    textLayers[StageMessage] = {&messageLayer, TextLayerMessage};
}

void YVimgFilters::ApplySettings(YvfSettings* s) {
    Guard guard(cs);
    // This also drops the overlay and watermark stages, which are not enabled below;
    // PrepareOverlayImages brings them back when they have something to show.
    activeList.clear();
    bool resize = s->RotateSrc || inputSize.cx != outputSize.cx || inputSize.cy != outputSize.cy;
    EnableStage(StageSubtitles, true);
    EnableStage(StageMessage, true);
    // Resize and rotate are switched together, as either one moves ProcessFrame on to outputPair.
    // With equal sizes and no source rotation both stay out and the whole chain works in
    // inputPair.
    EnableStage(StageResize, resize);
    EnableStage(StageRotate, resize);
    EnableStage(StageSourceFlip, s->MirrorSrc || s->FlipSrc);
    EnableStage(StageOutputFlip, s->MirrorDst || s->FlipDst);
    int w = inputSize.cx, h = inputSize.cy;
    // The upper limits are exclusive: with the default 320 x 240, a 288 x 200 picture is deblocked
    // and a 320 x 240 one is not.
    EnableStage(StageDeblock, w < s->PostProcSizeCx && h < s->PostProcSizeCy && w % 32 == 0 && w >= 32 &&
                                  h % 8 == 0 && h >= 16);
    EnableStage(StageCrop, s->cropNeeded != 0);
    int mode = s->DeinterlaceActive;
    // Mode 1 deinterlaces every picture, mode 2 only when the source is marked as interlaced, and
    // other values switch the stage off.
    EnableStage(StageDeinterlace, mode == 1 || (mode == 2 && s->SourceInterlaced));
    EnableStage(StageProcAmp, s->Bright != 50 || s->Contrast != 50 || s->Saturation != 50 || s->Hue != 50);
    EnableStage(StageSoften, s->SoftenActive != 0);
    EnableStage(StageSharpen, s->SharpenActive != 0);
    EnableStage(StageNoise, s->NoiseActive != 0);
    EnableStage(StageOffset, s->OffetActive != 0);
    EnableStage(StageCapture, s->captureMode > 0);
}

// Inserting at the lower bound keeps the ids ascending, which is the order ProcessFrame runs them
// in: 9 lands between 8 and 10.
void YVimgFilters::InsertActive(int id, VideoProcessor* stage) {
    auto at =
        std::lower_bound(activeList.begin(), activeList.end(), id,
                         [](const std::pair<int, VideoProcessor*>& e, int key) { return e.first < key; });
    activeList.insert(at, {id, stage});
}

// Changes the list, not the stage: switching off leaves the object in stageMap, ready to be
// enabled again. Enabling an active stage again has no effect, so an id is not listed twice.
void YVimgFilters::EnableStage(int id, bool on) {
    Guard guard(cs);
    auto found = std::find_if(activeList.begin(), activeList.end(), [id](auto& e) { return e.first == id; });
    bool active = found != activeList.end();
    if (on && !active) {
        auto it = stageMap.find(id);
        if (it != stageMap.end()) {
            // An empty slot, as SetFlip leaves behind, means there is nothing to run, so the id
            // stays out of the list.
            if (it->second) InsertActive(id, it->second.get());
        } else {
            stageMap[id] = std::make_unique<DummyFilter>(id);
            // The list entry points at this second dummy, which the placeholders vector keeps
            // alive even if the map entry is replaced later.
            placeholders.push_back(std::make_unique<DummyFilter>(id));
            InsertActive(id, placeholders.back().get());
        }
    } else if (!on && active) {
        activeList.erase(found);
    }
    if (id == StageDeinterlace) deinterlaceEnabled = on;
}

// Points each entry at the stage now in the map and drops ids whose slot is missing or empty, so
// that no entry refers to a replaced stage.
void YVimgFilters::RebindActiveStages() {
    for (auto it = activeList.begin(); it != activeList.end();) {
        auto m = stageMap.find(it->first);
        if (m == stageMap.end() || !m->second) {
            it = activeList.erase(it);
            continue;
        }
        it->second = m->second.get();
        ++it;
    }
}

void YVimgFilters::UpdateDeinterlace(YvfSettings* s) {
    int mode = s->DeinterlaceActive;
    // With deinterlacing already off and not wanted, this returns without taking the lock.
    if (!deinterlaceEnabled && !mode) return;
    EnableStage(StageDeinterlace, mode == 1 || (mode == 2 && s->SourceInterlaced));
}

// In-place stages get the current picture as their target and others the pair's next buffer. A
// resize ahead of a rotation gets an empty picture; ProcessFrame then stores whatever the stage
// leaves in it as outputPair.current.
Picture YVimgFilters::SelectStageTarget(int id, PictureBufferPair& pair) {
    if (InPlaceStage(id)) return pair.current;
    if ((id == StageResize && rotate) || id > 16) return Picture{};
    return pair.Next();
}

void YVimgFilters::ProcessFrame(YvfSettings* s, uint8_t* const planes[3], const int steps[3],
                                uint8_t* outPlanes[3], int outSteps[3]) {
    Picture source;
    for (int p = 0; p < 3; ++p)
        source.planes[p] = planes[p], source.steps[p] = steps[p];
    source.format = PF_YV12;
    int64_t frameTime = s->frameTime;
    // Held for the whole frame, so stages cannot be replaced and setters wait until the picture is
    // finished.
    Guard guard(cs);
    source.width = inputSize.cx;
    source.height = inputSize.cy;
    inputPair.current = source;
    outputPair.current = Picture{};
    PictureBufferPair* working = &inputPair;
    // This has to come before the loop, because EnableStage inserts into and erases from
    // activeList and would invalidate the iteration.
    if (noWorker) PrepareOverlayImages();
    for (auto& [id, stage] : activeList) {
        if (!stage->IsActive()) continue;
        if (id == StageRotate) {
            // Without a resizer run (it could not be set up) the picture so far
            // carries on.
            if (outputPair.current.IsEmpty()) outputPair.current = working->current;
            working = &outputPair;
            if (!rotate) continue;
        }
        // The test below compares even sizes, so a 321 x 241 picture matches a stage of 320 x 240;
        // the sign of the height is ignored.
        Picture in = working->current;
        // A stage built for another size than the picture it would get (after a
        // stage that could not be set up) lets the picture pass.
        if (id != StageResize && id != StageRotate &&
            (stage->picture.width != (in.width & ~1) || stage->picture.height != (std::abs(in.height) & ~1)))
            continue;
        PictureBufferPair* target = working;
        if (id == StageResize && !rotate) {
            target = &outputPair;
            working = &outputPair;
        }
        if (InPlaceStage(id) && in.planes[0] == source.planes[0] && stage->WouldWrite(frameTime)) {
            // The decoder's planes are read-only: work on a copy of them.
            Picture& copy = target->Next();
            CopyPicture(in, copy);
            in = copy;
        }
        // Next has already made the buffer it hands out the pair's current picture. A stage that
        // reports no change has left that buffer unfilled, so current is set back to the stage's
        // input further down.
        Picture out = SelectStageTarget(id, *target);
        bool changed = stage->Process(in, out, frameTime);
        if (changed) {
            if (id == StageResize && rotate) outputPair.current = out;
        } else if (id == StageResize && rotate) {
            outputPair.current = in;
        } else {
            target->current = in;
        }
    }
    // The returned pointers may lead into the pair's own buffers, which later frames reuse and a
    // rebuild in Configure releases.
    for (int p = 0; p < 3; ++p)
        outPlanes[p] = working->current.planes[p], outSteps[p] = working->current.steps[p];
}

void YVimgFilters::SetSubtitleImage(const BITMAPINFOHEADER* header, const void* pixels) {
    Guard guard(cs);
    if (!header || !pixels) {
        if (auto* stage = StageAs<ImageOverlay>(StageSubtitles)) stage->RemoveAll();
        subtitleLayer.DropPendingBitmap();
        return;
    }
    // The copy is sized from width, height and bit count, never from biSizeImage.
    BITMAPINFOHEADER h = *header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biClrUsed = 0;
    h.biCompression = BI_RGB;
    DibLayout layout;
    // A picture that is refused clears the waiting one but leaves the items already drawn on the
    // stage.
    if (!GetDibLayout(&h, layout) || (h.biBitCount != 24 && h.biBitCount != 32)) {
        subtitleLayer.DropPendingBitmap();
        return;
    }
    h.biSizeImage = static_cast<DWORD>(layout.imageBytes);
    subtitleLayer.SetPendingBitmap(h, pixels, layout.imageBytes);
}

void YVimgFilters::SetSubtitleText(const wchar_t* text) {
    Guard guard(cs);
    if (!text || !*text) {
        if (auto* stage = StageAs<ImageOverlay>(StageSubtitles)) stage->RemoveAll();
        subtitleLayer.Forget();
        return;
    }
    // A picture still waiting is dropped so that the new text takes its place.
    subtitleLayer.DropPendingBitmap();
    subtitleLayer.SetPendingText(text);
}

void YVimgFilters::SetMessageImage(const wchar_t* text) {
    Guard guard(cs);
    // Null takes the drawn message off at once; an empty string just queues an empty text for the
    // next drawing pass.
    if (!text)
        if (auto* stage = StageAs<ImageOverlay>(StageMessage)) stage->RemoveAll();
    messageLayer.SetPendingText(text ? text : L"");
}

void YVimgFilters::SetWaterMarkImage(const wchar_t* text) {
    Guard guard(cs);
    if (!text)
        if (auto* stage = StageAs<ImageOverlay>(StageWatermark)) stage->RemoveAll();
    watermarkLayer.SetPendingText(text ? text : L"");
}

bool YVimgFilters::RemoveOverlay(int id) {
    Guard guard(cs);
    auto* stage = StageAs<ImageOverlay>(StageOverlay);
    if (!stage) return false;
    if (id == -1)
        stage->RemoveAll();
    else
        stage->RemoveItem(id);
    return true;
}

bool YVimgFilters::RemoveOverlayText(int id) {
    Guard guard(cs);
    auto* stage = StageAs<ImageOverlay>(StageOverlay);
    if (!stage) return false;
    // A text item can be drawn under two keys, 0 and 1, and both have to go.
    stage->RemoveItem(YVimgFilterOverlay::TextKey(id, 0));
    stage->RemoveItem(YVimgFilterOverlay::TextKey(id, 1));
    return true;
}

bool YVimgFilters::GetOverlayItemRect(int64_t key, RECT& rect) {
    Guard guard(cs);
    auto* stage = StageAs<ImageOverlay>(StageOverlay);
    return stage && stage->GetItemRect(key, rect);
}

bool YVimgFilters::GetGroupRect(int groupId, RECT& rect) {
    Guard guard(cs);
    return settings && overlayLayer.GetGroupRect(*settings, groupId, rect);
}

bool YVimgFilters::SetFlip(int id, bool mirror, bool flip, SIZE size) {
    Guard guard(cs);
    // Taken off the active list first, so that no entry points at the stage destroyed on the next
    // line.
    EnableStage(id, false);
    stageMap[id].reset();
    if (!mirror && !flip) return true;
    PutStage<Flip>(id, size.cx, size.cy, mirror, flip, id, false);
    EnableStage(id, true);
    return true;
}

bool YVimgFilters::SetSourceFlip(bool mirror, bool flip) {
    return SetFlip(StageSourceFlip, mirror, flip, inputSize);
}
bool YVimgFilters::SetOutputFlip(bool mirror, bool flip) {
    return SetFlip(StageOutputFlip, mirror, flip, outputSize);
}

bool YVimgFilters::UpdateCrop(YvfSettings* s) {
    Guard guard(cs);
    auto* copy = StageAs<Copy>(StageCrop);
    if (!copy) return false;
    // The host hands the bar colour over as it stores it, an RGB colour; the
    // stage fills the planes with Y, U and V.
    copy->SetGeometry(s->cropGeometry[0], s->cropGeometry[1], s->cropGeometry[2], s->cropGeometry[3],
                      s->cropGeometry[4], s->cropGeometry[5], bt601::YuvWordFromColorref(s->CropSpcColor));
    return true;
}

bool YVimgFilters::SetProcAmpValue(int index, int value) {
    Guard guard(cs);
    // Neutrality is judged from the four stored settings, not from the value passed, so the caller
    // has to store the new value first. Before settings are known, the value itself decides.
    bool neutral = settings ? (settings->Bright == 50 && settings->Contrast == 50 &&
                               settings->Saturation == 50 && settings->Hue == 50)
                            : value == 50;
    EnableStage(StageProcAmp, !neutral);
    auto* amp = StageAs<ProcAmp>(StageProcAmp);
    // Maps the host's 0 to 100 onto -100 to 100: 50 gives 0 and 75 gives 50.
    return amp && amp->SetValue(index, 2 * value - 100);
}

bool YVimgFilters::SetPostProcQuant(int quant) {
    Guard guard(cs);
    auto* stage = StageAs<YVimgFilterPostproc>(StageDeblock);
    if (!stage) return false;
    stage->SetQuant(quant);
    return true;
}

bool YVimgFilters::SetNoiseStrength(int which, int strength) {
    Guard guard(cs);
    auto* stage = StageAs<YVimgFilterNoise>(StageNoise);
    return stage && stage->SetStrength(which, strength);
}

// Offsets count samples of the given plane, so callers halve chroma offsets themselves, as
// Configure does.
bool YVimgFilters::SetPlaneOffset(int plane, int dx, int dy) {
    Guard guard(cs);
    auto* stage = StageAs<YVimgFilterOffset>(StageOffset);
    if (!stage || plane < 0 || plane > 2) return false;
    stage->SetOffset(plane, dx, dy);
    return true;
}

// Draws each layer's pending content into its stage, prunes the items for the current frame time
// and keeps the stage active only while Prune reports something due. The combined result sets the
// worker's pace.
bool YVimgFilters::PrepareOverlayImages() {
    Guard guard(cs);
    if (!settings || !configured) return false;
    int64_t now = settings->frameTime;
    bool due = false;
    for (auto& [id, entry] : textLayers) {
        auto* stage = StageAs<ImageOverlay>(id);
        if (!stage) continue;
        TextLayerRecord record = BuildTextLayerRecord(*settings, entry.second);
        entry.first->Draw(record, stage);
        bool d = stage->Prune(now);
        EnableStage(id, d);
        due = due || d;
    }
    if (auto* stage = StageAs<ImageOverlay>(StageOverlay)) {
        overlayLayer.DrawItems(*settings, stage);
        bool d = stage->Prune(now);
        EnableStage(StageOverlay, d);
        due = due || d;
    }
    return due;
}

void YVimgFilters::PrepareSubtitleNow() {
    Guard guard(cs);
    // Only a waiting picture is handled here; a waiting text is left to the next regular pass.
    if (!subtitleLayer.PendingBitmap().empty()) PrepareOverlayImages();
}

void YVimgFilters::RelaySubtitleNow() {
    Guard guard(cs);
    subtitleLayer.RestoreLastBitmap();
    if (!subtitleLayer.PendingBitmap().empty()) PrepareOverlayImages();
}

void YVimgFilters::Process() {
    ThreadModule* self = worker.get();
    std::chrono::milliseconds wait(300);
    while (self && !self->StopRequested()) {
        // A true result ends the loop. When the lock is busy, the next round waits for the same
        // time as before.
        if (self->WaitFor(wait)) break;
        if (!TryLock()) continue; // never delay a frame: try again later
        bool due = PrepareOverlayImages();
        Unlock();
        // While items are due the next pass follows after 20 ms, otherwise after 300 ms.
        wait = std::chrono::milliseconds(due ? 20 : 300);
    }
    // From here on ProcessFrame prepares the overlays itself.
    noWorker = true;
}

} // namespace yvf
