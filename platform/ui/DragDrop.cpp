// Drag and drop onto windows: the OLE drop targets registered for windows
// (RegisterDragDrop) and the file drops of windows that accept files
// (WM_DROPFILES), fed by Qt's drag and drop on the windows' widgets. The
// dragged data are offered as a data object holding CF_HDROP (local files),
// CF_UNICODETEXT and CF_TEXT (text other than the files' own names) and
// CF_DIB (pictures). A window that has both a drop target and accepts files
// gets the file drop as WM_DROPFILES when its target refuses the drop.

#include "platform/ui/ClipboardData.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/WinOle.h"
#include "platform/ui/WinShell.h"

#include "platform/com/ComRuntime.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <map>
#include <mutex>

namespace vek::ui::detail {
namespace {

// ---- data object ----
class FormatEnum final : public IEnumFORMATETC {
public:
    // Takes the start index as well as the list, so that Clone can hand out an enumerator that
    // goes on from the same place.
    explicit FormatEnum(std::vector<UINT> formats, size_t at = 0) : formats_(std::move(formats)), at_(at) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumFORMATETC) {
            *out = static_cast<IEnumFORMATETC*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // The count starts at 1 for the creator. The new count is kept in a local because refs_ is
    // gone once the object has deleted itself.
    STDMETHODIMP_(ULONG) Release() override {
        ULONG r = --refs_;
        if (!r) delete this;
        return r;
    }
    // Hands out up to celt formats and moves on by as many. With 3 formats and celt 2, the first
    // call gives 2 and S_OK, the second gives 1 and S_FALSE.
    STDMETHODIMP Next(ULONG celt, FORMATETC* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        while (n < celt && at_ < formats_.size()) {
            out[n] = FORMATETC{static_cast<CLIPFORMAT>(formats_[at_]), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            ++n;
            ++at_;
        }
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override {
        at_ = std::min(formats_.size(), at_ + celt);
        return at_ < formats_.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        at_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = new FormatEnum(formats_, at_);
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    std::vector<UINT> formats_;
    size_t at_;
};

// The dragged data, copied out of Qt's mime data when the drag enters.
class DropData final : public IDataObject {
public:
    // Turns each format into bytes once and frees the global block at once, so GetData later works
    // without Qt's mime data. A format that yields no block is left out, so Has and EnumFormatEtc
    // do not offer it.
    explicit DropData(const QMimeData* mime) {
        for (UINT f : FormatsOf(mime)) {
            HGLOBAL h = GlobalFromMime(mime, f);
            if (!h) continue;
            data_.emplace_back(f, GlobalToBytes(h));
            GlobalFree(h);
        }
    }
    bool Has(UINT f) const {
        for (auto& [k, v] : data_)
            if (k == f) return true;
        return false;
    }
    // Builds a temporary CF_HDROP block from the kept bytes because DropToPaths reads a global
    // handle. The result is empty when the drag carries no files.
    std::vector<std::wstring> Files() const {
        for (auto& [k, v] : data_) {
            if (k != CF_HDROP) continue;
            HGLOBAL h = BytesToGlobal(v.data(), v.size());
            auto paths = DropToPaths(h);
            GlobalFree(h);
            return paths;
        }
        return {};
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG r = --refs_;
        if (!r) delete this;
        return r;
    }
    // Makes a new block on each successful call and leaves pUnkForRelease null, so the caller owns
    // the block and ReleaseStgMedium frees it with GlobalFree.
    STDMETHODIMP GetData(FORMATETC* fmt, STGMEDIUM* medium) override {
        if (!fmt || !medium) return E_INVALIDARG;
        HRESULT q = QueryGetData(fmt);
        if (q != S_OK) return q;
        for (auto& [k, v] : data_) {
            if (k != fmt->cfFormat) continue;
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = BytesToGlobal(v.data(), v.size());
            medium->pUnkForRelease = nullptr;
            return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
        }
        return DV_E_FORMATETC;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // The first failed check decides the error code. tymed is a bit mask, so a caller that asks
    // for TYMED_HGLOBAL | TYMED_ISTREAM passes: one shared bit is enough.
    STDMETHODIMP QueryGetData(FORMATETC* fmt) override {
        if (!fmt) return E_INVALIDARG;
        if (fmt->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (fmt->lindex != -1) return DV_E_LINDEX;
        if (!(fmt->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        return Has(fmt->cfFormat) ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<UINT> f;
        for (auto& [k, v] : data_) f.push_back(k);
        *out = new FormatEnum(std::move(f));
        return S_OK;
    }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so the object can end only through Release and has to be made with new.
    ~DropData() = default;
    std::atomic<ULONG> refs_{1};
    std::vector<std::pair<UINT, std::vector<uint8_t>>> data_;
};

// ---- registered targets ----
std::mutex g_lockDd;
// Allocated once and never freed, so it stays usable while static objects are being destroyed.
// Callers hold g_lockDd, and each entry owns one reference to its target.
std::map<HWND, IDropTarget*>& Targets() {
    static auto* m = new std::map<HWND, IDropTarget*>;
    return *m;
}

// The reference is added while the lock is held, so a RevokeDragDrop on another thread cannot free
// the target between lookup and use. The caller must Release the result.
IDropTarget* TargetOf(HWND h) {
    std::lock_guard<std::mutex> g(g_lockDd);
    auto it = Targets().find(h);
    if (it == Targets().end()) return nullptr;
    it->second->AddRef();
    return it->second;
}

bool AcceptsFiles(HWND h) {
    return (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
}

// Builds the key mask that OLE drop targets expect: the left button with Ctrl held gives
// MK_LBUTTON | MK_CONTROL.
DWORD KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    DWORD k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= MK_CONTROL;
    if (mods & Qt::AltModifier) k |= MK_ALT;
    return k;
}

DWORD Allowed(Qt::DropActions a) {
    DWORD e = 0;
    if (a & Qt::CopyAction) e |= DROPEFFECT_COPY;
    if (a & Qt::MoveAction) e |= DROPEFFECT_MOVE;
    if (a & Qt::LinkAction) e |= DROPEFFECT_LINK;
    return e;
}

// Qt takes one action, so copy wins over move and move over link: DROPEFFECT_COPY |
// DROPEFFECT_MOVE gives CopyAction.
Qt::DropAction ActionOf(DWORD effect) {
    if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
    if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Takes the drags of one window's widget (and its children's).
class DropFilter final : public QObject {
public:
    // The widget becomes the QObject parent, so the filter dies with it, and Over and Drop can
    // cast parent() back to QWidget.
    DropFilter(HWND hwnd, QWidget* widget) : QObject(widget), hwnd_(hwnd) {}
    // If the widget goes away in the middle of a drag, the target still gets its DragLeave and the
    // references are given back.
    ~DropFilter() override { Leave(); }

protected:
    // DragEnter copies the data and makes the first Over call, each DragMove goes through Over
    // again, and DragLeave or Drop ends the drag. Returning true keeps these events from the
    // widget's own handlers.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter: {
            auto* d = static_cast<QDragEnterEvent*>(e);
            // Clears what an earlier drag may have left. Otherwise its data object would leak and
            // Over could take the old target as already entered.
            Leave();
            data_ = new DropData(d->mimeData());
            Over(d, true);
            return true;
        }
        case QEvent::DragMove:
            Over(static_cast<QDragMoveEvent*>(e), false);
            return true;
        case QEvent::DragLeave:
            Leave();
            e->accept();
            return true;
        case QEvent::Drop:
            Drop(static_cast<QDropEvent*>(e));
            return true;
        default:
            return false;
        }
    }

private:
    // The window that takes a drag at a screen point: the window under it or
    // its nearest ancestor (up to ours) that has a target or accepts files.
    HWND Receiver(POINT pt, bool wantTarget) {
        HWND h = WindowFromPoint(pt);
        // A point outside our window and its children falls back to our own window.
        if (!h || (h != hwnd_ && !IsChild(hwnd_, h))) h = hwnd_;
        // The climb ends after hwnd_: from a grandchild it asks the grandchild, the child and then
        // hwnd_, but not the parents of hwnd_.
        for (; h; h = (h == hwnd_) ? nullptr : GetParent(h)) {
            if (wantTarget) {
                if (IDropTarget* t = TargetOf(h)) {
                    // The reference served only to test for a target; Over fetches its own.
                    t->Release();
                    return h;
                }
            } else if (AcceptsFiles(h)) {
                return h;
            }
        }
        return nullptr;
    }

    // Keeps the OLE call order: DragEnter when the receiving window changes, DragOver while it
    // stays the same. It leaves effect_ and filesWindow_ for Drop to act on.
    void Over(QDropEvent* d, bool entering) {
        QPoint g = static_cast<QWidget*>(parent())->mapToGlobal(d->position().toPoint());
        POINT pt{g.x(), g.y()};
        DWORD keys = KeyState(d->buttons(), d->modifiers());
        DWORD allowed = Allowed(d->possibleActions());
        HWND target = Receiver(pt, true);
        if (target != targetHwnd_) {
            // The old target must hear DragLeave before the next one gets DragEnter. The Release
            // matches the reference that TargetOf added.
            if (target_) {
                target_->DragLeave();
                target_->Release();
                target_ = nullptr;
            }
            targetHwnd_ = target;
            if (target) {
                target_ = TargetOf(target);
                // Goes in as the effects the source allows and comes back as the target's choice.
                // Masking it again means that a target answering MOVE to a copy-only source ends
                // up with DROPEFFECT_NONE.
                DWORD effect = allowed;
                if (target_ && target_->DragEnter(data_, keys, POINTL{pt.x, pt.y}, &effect) == S_OK)
                    effect_ = effect & allowed;
                else
                    effect_ = DROPEFFECT_NONE;
            }
        } else if (target_ && !entering) {
            DWORD effect = allowed;
            effect_ = target_->DragOver(keys, POINTL{pt.x, pt.y}, &effect) == S_OK ? (effect & allowed) : DROPEFFECT_NONE;
        }
        if (!target_) effect_ = DROPEFFECT_NONE;
        // Looked up apart from the OLE target, so the files may go to a different window than the
        // one whose target was asked.
        filesWindow_ = data_ && data_->Has(CF_HDROP) ? Receiver(pt, false) : nullptr;
        // The target's effect comes first. A file window counts only when that effect is none, and
        // then only as a copy: a source that allows just moving gives 0 and the drag is refused.
        DWORD shown = effect_ != DROPEFFECT_NONE ? effect_ : (filesWindow_ ? (allowed & DROPEFFECT_COPY) : DROPEFFECT_NONE);
        if (shown) {
            d->setDropAction(ActionOf(shown));
            d->accept();
        } else {
            d->ignore();
        }
    }

    void Drop(QDropEvent* d) {
        if (!data_) data_ = new DropData(d->mimeData());
        // The drop point may differ from the last move, so the target and effect are brought up to
        // date first.
        Over(d, false);
        QPoint g = static_cast<QWidget*>(parent())->mapToGlobal(d->position().toPoint());
        POINT pt{g.x(), g.y()};
        DWORD keys = KeyState(d->buttons(), d->modifiers());
        bool done = false;
        if (target_ && effect_ != DROPEFFECT_NONE) {
            DWORD effect = effect_;
            IDropTarget* t = target_;
            // Cleared before the call, so that the Leave at the end does not send DragLeave after
            // Drop; a target gets one or the other. The local pointer carries the reference until
            // its Release.
            target_ = nullptr;
            targetHwnd_ = nullptr;
            t->Drop(data_, keys, POINTL{pt.x, pt.y}, &effect);
            t->Release();
            d->setDropAction(ActionOf(effect));
            d->accept();
            done = true;
        } else if (filesWindow_ && IsWindow(filesWindow_)) {
            // The target refused the drop, so its part of the drag is closed before the files go
            // to the window.
            if (target_) {
                target_->DragLeave();
                target_->Release();
                target_ = nullptr;
                targetHwnd_ = nullptr;
            }
            POINT client = pt;
            // The point stored with the files is relative to the receiving window, which is why
            // the non-client flag passed below is false.
            ScreenToClient(filesWindow_, &client);
            HGLOBAL drop = PathsToDrop(data_->Files(), client, false);
            if (drop)
                vek::user::PostMessageOwned(filesWindow_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0,
                                            [drop] { GlobalFree(drop); });
            d->setDropAction(Qt::CopyAction);
            d->accept();
            done = true;
        }
        if (!done) d->ignore();
        Leave();
    }

    // Resets each pointer it releases, so calling it again, from the next DragEnter or the
    // destructor, does nothing more.
    void Leave() {
        if (target_) {
            target_->DragLeave();
            target_->Release();
            target_ = nullptr;
        }
        targetHwnd_ = nullptr;
        filesWindow_ = nullptr;
        effect_ = DROPEFFECT_NONE;
        if (data_) {
            data_->Release();
            data_ = nullptr;
        }
    }

    HWND hwnd_;
    DropData* data_ = nullptr;
    // Holds a reference while set; Over, Drop and Leave give it back.
    IDropTarget* target_ = nullptr;
    HWND targetHwnd_ = nullptr;
    HWND filesWindow_ = nullptr;
    DWORD effect_ = DROPEFFECT_NONE;
};

void HookWidget(HWND hwnd) {
    QWidget* w = HostWidget(hwnd);
    if (!w) return;
    w->setAcceptDrops(true);
    // the filter has no meta-object of its own: it is found by name
    static const QString kName = QStringLiteral("vek-drop-filter");
    // RegisterDragDrop and DragAcceptFiles can both hook the same window. One filter serves both,
    // since Receiver looks up targets and the style bit anew during the drag.
    if (w->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new DropFilter(hwnd, w);
    filter->setObjectName(kName);
    w->installEventFilter(filter);
}

} // namespace
} // namespace vek::ui::detail

using namespace vek::ui::detail;

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!target) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    {
        std::lock_guard<std::mutex> g(g_lockDd);
        if (Targets().count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
        // The map's own reference, given back by RevokeDragDrop.
        target->AddRef();
        Targets()[hwnd] = target;
    }
    HookWidget(hwnd);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    IDropTarget* t = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lockDd);
        auto it = Targets().find(hwnd);
        if (it == Targets().end()) return IsWindow(hwnd) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        t = it->second;
        Targets().erase(it);
    }
    // Released after the lock is gone: the last Release runs the target's own code, which may call
    // back into this API, and g_lockDd is not recursive.
    t->Release();
    return S_OK;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    // Turning acceptance off only clears the bit. The filter stays, but Receiver no longer picks
    // this window for files.
    SetWindowLongW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES)));
    if (accept) HookWidget(hwnd);
}

namespace vek::ui::detail {
// Windows made with WS_EX_ACCEPTFILES take file drops from the start.
void HookAcceptFiles(HWND hwnd) {
    if (AcceptsFiles(hwnd)) HookWidget(hwnd);
}
} // namespace vek::ui::detail

void ReleaseStgMedium(LPSTGMEDIUM medium) {
    if (!medium) return;
    // When pUnkForRelease is set, that object owns the storage, so the handle itself must not be
    // freed here.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
        case TYMED_HGLOBAL:
            if (medium->hGlobal) GlobalFree(medium->hGlobal);
            break;
        case TYMED_ISTREAM:
        case TYMED_ISTORAGE:
            // pstm and pstg share a union and both are COM interfaces, so one Release through
            // IUnknown serves streams and storages.
            if (medium->pstm) reinterpret_cast<IUnknown*>(medium->pstm)->Release();
            break;
        case TYMED_FILE:
            if (medium->lpszFileName) CoTaskMemFree(medium->lpszFileName);
            break;
        default:
            break;
        }
    }
    // With the medium emptied, a second call finds TYMED_NULL and frees nothing twice.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

namespace {
thread_local int t_oleCount = 0;
}

HRESULT OleInitialize(LPVOID) {
    // Counts per thread: the first call returns S_OK and a nested one S_FALSE. Both count, so each
    // needs its OleUninitialize.
    return t_oleCount++ ? S_FALSE : S_OK;
}

void OleUninitialize() {
    if (t_oleCount > 0) --t_oleCount;
}

// ---- dropped files ----
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT maxCount) {
    auto paths = DropToPaths(reinterpret_cast<HGLOBAL>(drop));
    if (index == 0xFFFFFFFF) return static_cast<UINT>(paths.size());
    if (index >= paths.size()) return 0;
    const std::wstring& p = paths[index];
    if (!file) return static_cast<UINT>(p.size());
    return static_cast<UINT>(CopyOut(p, file, static_cast<int>(maxCount)));
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    std::vector<uint8_t> b = GlobalToBytes(reinterpret_cast<HGLOBAL>(drop));
    if (b.size() < sizeof(DROPFILES) || !point) return FALSE;
    DROPFILES d;
    // Copied out, because a byte buffer need not be aligned for DROPFILES.
    std::memcpy(&d, b.data(), sizeof d);
    *point = d.pt;
    return d.fNC ? FALSE : TRUE;
}

void DragFinish(HDROP drop) {
    if (drop) GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

HDROP MakeDropFiles(const std::vector<std::wstring>& paths, POINT pt, bool nonClient) {
    return reinterpret_cast<HDROP>(PathsToDrop(paths, pt, nonClient));
}
