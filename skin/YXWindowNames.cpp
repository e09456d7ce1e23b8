// Control names (the control-id definition file, names the owner adds and the
// skin's own definitions) and window regions.

#include "skin/YXWindowMain.h"

#include "skin/YXManAlign.h"
#include "skin/YXSubBitmap.h"

#include "app/SkinKeywords.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/text/Case.h"

#include <cstring>
#include <cwchar>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A dialog item of the owner window, the skin window or the owner's parent.
HWND FindDialogItem(HWND owner, HWND self, int id) {
    // The order decides conflicts: an id that exists both in the owner and in the skin window
    // resolves to the owner's item, and the owner's parent is asked last.
    if (owner)
        if (HWND item = ::GetDlgItem(owner, id)) return item;
    if (self)
        if (HWND item = ::GetDlgItem(self, id)) return item;
    if (owner)
        if (HWND parent = ::GetParent(owner))
            if (HWND item = ::GetDlgItem(parent, id)) return item;
    return nullptr;
}

} // namespace

// The extension picks the reader and is compared in lower case, so "IDS.XML" works too. Another
// extension returns false without setting a load error and leaves the names already loaded in
// place.
bool YXWindowMain::LoadControlIdDefinitions(const std::wstring& path) {
    const std::wstring extension = vek::text::ToLower(Yul::GetFileExtension(path));
    if (extension == L".ini") return LoadControlIdIni(path);
    if (extension == L".xml") return LoadControlIdXml(path);
    return false;
}

namespace {

// The control-id file read ahead: its path and the reading thread's result.
struct ControlIdsAhead {
    // Compared character by character in TakeControlIdsAhead, so another spelling of the same path
    // does not match.
    std::wstring path;
    // Held as a void pointer and cast back to ControlIdTable by TakeControlIdsAhead; the thread
    // may therefore return nothing but the result of ReadControlIdXml.
    std::future<std::shared_ptr<const void>> table;
};
// Guards the slot below, not the reading: no one waits for a thread while holding it.
std::mutex g_controlIdsAheadLock;
// A single slot: a newer read ahead replaces an older one, and the first load with the same path
// empties it.
std::unique_ptr<ControlIdsAhead> g_controlIdsAhead;

} // namespace

// The thread gets its own copy of the path because this call returns before the reading ends, and
// it touches no window state.
void YXWindowMain::ReadControlIdsAhead(const std::wstring& path) {
    auto ahead = std::make_unique<ControlIdsAhead>();
    ahead->path = path;
    try {
        // The async policy forces a real thread. With the default policy the reading could be put
        // off until get(), and nothing would be gained.
        ahead->table = std::async(std::launch::async, [path]() -> std::shared_ptr<const void> {
            bool noFile = false;
            return ReadControlIdXml(path, &noFile);
        });
    } catch (const std::system_error&) {
        return; // no thread: the load reads the file itself
    }
    // Declared before the guard because locals are destroyed in reverse order: the lock is
    // released first, and only then does the destructor of the replaced future block until its
    // thread has ended.
    std::unique_ptr<ControlIdsAhead> replaced;
    std::lock_guard<std::mutex> guard(g_controlIdsAheadLock);
    replaced = std::exchange(g_controlIdsAhead, std::move(ahead)); // waited for outside the lock
}

// Hands the table out once. A different path returns null and leaves the slot for the load it was
// meant for; null also comes back when the thread could not use the file.
std::shared_ptr<const YXWindowMain::ControlIdTable> YXWindowMain::TakeControlIdsAhead(const std::wstring& path) {
    std::unique_ptr<ControlIdsAhead> ahead;
    {
        std::lock_guard<std::mutex> guard(g_controlIdsAheadLock);
        if (!g_controlIdsAhead || g_controlIdsAhead->path != path) return nullptr;
        // Moved out under the lock so that get() below can wait for the thread without blocking
        // other callers.
        ahead = std::move(g_controlIdsAhead);
    }
    return std::static_pointer_cast<const ControlIdTable>(ahead->table.get());
}

// Runs on the reading thread as well as directly, so it must not use window state. Entries keep
// their file order and duplicates; those are judged later, when ApplyControlIds adds the names.
std::shared_ptr<const YXWindowMain::ControlIdTable> YXWindowMain::ReadControlIdXml(const std::wstring& path,
                                                                                  bool* noFile) {
    *noFile = false;
    Yul::YXmp xml;
    if (!xml.LoadFile(path) || !xml.root) {
        *noFile = true;
        return nullptr;
    }
    Yul::YXmpData* windows = xml.root->FindChild(L"WINDOW_CONTROL_ID");
    Yul::YXmpData* controls = xml.root->FindChild(L"CONTROL_ID");
    // Both sections are required. If one is absent the result is null with noFile still false, so
    // LoadControlIdXml fails without setting the missing-file error.
    if (!windows || !controls) return nullptr;
    auto table = std::make_shared<ControlIdTable>();
    auto read = [](Yul::YXmpData* section, std::vector<std::pair<std::wstring, unsigned>>& into) {
        for (auto& child : section->children) {
            if (child->kind != Yul::XmpElement) continue;
            // The result of the attribute read is not checked, so the number needs a defined
            // starting value.
            unsigned number = 0;
            child->GetAttributeUInt(L"ID", &number);
            into.emplace_back(child->GetName(), number);
        }
    };
    read(windows, table->windows);
    read(controls, table->controls);
    return table;
}

bool YXWindowMain::LoadControlIdXml(const std::wstring& path) {
    // A file that the read ahead could not use is read again here, for its error.
    std::shared_ptr<const ControlIdTable> table = TakeControlIdsAhead(path);
    if (!table) {
        bool noFile = false;
        table = ReadControlIdXml(path, &noFile);
        if (noFile) SetLoadError(kSkinErrNoControlIdFile);
        if (!table) return false;
    }
    return ApplyControlIds(path, std::move(table));
}

// Window names are added before control names, so a name used in both sections is reported by
// AddControlId as a duplicate. The table is taken by value: the reset of controlIds_ cannot free
// it, even if it is the same table.
bool YXWindowMain::ApplyControlIds(const std::wstring& path, std::shared_ptr<const ControlIdTable> table) {
    names_.clear();
    controlIds_.reset();
    for (const auto& [name, number] : table->windows) {
        HWND item = FindDialogItem(ownerWindow, m_hWnd, static_cast<int>(number));
        // An id without a dialog item is left out without an error, and its name stays free for
        // the CONTROL_ID section.
        if (!item) continue;
        if (!AddWindowControlId(name, static_cast<int>(number), item)) return false;
    }
    for (const auto& [name, number] : table->controls)
        if (!AddControlId(name, static_cast<int>(number))) return false;
    // Path and table are recorded only after every name was accepted; UseControlIdsOf hands them
    // on to other windows.
    controlIdPath_ = path;
    controlIds_ = std::move(table);
    return true;
}

// A parent loaded from XML shares its table, so no file is read. One loaded from an ini file has
// no table, and the file is read again. Either way the dialog items are looked up anew for this
// window.
bool YXWindowMain::UseControlIdsOf(const YXWindowMain& parent) {
    if (parent.controlIds_) return ApplyControlIds(parent.controlIdPath_, parent.controlIds_);
    return LoadControlIdDefinitions(parent.controlIdPath_);
}

bool YXWindowMain::LoadControlIdIni(const std::wstring& path) {
    names_.clear();
    std::list<std::wstring> keys;
    Yul::IniReadSectionKeys(path, keys, L"WINDOW_CONTROL_ID");
    for (const std::wstring& key : keys) {
        const int number = Yul::AppIniReadInt(L"WINDOW_CONTROL_ID", key, 0, path);
        HWND item = FindDialogItem(ownerWindow, m_hWnd, number);
        if (!item) continue;
        if (!AddWindowControlId(key, number, item)) return false;
    }
    keys.clear();
    Yul::IniReadSectionKeys(path, keys, L"CONTROL_ID");
    for (const std::wstring& key : keys)
        if (!AddControlId(key, Yul::AppIniReadInt(L"CONTROL_ID", key, 0, path))) return false;
    controlIdPath_ = path;
    // Without a table, UseControlIdsOf falls back to the path, which keeps an older XML table from
    // being passed on for this ini file.
    controlIds_.reset();
    return true;
}

// Names must be unique, ids need not be: two names may share a number. Kind 0 marks an entry
// without a window handle.
bool YXWindowMain::AddControlId(const std::wstring& name, int controlId) {
    if (names_.count(name)) {
        SetLoadError(kSkinErrDuplicateId, L"%s,%d", {name, controlId});
        return false;
    }
    SYxControlInfo info;
    info.kind = 0;
    info.id = controlId;
    names_[name] = info;
    return true;
}

// Only a window that is not a child refuses a repeated name; in a child window the later entry
// replaces the earlier one. Kind 1 marks an entry that carries a window handle.
bool YXWindowMain::AddWindowControlId(const std::wstring& name, int controlId, HWND window) {
    if (!childWindow_ && names_.count(name)) {
        SetLoadError(kSkinErrDuplicateWindowId, L"%s,%d", {name, controlId});
        return false;
    }
    SYxControlInfo info;
    info.kind = 1;
    info.id = controlId;
    info.window = window;
    names_[name] = info;
    return true;
}

// Looks in the window's own names first, then either upwards or downwards. On false, info is left
// as the caller set it.
bool YXWindowMain::FindControlInfo(const std::wstring& name, SYxControlInfo& info, bool searchParent) const {
    auto it = names_.find(name);
    if (it != names_.end()) {
        info = it->second;
        return true;
    }
    // The containing window gives the whole answer here, so the search climbs to the outermost
    // window and goes down from there.
    if (searchParent && childWindow_ && containing_) return containing_->FindControlInfo(name, info, true);
    // The downward search passes false so that a child does not climb back to this window and
    // recurse without end. The cast relies on windowMarker being set only for windows.
    for (YXConBase* c : controls_)
        if (c->windowMarker && static_cast<const YXWindowMain*>(c)->FindControlInfo(name, info, false)) return true;
    return false;
}

// controlId may be null when only the existence of the name matters; it is not written when the
// name is unknown.
bool YXWindowMain::GetControlIdByName(const std::wstring& name, int* controlId, bool searchParent) const {
    SYxControlInfo info;
    if (!FindControlInfo(name, info, searchParent)) return false;
    if (controlId) *controlId = info.id;
    return true;
}

// ---- regions ----

HRGN CreateRegionFromBitmap(const YXSubBitmap* picture, DWORD key) {
    if (!picture || !picture->HasSurface()) return nullptr;
    // Each unbroken stretch of pixels that differ from the key becomes a rectangle one pixel high.
    // The whole 32-bit value is compared, so with key 0 an opaque black pixel (0xFF000000) still
    // belongs to the region.
    std::vector<RECT> runs;
    for (int y = 0; y < picture->height; ++y) {
        const DWORD* row = picture->Row(y);
        int x = 0;
        while (x < picture->width) {
            while (x < picture->width && row[x] == key) ++x;
            if (x >= picture->width) break;
            int start = x;
            while (x < picture->width && row[x] != key) ++x;
            // Right and bottom are exclusive: in a row of five pixels where only 2 and 3 differ
            // from the key, the scan stops at x = 4 and stores {2, y, 4, y + 1}.
            runs.push_back(RECT{start, y, x, y + 1});
        }
    }
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
    rgn->rdh.dwSize = sizeof(RGNDATAHEADER);
    rgn->rdh.iType = RDH_RECTANGLES;
    rgn->rdh.nCount = static_cast<DWORD>(runs.size());
    rgn->rdh.nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    rgn->rdh.rcBound = RECT{0, 0, picture->width, picture->height};
    // An all-key picture has no runs, and memcpy must not be given a null source even for zero
    // bytes.
    if (!runs.empty()) std::memcpy(rgn->Buffer, runs.data(), runs.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), rgn);
}

// The caller owns *region from the first line on, also when false is returned. Children are
// combined in file order, so order matters: a rectangle 0,0,100,100 followed by a "diff" of
// 20,20,40,40 leaves a square hole, while the reverse order leaves none.
bool CreateRegionFromElement(Yul::YXmpData* element, HRGN* region, int* code, std::wstring* detail,
                             YXWindowMain* window) {
    using namespace SkinKw::Region;
    *region = CreateRectRgn(0, 0, 0, 0);
    auto fail = [&](int c, std::wstring d) {
        *code = c;
        *detail = std::move(d);
        return false;
    };
    for (auto& child : element->children) {
        if (child->kind != Yul::XmpElement || child->GetName() != kRgn) return fail(kSkinErrRegionChild, child->GetName());
        std::wstring type, param, mode;
        if (!child->GetAttribute(kType, type)) return fail(kSkinErrRegionAttribute, std::wstring(kRgn) + L"," + kType);
        child->GetAttribute(kParam, param);
        child->GetAttribute(kMode, mode);
        // A missing or unknown mode counts as OR. The running region starts empty, so an AND on
        // the first child leaves it empty.
        const int combine = mode == kValAnd ? RGN_AND : mode == kValCopy ? RGN_COPY : mode == kValDiff ? RGN_DIFF
                          : mode == kValOr  ? RGN_OR  : mode == kValXor  ? RGN_XOR  : RGN_OR;
        const bool known = type == kValRect || type == kValEllipse || type == kValRoundrect || type == kValBitmap;
        if (!known) return fail(kSkinErrUnknownType, type);
        if (param.empty()) return fail(kSkinErrMissingAttribute, std::wstring(kType) + L"," + kParam);
        HRGN part = nullptr;
        if (type == kValBitmap) {
            YXSubBitmap* picture = window ? window->LoadImage(param) : nullptr;
            if (!picture) return fail(kSkinErrImage, param);
            part = CreateRegionFromBitmap(picture, 0);
            if (!part) return fail(kSkinErrBitmapRegion, std::wstring());
        } else {
            int v[6] = {0, 0, 0, 0, 0, 0};
            // Four numbers are left, top, right and bottom; a rounded rectangle adds the width and
            // height of its corner ellipse.
            SkinScanInts(param, v, type == kValRoundrect ? 6 : 4);
            if (type == kValRect) {
                RECT r{v[0], v[1], v[2], v[3]};
                part = CreateRectRgnIndirect(&r);
            } else if (type == kValEllipse) {
                part = CreateEllipticRgn(v[0], v[1], v[2], v[3]);
            } else {
                part = CreateRoundRectRgn(v[0], v[1], v[2], v[3], v[4], v[5]);
            }
        }
        // CombineRgn copies the shapes into the target, so the part can be deleted straight away.
        const int result = CombineRgn(*region, *region, part, combine);
        DeleteObject(part);
        if (result == ERROR) return fail(kSkinErrCombineRgn, std::wstring());
    }
    return true;
}

// SetWindowRgn takes over the region, so it is deleted here only when no live window can carry it.
// Afterwards appliedRegion_ serves only as a mark that a region was set and must not be used as a
// handle.
void YXWindowMain::ApplyWindowRegion(HRGN region) {
    if (!appliedRegion_ && !region) return;
    appliedRegion_ = region;
    // A popup, or a window without an owner, carries the region itself; otherwise the owner window
    // is the one to be cut.
    HWND carrier = (popupWindow || !ownerWindow) ? m_hWnd : ownerWindow;
    if (carrier && ::IsWindow(carrier))
        SetWindowRgn(carrier, region, TRUE);
    else if (region)
        DeleteObject(region);
}

bool YXWindowMain::UpdateRegionFromControls(int sizeType, int width, int height) {
    // Minimising must not rebuild the shape from a collapsed size; the region in place stays for
    // the restore.
    if (sizeType == SIZE_MINIMIZED) return true;
    if (!regionFromControls) {
        if (appliedRegion_) {
            HWND carrier = (popupWindow || !ownerWindow) ? m_hWnd : ownerWindow;
            if (carrier && ::IsWindow(carrier)) SetWindowRgn(carrier, nullptr, TRUE);
            appliedRegion_ = nullptr;
        }
        return true;
    }
    if (regionControls_.empty() || (width <= 0 && height <= 0)) return true;
    // The shapes follow the control rectangles, so the layout has to run first. Its redraw flag is
    // off meanwhile and gets its old value back.
    if ((sizeType == SIZE_RESTORED || sizeType == SIZE_MAXIMIZED) && regionLayout_) {
        const int saved = regionLayout_->redraw;
        regionLayout_->redraw = 0;
        regionLayout_->Layout(width, height);
        regionLayout_->redraw = saved;
    }
    HRGN total = CreateRectRgn(0, 0, 0, 0);
    for (YXConBase* c : regionControls_) {
        auto* shape = dynamic_cast<YXRegionShape*>(c);
        if (!shape || !shape->ShapeRegion()) continue;
        // A reference to the position the shape was last moved to. With origin 10,10 and a control
        // now at 25,10 the shape moves by 15,0 and the origin becomes 25,10; without that update
        // every pass would shift it again.
        POINT& origin = shape->ShapeOrigin();
        if (origin.x != c->rect.left || origin.y != c->rect.top) {
            OffsetRgn(shape->ShapeRegion(), c->rect.left - origin.x, c->rect.top - origin.y);
            origin = POINT{c->rect.left, c->rect.top};
        }
        if (CombineRgn(total, total, shape->ShapeRegion(), shape->ShapeCombineMode()) == ERROR) {
            DeleteObject(total);
            return false;
        }
    }
    // Ownership of the combined region passes on here; the controls keep their own shapes.
    ApplyWindowRegion(total);
    return true;
}
