#pragma once
// The common base of the presenters: the layer settings, the window and video
// rectangles, the two layer queues with their texture allocators, slots 0-2
// and 5-57 of the presenter interface, and DrawOverlayLayers, which places the
// layers' textures over a composed frame.
//
// The host's UI thread writes the settings while the streaming thread draws,
// so every value read on both sides is atomic; the two rectangles are kept as
// one pair under a lock of their own.

#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "filters/yrf/VMRTextureQueue.h"
#include "platform/com/CUnknown.h"

#include <atomic>
#include <mutex>
#include <vector>

// Where a layer's lines go: the inputs of the placement and one draw of a
// line (a source rectangle of the texture, a destination in the drawing area).
struct LayerPlacement {
    int areaWidth = 0;   // the window rectangle's size
    int areaHeight = 0;
    int textureWidth = 0; // the texture's display size
    int textureHeight = 0;
    int marginX = 0; // percent of the texture's size
    int marginY = 0;
    int lineGap = 0; // pixels, may be negative
    int posX = 0;    // percent
    int posY = 0;
    bool leftAlign = false;
    bool on3d = false;
    bool sideBySide = true;
};
struct LayerDraw {
    RECT source;
    RECT destination;
};

class IVMRAllocatorPresenterImpl : public CUnknown, public CCritSec, public IVMRAllocatorPresenter {
public:
    // The draws of a texture's lines (rows bottom-up, so each destination has
    // its top below its bottom); lines that do not fit are left out.
    static std::vector<LayerDraw> PlaceLines(const std::vector<RECT>& lines, const LayerPlacement& placement);
    // The parts of a placed line that cover the texture's regions (grown by
    // two texels, so that a scaled draw keeps their edges).
    static std::vector<LayerDraw> RegionDraws(const LayerDraw& line, const std::vector<RECT>& regions);

    explicit IVMRAllocatorPresenterImpl(HWND window);
    ~IVMRAllocatorPresenterImpl() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP setLockBackBuffer(BOOL lock) override;
    STDMETHODIMP getLockBackBuffer(BOOL* lock) override;
    STDMETHODIMP updateSubtitleTime(LONGLONG time) override;
    STDMETHODIMP setVideoPosition(RECT window, RECT video) override;
    STDMETHODIMP getVideoSize(SIZE* size) override;
    STDMETHODIMP setSubActive(BOOL active) override;
    STDMETHODIMP getSubActive(BOOL* active) override;
    STDMETHODIMP setSubReserved(int value) override;
    STDMETHODIMP getSubReserved(int* value) override;
    STDMETHODIMP setSubFontStyle(const SFontStyle* style) override;
    STDMETHODIMP getSubFontStyle(SFontStyle* style) override;
    STDMETHODIMP setSubPosX(int percent) override;
    STDMETHODIMP getSubPosX(int* percent) override;
    STDMETHODIMP setSubPosY(int percent) override;
    STDMETHODIMP getSubPosY(int* percent) override;
    STDMETHODIMP setSubMarginX(int percent) override;
    STDMETHODIMP getSubMarginX(int* percent) override;
    STDMETHODIMP setSubMarginY(int percent) override;
    STDMETHODIMP getSubMarginY(int* percent) override;
    STDMETHODIMP setSubSpaceChar(int percent) override;
    STDMETHODIMP getSubSpaceChar(int* percent) override;
    STDMETHODIMP setSubSpaceLine(int percent) override;
    STDMETHODIMP getSubSpaceLine(int* percent) override;
    STDMETHODIMP setSubLeftAlign(BOOL left) override;
    STDMETHODIMP getSubLeftAlign(BOOL* left) override;
    STDMETHODIMP setSubtitleTime(LONGLONG time) override;
    STDMETHODIMP setSubMergeWords(int merge) override;
    STDMETHODIMP getSubMergeWords(int* merge) override;
    STDMETHODIMP setMsgActive(BOOL active) override;
    STDMETHODIMP getMsgActive(BOOL* active) override;
    STDMETHODIMP setMsgText(const wchar_t* text) override;
    STDMETHODIMP getMsgText(const wchar_t** text) override;
    STDMETHODIMP setMsgFontStyle(const SFontStyle* style) override;
    STDMETHODIMP getMsgFontStyle(SFontStyle* style) override;
    STDMETHODIMP setMsgPosX(int percent) override;
    STDMETHODIMP getMsgPosX(int* percent) override;
    STDMETHODIMP setMsgPosY(int percent) override;
    STDMETHODIMP getMsgPosY(int* percent) override;
    STDMETHODIMP setMsgMarginX(int percent) override;
    STDMETHODIMP getMsgMarginX(int* percent) override;
    STDMETHODIMP setMsgMarginY(int percent) override;
    STDMETHODIMP getMsgMarginY(int* percent) override;
    STDMETHODIMP setMsgSpaceChar(int percent) override;
    STDMETHODIMP getMsgSpaceChar(int* percent) override;
    STDMETHODIMP setMsgSpaceLine(int percent) override;
    STDMETHODIMP getMsgSpaceLine(int* percent) override;
    STDMETHODIMP resetMsgTime(LONGLONG time) override;
    STDMETHODIMP set3DSubtitleMode(BOOL on, BOOL sideBySide) override;
    STDMETHODIMP get3DSubtitleMode(BOOL* on, BOOL* sideBySide) override;
    STDMETHODIMP setMsgMergeWords(int merge) override;
    STDMETHODIMP getMsgMergeWords(int* merge) override;
    STDMETHODIMP setSubtitle(ISubtitle* subtitle) override;
    STDMETHODIMP getPresentationTime(LONGLONG* time) override;

    // For tests and the module: the layer queues and their allocators.
    CVMRSubTextureQueue* SubQueue() const { return m_subQueue; }
    CVMRMsgTextureQueue* MsgQueue() const { return m_msgQueue; }
    RECT WindowRect() const;
    RECT VideoRect() const;
    LONGLONG LayerTime() const { return m_layerTime.load(); }
    // The time the subtitle layer is drawn for: the media time of the frame
    // shown, once a frame has come with one, else the host's layer time.
    LONGLONG SubtitleLayerTime() const;

protected:
    // Draws the subtitle layer, then the message layer, onto the device's
    // current render target; the caller holds the presenter lock.
    void DrawOverlayLayers();
    void SetWindowRect(const RECT& window);
    void SetVideoSize(int width, int height);
    void SetAspect(int x, int y);
    int VideoWidth() const { return m_videoWidth.load(); }
    int VideoHeight() const { return m_videoHeight.load(); }
    int AspectX() const { return m_aspectX.load(); }
    int AspectY() const { return m_aspectY.load(); }
    // The media time of the frame being shown and its length (0: not known):
    // from now on the subtitle layer of every drawing is chosen by the time
    // of the frame drawn, and the frames drive the subtitle worker.
    void SetFrameTime(LONGLONG time, LONGLONG length);
    // Makes both queues (subtitle first).
    void CreateQueues();
    // The window's next paint composes the frame on show again with the layers.
    void RedrawLayers();
    // Deletes the queues (subtitle first), then the allocators.
    void DeleteLayers();

    HWND m_window;
    // A layer changed for the frame on show after it was drawn: the next
    // present composes the frame again even when asked only to show it.
    std::atomic<bool> m_layersStale{false};
    std::atomic<BOOL> m_lockBackBuffer{TRUE};
    std::atomic<LONGLONG> m_presentationTime{0};
    CVMRTextureAllocator* m_subAllocator = nullptr;
    CVMRTextureAllocator* m_msgAllocator = nullptr;
    CVMRSubTextureQueue* m_subQueue = nullptr;
    CVMRMsgTextureQueue* m_msgQueue = nullptr;

private:
    void DrawLayer(CVMRTextTextureQueue* queue, LONGLONG time, int posX, int posY, bool leftAlign,
                   BOOL subtitleBlend, const RECT& area);

    std::atomic<LONG> m_refCount{1};
    std::atomic<int> m_videoWidth{0};
    std::atomic<int> m_videoHeight{0};
    std::atomic<int> m_aspectX{0};
    std::atomic<int> m_aspectY{0};
    mutable std::mutex m_rectLock; // a leaf lock: nothing else is taken while it is held
    RECT m_videoRect{};
    RECT m_windowRect{};
    std::atomic<int> m_subPosX{50};
    std::atomic<int> m_subPosY{90};
    std::atomic<int> m_msgPosX{1};
    std::atomic<int> m_msgPosY{1};
    std::atomic<BOOL> m_subLeftAlign{FALSE};
    std::atomic<BOOL> m_3dOn{FALSE};
    std::atomic<BOOL> m_3dSideBySide{TRUE};
    std::atomic<LONGLONG> m_layerTime{0};
    std::atomic<LONGLONG> m_frameTime{-1}; // -1 until a frame came with a media time
};
