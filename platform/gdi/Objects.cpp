// The GDI handle table, stock objects, pens, brushes, palettes, and the
// generic object functions (SelectObject, DeleteObject, GetObject).

#include "platform/gdi/GdiInternal.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vek::gdi {
namespace {

// Maps a handle value to the object behind it, device contexts included. The table holds one
// shared reference for each object, and others, such as a DC with the object selected, can hold
// more. Read and change it with the GDI lock held.
struct Table {
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    // Handle values stay below 2^31 (they travel in 32-bit OLE handles) and
    // are never reused, so a stale handle cannot reach a newer object.
    uintptr_t next = 0x10000;
};

Table& T() {
    static auto* t = new Table; // lives to the end of the process
    return *t;
}

// Indexed by the stock object constants themselves. Index 9 has no constant and stays null, so
// GetStockObject(9) returns null although it passes the range check.
HGDIOBJ g_stock[20] = {};
HBITMAP g_defaultBitmap = nullptr;
HBRUSH g_sysBrushes[31] = {};

std::shared_ptr<BrushObj> MakeBrush(UINT style, COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    b->style = style;
    b->color = color;
    return b;
}
std::shared_ptr<PenObj> MakePen(UINT style, int width, COLORREF color) {
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->width = width;
    p->color = color;
    return p;
}
std::shared_ptr<FontObj> MakeStockFont(const wchar_t* face, int height, int weight, BYTE pitch) {
    auto f = std::make_shared<FontObj>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfCharSet = DEFAULT_CHARSET;
    f->lf.lfPitchAndFamily = pitch;
    std::wcsncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    return f;
}

// The stock flag is what makes DeleteObject report success and leave the object in the table, so
// these handles stay valid however often callers delete them.
HGDIOBJ InsertStock(std::shared_ptr<GdiObject> o) {
    o->stock = true;
    return InsertObject(std::move(o));
}

// Fills the three globals above through InsertStock. It relies on T() building the table at its
// first call, so the order in which static objects are initialised does not matter to the table.
void MakeStockObjects() {
    g_stock[WHITE_BRUSH] = InsertStock(MakeBrush(BS_SOLID, RGB(255, 255, 255)));
    g_stock[LTGRAY_BRUSH] = InsertStock(MakeBrush(BS_SOLID, RGB(192, 192, 192)));
    g_stock[GRAY_BRUSH] = InsertStock(MakeBrush(BS_SOLID, RGB(128, 128, 128)));
    g_stock[DKGRAY_BRUSH] = InsertStock(MakeBrush(BS_SOLID, RGB(64, 64, 64)));
    g_stock[BLACK_BRUSH] = InsertStock(MakeBrush(BS_SOLID, RGB(0, 0, 0)));
    g_stock[NULL_BRUSH] = InsertStock(MakeBrush(BS_NULL, 0));
    g_stock[WHITE_PEN] = InsertStock(MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
    g_stock[BLACK_PEN] = InsertStock(MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
    g_stock[NULL_PEN] = InsertStock(MakePen(PS_NULL, 1, 0));
    g_stock[OEM_FIXED_FONT] = InsertStock(MakeStockFont(L"Terminal", 12, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    g_stock[ANSI_FIXED_FONT] = InsertStock(MakeStockFont(L"Courier", 13, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    g_stock[ANSI_VAR_FONT] =
        InsertStock(MakeStockFont(L"MS Sans Serif", 13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    g_stock[SYSTEM_FONT] = InsertStock(MakeStockFont(L"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    g_stock[DEVICE_DEFAULT_FONT] =
        InsertStock(MakeStockFont(L"System", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    auto pal = std::make_shared<PaletteObj>();
    static const BYTE sys[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                    {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                    {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                    {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    for (auto& c : sys)
        pal->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
    g_stock[DEFAULT_PALETTE] = InsertStock(pal);
    g_stock[SYSTEM_FIXED_FONT] =
        InsertStock(MakeStockFont(L"Fixedsys", 15, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    g_stock[DEFAULT_GUI_FONT] =
        InsertStock(MakeStockFont(L"MS Shell Dlg", -11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS));
    // The white given here is not what gets painted: with dcBrush set, BrushColor takes the colour
    // from the DC the brush is used on. The pen below works the same way through PenColor.
    auto dcBrush = MakeBrush(BS_SOLID, RGB(255, 255, 255));
    dcBrush->dcBrush = true;
    g_stock[DC_BRUSH] = InsertStock(dcBrush);
    auto dcPen = MakePen(PS_SOLID, 1, 0);
    dcPen->dcPen = true;
    g_stock[DC_PEN] = InsertStock(dcPen);
    // the 1 x 1 monochrome bitmap a new memory DC holds
    auto mono = std::make_shared<BitmapObj>();
    // One pixel of one bit still fills a 16-bit row, hence the stride of 2. The bits come from
    // calloc because ~BitmapObj hands them to free, and the zeroed bit selects palette entry 0,
    // black.
    mono->s.width = mono->s.height = 1;
    mono->s.bpp = 1;
    mono->s.stride = 2;
    mono->owned = static_cast<uint8_t*>(std::calloc(1, 2));
    mono->s.bits = mono->owned;
    mono->s.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    g_defaultBitmap = static_cast<HBITMAP>(InsertStock(mono));
    for (int i = 0; i < 31; ++i) {
        auto b = MakeBrush(BS_SOLID, 0);
        // The brush keeps the index and not a colour. BrushColor and GetObjectW ask GetSysColor at
        // each use, so the 0 passed to MakeBrush is not seen through them.
        b->sysColor = i;
        g_sysBrushes[i] = static_cast<HBRUSH>(InsertStock(b));
    }
}

// Made when the library loads, before any thread can use the table.
struct StockInit {
    StockInit() { MakeStockObjects(); }
} g_stockInit;

void EnsureStock() {}

// Gives the OBJ_ constant for an object. A DC counts as OBJ_MEMDC only when its kind is Memory,
// other DCs are OBJ_DC, and a kind not listed gives 0.
DWORD TypeOf(const GdiObject& o) {
    switch (o.kind) {
    case Kind::DC:
        return static_cast<const DcObj&>(o).dcKind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Pen:
        return static_cast<const PenObj&>(o).ext ? OBJ_EXTPEN : OBJ_PEN;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::Region:
        return OBJ_REGION;
    case Kind::Palette:
        return OBJ_PAL;
    default:
        return 0;
    }
}

} // namespace

// The mutex has to be recursive: SelectObject and CreatePatternBrush, for example, hold it while
// they call FindObject or InsertObject, which lock it again.
std::recursive_mutex& GdiMutex() {
    // Window DCs draw into window surfaces, whose pixels the window layer
    // guards with this lock; sharing it covers every drawing path at once.
    return vek::user::SurfaceMutex();
}

// Gives the object a handle and puts it in the table. Values go up in steps of 4: the first is
// 0x10000, then 0x10004. Once the counter wraps, the loop passes over values that are still in the
// table, but one whose object has been removed can be given out again.
HGDIOBJ InsertObject(std::shared_ptr<GdiObject> object) {
    auto lock = LockGdi();
    Table& t = T();
    uintptr_t v = t.next;
    t.next += 4;
    if (t.next >= 0x7FFFFFF0u) t.next = 0x10000; // skip values still live after wrapping
    while (t.objects.count(v)) {
        v = t.next;
        t.next += 4;
    }
    auto h = reinterpret_cast<HGDIOBJ>(v);
    // The handle is written before the move below, which leaves the pointer empty. SelectObject
    // and GetCurrentObject later read this field to name the object a DC holds.
    object->handle = h;
    t.objects[v] = std::move(object);
    return h;
}

// Returns a shared reference, so the object stays alive for the caller after the lock is released,
// even if another thread deletes the handle meanwhile. A null or unknown handle gives null, and
// the last error is left to the caller.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle) {
    if (!handle) return nullptr;
    EnsureStock();
    auto lock = LockGdi();
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == T().objects.end() ? nullptr : it->second;
}

// Drops the table's reference only. An object still selected in a DC lives on until the DC lets go
// of it, but its handle no longer finds it. Returns false when the handle was not in the table.
bool RemoveObject(HGDIOBJ handle) {
    auto lock = LockGdi();
    return T().objects.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
}

std::shared_ptr<BitmapObj> DefaultBitmap() {
    return FindAs<BitmapObj>(g_defaultBitmap, Kind::Bitmap);
}

// A nonzero ownedMapping is the length in bytes of a mapping and calls for munmap. Otherwise the
// pixels came from the malloc family, and a null pointer is fine for free.
BitmapObj::~BitmapObj() {
    if (ownedMapping)
        munmap(owned, ownedMapping);
    else
        std::free(owned);
}

// Clears a bitmap to zero bytes, and for a large one gives whole pages back to the kernel instead
// of writing them. Returns false and changes nothing when the surface is not valid or its bits are
// not the bitmap's own block.
bool ZeroOwnedBits(BitmapObj& b) {
    if (!b.owned || b.s.bits != b.owned || !b.s.Valid()) return false;
    const size_t bytes = static_cast<size_t>(b.s.stride) * static_cast<size_t>(b.s.height);
    const uintptr_t start = reinterpret_cast<uintptr_t>(b.owned);
    const uintptr_t end = start + bytes;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds inward, so that only pages wholly inside the pixels are given back. With 4096-byte
    // pages, a start of 0x10010 and an end of 0x30010 give 0x11000 and 0x30000: 31 pages go back,
    // and 4080 bytes in front and 16 behind are cleared by hand. For a tiny bitmap last can lie
    // below first, which the comparison below copes with.
    const uintptr_t first = (start + page - 1) & ~(page - 1), last = end & ~(page - 1);
    // The pixels are private anonymous memory (large ones a mapping of their
    // own): pages given back read as zero.
    if (last > first + 16 * page && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
        std::memset(b.owned, 0, first - start);
        std::memset(reinterpret_cast<void*>(last), 0, end - last);
    } else {
        // Reached for bitmaps with 16 whole pages or fewer, and also when madvise fails, so the
        // result is the same either way.
        std::memset(b.owned, 0, bytes);
    }
    return true;
}

// Takes a snapshot of which pages of the bitmap are in use. Pages written afterwards are not
// noticed, so the drawing lock should stay held while the answers are used, as UpdateLayeredWindow
// does. On any early return m_entries stays empty and Unused answers false throughout.
UnusedPages::UnusedPages(const BitmapObj& b) {
    if (!b.owned || b.s.bits != b.owned || !b.s.Valid()) return;
    const size_t bytes = static_cast<size_t>(b.s.stride) * static_cast<size_t>(b.s.height);
    m_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(b.owned);
    // Rounds down here, unlike ZeroOwnedBits, because a page shared with other data must be looked
    // at too. With 4096-byte pages, a start of 0x10010 and 0x2000 bytes give a first page of
    // 0x10000 and a count of 3.
    m_first = start & ~(m_page - 1);
    const size_t count = (start + bytes - m_first + m_page - 1) / m_page;
    // A page's word: bit 63 in memory, bit 62 swapped out. The process reads
    // its own map without privileges (the frame numbers read as zero then).
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<uint64_t> entries(count);
    // The map holds one 64-bit word for each virtual page, in address order, so the word of a page
    // lies at its page number times 8: for address 0x10000 and 4096-byte pages that is offset 128.
    const size_t want = count * sizeof(uint64_t);
    const ssize_t got =
        pread(fd, entries.data(), want, static_cast<off_t>(m_first / m_page * sizeof(uint64_t)));
    close(fd);
    // A short or failed read is dropped whole, since missing words would be zero and look like
    // unused pages.
    if (got == static_cast<ssize_t>(want)) m_entries = std::move(entries);
}

// True means that no page touched by the range is in memory or swapped out, so its bytes read as
// zero. False only means that this is not known, and the caller has to read the bytes.
bool UnusedPages::Unused(const void* from, size_t bytes) const {
    if (m_entries.empty() || bytes == 0) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(from);
    if (start < m_first) return false;
    // Page z is that of the last byte, not of the one after it, so a range ending on a page border
    // does not pull in the next page. A range of 0x20 bytes starting 0xFF0 into the first page
    // gives 0 and 1. The zero-length check above keeps the minus one from stepping back before the
    // start.
    const size_t a = (start - m_first) / m_page, z = (start + bytes - 1 - m_first) / m_page;
    if (z >= m_entries.size()) return false;
    constexpr uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62;
    for (size_t i = a; i <= z; ++i)
        if (m_entries[i] & (kPresent | kSwapped)) return false;
    return true;
}

// The order decides: the DC's own brush colour first, then the system colour index, and the stored
// colour last. A negative sysColor means the brush has no such index.
COLORREF BrushColor(const DcObj& dc, const BrushObj& brush) {
    if (brush.dcBrush) return dc.st.dcBrushColor;
    if (brush.sysColor >= 0) return GetSysColor(brush.sysColor);
    return brush.color & 0xFFFFFF;
}
COLORREF PenColor(const DcObj& dc, const PenObj& pen) {
    return pen.dcPen ? dc.st.dcPenColor : (pen.color & 0xFFFFFF);
}

} // namespace vek::gdi

using namespace vek::gdi;

HGDIOBJ GetStockObject(int index) {
    EnsureStock();
    if (index < 0 || index >= 20) return nullptr;
    return g_stock[index];
}

HBRUSH GetSysColorBrush(int index) {
    EnsureStock();
    if (index < 0 || index >= 31) return nullptr;
    return g_sysBrushes[index];
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = FindObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return TypeOf(*o);
}

// A DC is refused here, while a stock object reports success and stays. Deleting an object that is
// selected in a DC also succeeds: the DC's shared reference keeps it usable there.
BOOL DeleteObject(HGDIOBJ object) {
    auto o = FindObject(object);
    if (!o || o->kind == Kind::DC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (o->stock) return TRUE;
    RemoveObject(object);
    return TRUE;
}

// Puts the object in the DC state slot for its kind and returns the handle that was there before,
// so the caller can select it back. The DC shares ownership from then on, and replacing an object
// drops that share.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    auto o = FindObject(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& st = dc->st;
    switch (o->kind) {
    case Kind::Brush: {
        HGDIOBJ prev = st.brush ? st.brush->handle : nullptr;
        st.brush = std::static_pointer_cast<BrushObj>(o);
        return prev;
    }
    case Kind::Pen: {
        HGDIOBJ prev = st.pen ? st.pen->handle : nullptr;
        st.pen = std::static_pointer_cast<PenObj>(o);
        return prev;
    }
    case Kind::Font: {
        HGDIOBJ prev = st.font ? st.font->handle : nullptr;
        st.font = std::static_pointer_cast<FontObj>(o);
        return prev;
    }
    case Kind::Palette: {
        HGDIOBJ prev = st.palette ? st.palette->handle : nullptr;
        st.palette = std::static_pointer_cast<PaletteObj>(o);
        return prev;
    }
    case Kind::Bitmap: {
        // Bitmaps go into memory DCs only, and into one at a time. Selecting a bitmap again into
        // the DC that already holds it is allowed. The refusals in this case return null without
        // setting the last error.
        if (dc->dcKind != DcKind::Memory) return nullptr;
        auto bmp = std::static_pointer_cast<BitmapObj>(o);
        if (bmp->selectedIn && bmp->selectedIn != dc.get()) return nullptr;
        if (bmp->window) return nullptr;
        HGDIOBJ prev = st.bitmap ? st.bitmap->handle : nullptr;
        SelectBitmapInto(*dc, bmp);
        return prev;
    }
    case Kind::Region: {
        // A region is not kept as a selected object: SelectClipRgn applies it, and the result is
        // the region's complexity instead of a previous handle. ERROR turns into -1, the value of
        // HGDI_ERROR.
        lock.unlock();
        int r = SelectClipRgn(hdc, static_cast<HRGN>(object));
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r == ERROR ? -1 : r));
    }
    default:
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN:
        return dc->st.pen ? dc->st.pen->handle : nullptr;
    case OBJ_BRUSH:
        return dc->st.brush ? dc->st.brush->handle : nullptr;
    case OBJ_FONT:
        return dc->st.font ? dc->st.font->handle : nullptr;
    case OBJ_PAL:
        return dc->st.palette ? dc->st.palette->handle : nullptr;
    case OBJ_BITMAP:
        return dc->st.bitmap ? dc->st.bitmap->handle : nullptr;
    default:
        return nullptr;
    }
}

BOOL UnrealizeObject(HGDIOBJ object) {
    return FindObject(object) ? TRUE : FALSE;
}

// Fills the buffer with the structure that fits the object's kind and returns the number of bytes
// written. With a null buffer it returns the size needed.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    auto o = FindObject(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto lock = LockGdi();
    // Cuts the data to the caller's size, so a short buffer gets the leading bytes. A size of zero
    // or less writes nothing and returns 0.
    auto copy = [&](const void* data, int bytes) {
        if (!buffer) return bytes;
        int n = std::min(size, bytes);
        if (n <= 0) return 0;
        std::memcpy(buffer, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->kind) {
    case Kind::Bitmap: {
        auto& b = static_cast<BitmapObj&>(*o);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b.s.width;
        ds.dsBm.bmHeight = b.s.height;
        // A bitmap that is not a DIB section reports rows rounded up to 16 bits, whatever its real
        // stride: 17 pixels of 1 bit give (17 + 15) / 16 * 2 = 4 bytes.
        ds.dsBm.bmWidthBytes = b.dib ? b.s.stride : ((b.s.width * b.s.bpp + 15) / 16) * 2;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b.s.bpp);
        ds.dsBm.bmBits = b.dib ? b.s.bits : nullptr;
        if (!b.dib) return copy(&ds.dsBm, sizeof(BITMAP));
        ds.dsBmih = b.header;
        ds.dsBitfields[0] = b.s.rMask;
        ds.dsBitfields[1] = b.s.gMask;
        ds.dsBitfields[2] = b.s.bMask;
        if (!buffer) return sizeof(DIBSECTION);
        // A DIB section is not cut at an arbitrary byte: a buffer too small for DIBSECTION but
        // large enough for BITMAP gets just the BITMAP part, and a smaller one gets nothing.
        if (size >= static_cast<int>(sizeof(DIBSECTION))) return copy(&ds, sizeof(DIBSECTION));
        if (size >= static_cast<int>(sizeof(BITMAP))) return copy(&ds.dsBm, sizeof(BITMAP));
        return 0;
    }
    case Kind::Pen: {
        auto& p = static_cast<PenObj&>(*o);
        if (p.ext) {
            size_t entries = p.userStyle.size();
            // EXTLOGPEN already contains one style entry, so only the others need extra room: 3
            // entries add 2 DWORDs, and 0 entries add none.
            std::vector<BYTE> data(sizeof(EXTLOGPEN) + (entries ? entries - 1 : 0) * sizeof(DWORD));
            auto* e = reinterpret_cast<EXTLOGPEN*>(data.data());
            e->elpPenStyle = p.style;
            e->elpWidth = static_cast<DWORD>(p.width);
            e->elpBrushStyle = BS_SOLID;
            e->elpColor = p.color;
            e->elpNumEntries = static_cast<DWORD>(entries);
            for (size_t i = 0; i < entries; ++i)
                e->elpStyleEntry[i] = p.userStyle[i];
            return copy(data.data(), static_cast<int>(data.size()));
        }
        LOGPEN lp{p.style, POINT{p.width, 0}, p.color};
        return copy(&lp, sizeof lp);
    }
    case Kind::Brush: {
        auto& b = static_cast<BrushObj&>(*o);
        LOGBRUSH lb{b.style, b.sysColor >= 0 ? GetSysColor(b.sysColor) : b.color,
                    static_cast<ULONG_PTR>(b.hatch)};
        return copy(&lb, sizeof lb);
    }
    case Kind::Font:
        return copy(&static_cast<FontObj&>(*o).lf, sizeof(LOGFONTW));
    case Kind::Palette: {
        // For a palette the data is only its number of entries, as a 16-bit value. The colours
        // themselves come from GetPaletteEntries.
        WORD n = static_cast<WORD>(static_cast<PaletteObj&>(*o).entries.size());
        return copy(&n, sizeof n);
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

// ---- pens ----

HPEN CreatePen(int style, int width, COLORREF color) {
    int s = style & PS_STYLE_MASK;
    // Styles past PS_INSIDEFRAME, such as PS_USERSTYLE, need ExtCreatePen and are drawn solid
    // here. A PS_DASH pen stays dashed at width 1 and turns solid at width 5.
    if (s > PS_INSIDEFRAME) s = PS_SOLID;
    // wide pens are always solid
    if (width > 1 && (s == PS_DASH || s == PS_DOT || s == PS_DASHDOT || s == PS_DASHDOTDOT)) s = PS_SOLID;
    auto p = MakePen(static_cast<UINT>(s), width < 0 ? 0 : width, color & 0xFFFFFF);
    return static_cast<HPEN>(InsertObject(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A user style needs its array, with 1 to 16 entries. This comes before the assign below,
    // which reads styleCount values through the pointer.
    if ((style & PS_STYLE_MASK) == PS_USERSTYLE && (!styles || styleCount == 0 || styleCount > 16)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = MakePen(style, static_cast<int>(width), brush->lbColor & 0xFFFFFF);
    p->ext = true;
    if ((style & PS_STYLE_MASK) == PS_USERSTYLE) p->userStyle.assign(styles, styles + styleCount);
    // A null brush makes the pen invisible: only the style bits are replaced with PS_NULL, and the
    // type, cap and join bits stay.
    if (brush->lbStyle == BS_NULL) p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
    return static_cast<HPEN>(InsertObject(p));
}

// ---- brushes ----

HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(InsertObject(MakeBrush(BS_SOLID, color & 0xFFFFFF)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = MakeBrush(BS_HATCHED, color & 0xFFFFFF);
    b->hatch = hatch;
    return static_cast<HBRUSH>(InsertObject(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto lock = LockGdi();
    auto bmp = FindAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!bmp || !bmp->s.Valid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = MakeBrush(BS_PATTERN, 0);
    // Keeps the bitmap's handle value so that GetObjectW can report it in lbHatch. It fits an int
    // because handle values stay below 2^31.
    b->hatch = static_cast<int>(reinterpret_cast<uintptr_t>(bitmap));
    b->monoPattern = bmp->s.bpp == 1;
    b->pattern = SurfaceImage(bmp->s, QRect(0, 0, bmp->s.width, bmp->s.height));
    return static_cast<HBRUSH>(InsertObject(b));
}

// Builds the brush by way of a temporary DIB section: the pixels are copied in, CreatePatternBrush
// makes the brush from it, and the style is then changed so that GetObjectW reports
// BS_DIBPATTERNPT.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
    if (!packedDib) return nullptr;
    const auto* info = static_cast<const BITMAPINFO*>(packedDib);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 4096 || std::abs(h.biHeight) > 4096) return nullptr;
    // In a packed DIB the pixels follow the header, the optional masks and the colour table. With
    // a 40-byte header, 8 bits per pixel and biClrUsed of 0, there are 256 colours of 4 bytes, so
    // the pixels begin at byte 1064.
    int colors = h.biBitCount <= 8 ? (h.biClrUsed ? static_cast<int>(h.biClrUsed) : (1 << h.biBitCount)) : 0;
    int extra = h.biCompression == BI_BITFIELDS ? 12 : 0;
    const BYTE* bits = static_cast<const BYTE*>(packedDib) + h.biSize + extra + colors * 4;
    HBITMAP tmp = CreateDIBSection(nullptr, info, usage, nullptr, nullptr, 0);
    if (!tmp) return nullptr;
    SetDIBits(nullptr, tmp, 0, static_cast<UINT>(std::abs(h.biHeight)), bits, info, usage);
    HBRUSH b = CreatePatternBrush(tmp);
    if (auto o = FindAs<BrushObj>(b, Kind::Brush)) o->style = BS_DIBPATTERNPT;
    // Has to come after CreatePatternBrush, which looks the bitmap up by its handle.
    DeleteObject(tmp);
    return b;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) return nullptr;
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
        // This is the shared stock brush and not a new one. The caller may still delete it, since
        // DeleteObject leaves stock objects alone.
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
        return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT:
        return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch),
                                       brush->lbColor & 0xFFFF);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// ---- palettes ----

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0 || palette->palVersion != 0x300) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<PaletteObj>();
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(InsertObject(p));
}

HPALETTE CreateHalftonePalette(HDC) {
    auto p = std::make_shared<PaletteObj>();
    // Makes a colour cube of 6 * 6 * 6 = 216 entries in steps of 51, with blue changing fastest.
    // The entry for r, g, b is at 36r + 6g + b: 1, 2, 3 is entry 51, with the colour (51, 102,
    // 153).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p->entries.push_back(PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51),
                                                  static_cast<BYTE>(b * 51), 0});
    return static_cast<HPALETTE>(InsertObject(p));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    return static_cast<HPALETTE>(SelectObject(dc, palette));
}

// No entries are ever remapped, so a valid DC gives 0 and an unknown one GDI_ERROR.
UINT RealizePalette(HDC dc) {
    auto lock = LockGdi();
    return FindDc(dc) ? 0 : GDI_ERROR;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    auto lock = LockGdi();
    auto p = FindAs<PaletteObj>(palette, Kind::Palette);
    if (!p) return 0;
    UINT n = static_cast<UINT>(p->entries.size());
    if (!entries) return n;
    // Must come before the subtraction below, which would wrap around for a start past the end.
    // With 20 entries, a start of 18 and a count of 5, the caller gets 2.
    if (start >= n) return 0;
    UINT k = std::min(count, n - start);
    std::memcpy(entries, p->entries.data() + start, k * sizeof(PALETTEENTRY));
    return k;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    auto lock = LockGdi();
    auto p = FindAs<PaletteObj>(palette, Kind::Palette);
    if (!p) return CLR_INVALID;
    std::vector<RGBQUAD> q;
    // The entries are copied in palette order, so the position NearestIndex finds is also the
    // index in the palette.
    for (auto& e : p->entries)
        q.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    return static_cast<UINT>(NearestIndex(q, ColorRefToArgb(color)));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    BitmapObj* t = dc->Target();
    // Only a target with a colour table of its own limits the colours. Otherwise, also when the DC
    // has no target, the colour comes back as it is, cut to 24 bits.
    if (t && t->s.bpp <= 8 && !t->s.palette.empty()) {
        const RGBQUAD& q =
            t->s.palette[static_cast<size_t>(NearestIndex(t->s.palette, ColorRefToArgb(color)))];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return color & 0xFFFFFF;
}
