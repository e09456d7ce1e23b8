#pragma once
// Layer textures: the pictures of the subtitle and message layers with the
// rectangles of their text lines and the span of time they are shown in, and
// the allocators that make them for a device.
//
// Each layer writes its pictures with the CPU into one work texture in system
// memory and copies each finished picture into a display texture that the
// device draws. Pictures are stored bottom-up: image row r lies in texture row
// (display height - 1 - r), so a line rectangle describes its line upside
// down and the presenter draws it flipped.

#include "platform/com/Unknown.h"
#include "platform/core/Geometry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// What GetDesc and Lock tell about a texture.
struct STextureDesc {
    int32_t reserved0 = 0;
    int32_t width = 0;  // display width
    int32_t height = 0; // display height
    int32_t pitch = 0;  // bytes per texture row; 0 from GetDesc
    int16_t reserved1 = 0;
    int16_t bitsPerPixel = 0;
    void* bits = nullptr; // first byte of texture row 0; null from GetDesc
};

class CVMRTexture {
public:
    CVMRTexture() = default;
    virtual ~CVMRTexture() = default;
    CVMRTexture(const CVMRTexture&) = delete;
    CVMRTexture& operator=(const CVMRTexture&) = delete;

    // The device object that holds the pixels (not an added reference), or null.
    virtual IUnknown* GetSurface() = 0;
    // Fills the dirty rectangle with the colour and empties it; S_FALSE when
    // it was empty already.
    virtual HRESULT Clear(uint32_t colour) = 0;
    virtual HRESULT GetDesc(STextureDesc* desc) = 0;
    // Copies the lines, times, dirty rectangle and sizes; implementations then
    // copy the pixels through the device.
    virtual HRESULT CopyTo(CVMRTexture* destination);
    // The next copy carries the whole dirty rectangle, as into a texture that
    // holds nothing of it (a copy carries what changed since the last one).
    virtual void ChangeWholeDirty() {}
    // Locks the pixels for the CPU and empties the line and region lists.
    virtual HRESULT Lock(STextureDesc* desc) = 0;
    // The dirty rectangle becomes `dirty` grown by one pixel on every side and
    // clipped to the display size, or the whole display size without one.
    virtual HRESULT Unlock(const RECT* dirty) = 0;
    // Draws a part of the texture into a rectangle of the device's render
    // target; opacityAlpha chooses the blend of the subtitle layer (alpha is
    // opacity, colours premultiplied) over that of the message layer (alpha is
    // transparency).
    virtual HRESULT Draw(const RECT* source, const RECT* destination, int reserved, BOOL opacityAlpha) = 0;

    // Stores the size, shrunk with its aspect ratio to fit the surface.
    void SetDisplaySize(int width, int height);
    int DisplayWidth() const { return m_displayWidth; }
    int DisplayHeight() const { return m_displayHeight; }
    int SurfaceWidth() const { return m_surfaceWidth; }
    int SurfaceHeight() const { return m_surfaceHeight; }
    void SetMaxSize(int width, int height) {
        m_maxWidth = width;
        m_maxHeight = height;
    }
    int MaxWidth() const { return m_maxWidth; }
    int MaxHeight() const { return m_maxHeight; }

    int64_t Start() const { return m_start; }
    int64_t Stop() const { return m_stop; }
    // Which picture of its queue the texture holds (the queue numbers them).
    uint64_t Serial() const { return m_serial; }
    void SetSerial(uint64_t serial) { m_serial = serial; }
    void SetStart(int64_t start) { m_start = start; }
    void SetStop(int64_t stop) { m_stop = stop; }

    const RECT& Dirty() const { return m_dirty; }
    void SetDirty(const RECT& dirty) { m_dirty = dirty; }
    // Where anything other than 0 was ever written (cleared in a colour or
    // drawn): outside it every pixel is 0 as the texture was made, and holds
    // no memory.
    const RECT& Used() const { return m_used; }

    std::vector<RECT>& Lines() { return m_lines; }
    const std::vector<RECT>& Lines() const { return m_lines; }
    // The parts of the lines that hold anything (in the lines' rows); empty
    // when the lines are drawn whole. A picture the size of the frame is
    // placed as one line and drawn only where it lies.
    std::vector<RECT>& Regions() { return m_regions; }
    const std::vector<RECT>& Regions() const { return m_regions; }

protected:
    void SetSurfaceSize(int width, int height) {
        m_surfaceWidth = width;
        m_surfaceHeight = height;
    }
    // The dirty rectangle after an unlock.
    void DirtyAfterUnlock(const RECT* dirty);

    std::vector<RECT> m_lines;
    std::vector<RECT> m_regions;
    int64_t m_start = 0;
    int64_t m_stop = 0;
    uint64_t m_serial = 0;
    RECT m_dirty{};
    RECT m_used{};
    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
};

// An empty picture: queued by a layer it hides whatever came before it. It
// has no surface and fails every drawing operation.
class CVMRNullTexture final : public CVMRTexture {
public:
    CVMRNullTexture() { m_stop = INT64_MAX; }
    IUnknown* GetSurface() override { return nullptr; }
    HRESULT Clear(uint32_t) override { return E_FAIL; }
    HRESULT GetDesc(STextureDesc*) override { return E_FAIL; }
    HRESULT Lock(STextureDesc*) override { return E_FAIL; }
    HRESULT Unlock(const RECT*) override { return E_FAIL; }
    HRESULT Draw(const RECT*, const RECT*, int, BOOL) override { return E_FAIL; }
};

class CVMRTextureAllocator {
public:
    // The maximum size is also the first current size.
    CVMRTextureAllocator(int maxWidth, int maxHeight);
    virtual BOOL CreateTexture(BOOL systemMemory, CVMRTexture** out) = 0;
    virtual ~CVMRTextureAllocator();
    CVMRTextureAllocator(const CVMRTextureAllocator&) = delete;
    CVMRTextureAllocator& operator=(const CVMRTextureAllocator&) = delete;

    // The one work texture (made on first use, owned by the allocator), set to
    // the current size.
    HRESULT GetWorkTexture(CVMRTexture** out);
    // A new display texture at the current size; the caller owns it.
    HRESULT CreateDisplayTexture(CVMRTexture** out);
    // Lets the work texture go (a layer with nothing to show holds no
    // frame-sized picture); the next GetWorkTexture makes a new one. Only from
    // the thread that uses the work texture, or while none does.
    void ReleaseWorkTexture() { m_work.reset(); }
    bool HoldsWorkTexture() const { return m_work != nullptr; }

    // The size of the presenter's drawing area. It is written by the presenter
    // and read by the layer workers: one atomic pair, never half of a change.
    void SetCurrentSize(int width, int height);
    SIZE CurrentSize() const;
    int MaxWidth() const { return m_maxWidth; }
    int MaxHeight() const { return m_maxHeight; }

private:
    HRESULT Prepare(CVMRTexture* texture) const;

    std::unique_ptr<CVMRTexture> m_work;
    std::atomic<uint64_t> m_currentSize{0};
    int m_maxWidth;
    int m_maxHeight;
};
