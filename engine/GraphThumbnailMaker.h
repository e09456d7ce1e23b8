#pragma once
// The seek-bar thumbnail graph: a second, private graph over the file that the
// file graph plays, with its own copy of the source and of the video decoder
// filter and a Null Renderer. It stays paused; a grab seeks it and takes one
// decoded frame from the decoder copy. The file graph (CGraphStandard) derives
// from it, starts it after an open and stops it on close; the main window asks
// it for pictures.
//
// Threads: Start, Stop and RefreshVideoFilter run on the thread that opens and
// closes the file graph, GrabFrame on the UI thread; the owner never runs them
// at the same time. The only data shared with the graph's streaming threads is
// the frame buffer, whose first word the decoder publishes last.

#include "platform/com/ComPtr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDibImage;
class CGlobalSetting;
struct IFilterGraph;
struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IYvf;

class GraphThumbnailMaker {
public:
    // The settings give the picture orientation and key-frame seeking; not owned.
    explicit GraphThumbnailMaker(CGlobalSetting* settings);
    virtual ~GraphThumbnailMaker();
    GraphThumbnailMaker(const GraphThumbnailMaker&) = delete;
    GraphThumbnailMaker& operator=(const GraphThumbnailMaker&) = delete;

    // Builds the thumbnail graph over the filters of the playing graph; nothing
    // without a graph. On success the graph is paused and ready for grabs.
    void Start(IFilterGraph* playingGraph);
    // Releases seeking, control, video filter and graph, in this order.
    void Stop();
    // Applies the picture orientation to the decoder copy again and rebuilds
    // its output connection.
    void RefreshVideoFilter();
    // Seeks to `time` (100-ns units), captures one frame and makes a picture
    // 200 pixels wide with a 2-pixel frame. False (and no picture) when the
    // graph is not ready or no frame arrives in time.
    bool GrabFrame(LONGLONG time, std::unique_ptr<CDibImage>& picture);

    // Whether a grab can succeed now (a graph, a control and a decoder copy).
    bool IsThumbnailReady() const;

protected:
    CGlobalSetting* m_pThumbSetting;

private:
    friend class GraphThumbnailMakerTestAccess;

    bool RebuildVideoOutput();
    void ApplyOrientation();
    void RenewFrameBuffer();
    bool EnsureFrameBufferFits();

    vek::ComPtr<IGraphBuilder> m_thumbGraph;
    vek::ComPtr<IMediaControl> m_thumbControl;
    vek::ComPtr<IMediaSeeking> m_thumbSeeking;
    vek::ComPtr<IYvf> m_thumbVideoFilter;
    int m_thumbVideoPin = -1;
    // One captured frame: a 32-bit frame time in milliseconds (0 until a frame
    // arrived, written last by the decoder) followed by a packed DIB. Sized
    // from the decoder's output size in 64 bits; the size travels with every
    // capture request so that a frame of another size is refused, not copied
    // past the end.
    std::unique_ptr<uint8_t[]> m_frameBuffer;
    uint64_t m_frameBufferSize = 0;
    int m_thumbOutputWidth = 0;
    int m_thumbOutputHeight = 0;
    // Buffers replaced while a capture request may still point at them; they
    // go with the graph, whose decoder holds such requests.
    std::vector<std::unique_ptr<uint8_t[]>> m_retiredFrameBuffers;
};
