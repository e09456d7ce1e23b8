// Drops from Qt's drag and drop: registered OLE targets get the drag and the
// data, file drops on windows that accept files arrive as WM_DROPFILES.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/Afx.h"
#include "platform/ui/WinOle.h"
#include "platform/ui/WinShell.h"
#include "platform/user/QtBackend.h"

#include <QApplication>
#include <QWidget>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <cstring>

using namespace uitest;

namespace {

// Sends Qt's drag events for one drag ending in a drop to a window's widget,
// choosing the receiving widget as Qt does: the deepest one under the point
// that accepts drops, which gets a leave and an enter when it changes.
struct Drag {
    // The widget is borrowed and must outlive the drag; the points given to the methods are in its
    // coordinates.
    explicit Drag(QWidget* w) : top(w) {}
    QWidget* top;
    // The widget that took the last enter and is still owed a leave; null before the first enter,
    // after a refused one and after a drop.
    QWidget* current = nullptr;
    // Events carry a pointer to this object, so it has to be filled before the first enter is
    // sent.
    QMimeData mime;
    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Read anew for each event, so a test can press or let go of Ctrl between two moves.
    Qt::KeyboardModifiers mods = Qt::NoModifier;

    // childAt gives null when the point is over the top widget itself, so the search starts there
    // instead. From a child it climbs through the parents and stops at the top, so it never leaves
    // the window.
    QWidget* Under(QPoint at) const {
        QWidget* w = top->childAt(at);
        if (!w) w = top;
        while (w && !w->acceptDrops()) w = w == top ? nullptr : w->parentWidget();
        return w;
    }
    // The widget for a point, after the leave and enter a change of widget brings; null when none takes drops.
    QWidget* Track(QPoint at, bool& accepted) {
        QWidget* w = Under(at);
        accepted = true;
        // Events go out just when the widget changes. With no widget before or after, accepted
        // stays true and the result is null, so callers have to look at both.
        if (w != current) {
            if (current) {
                QDragLeaveEvent leave;
                QApplication::sendEvent(current, &leave);
            }
            current = w;
            if (w) {
                QDragEnterEvent e(w->mapFrom(top, at), actions, &mime, Qt::LeftButton, mods);
                QApplication::sendEvent(w, &e);
                accepted = e.isAccepted();
                // A widget that refused is forgotten: it is owed no leave, a drop cannot reach it,
                // and the next call over it tries a new enter.
                if (!accepted) current = nullptr;
            }
        }
        return current;
    }
    bool Enter(QPoint at) {
        bool accepted = false;
        // Both halves count: over a place that takes no drops accepted is still true, and the null
        // widget alone makes this false.
        return Track(at, accepted) && accepted;
    }
    Qt::DropAction Move(QPoint at) {
        bool accepted = false;
        QWidget* w = Track(at, accepted);
        if (!w) return Qt::IgnoreAction;
        QDragMoveEvent e(w->mapFrom(top, at), actions, &mime, Qt::LeftButton, mods);
        QApplication::sendEvent(w, &e);
        // The event holds a proposed action even when it is refused, so acceptance is tested
        // before the action is believed.
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction Drop(QPoint at) {
        bool accepted = false;
        // A drop over a widget the drag has not visited yet still brings the leave and enter
        // first.
        QWidget* w = Track(at, accepted);
        if (!w) return Qt::IgnoreAction;
        QDropEvent e(QPointF(w->mapFrom(top, at)), actions, &mime, Qt::LeftButton, mods);
        QApplication::sendEvent(w, &e);
        // A drop ends the drag without a leave; clearing the widget keeps a later call from
        // sending one.
        current = nullptr;
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    }
};

// A drop target like the main window's: text is taken (moved, copied with
// Ctrl), file lists only looked at.
class TextTarget : public COleDropTarget {
public:
    std::vector<std::string> calls;
    // One entry for each enter, over and drop. A leave has no point, so after one the indexes no
    // longer match those in calls.
    std::vector<CPoint> points;
    std::wstring dropped;
    UINT filesSeen = 0;

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keys, CPoint pt) override {
        calls.push_back("enter");
        points.push_back(pt);
        EXPECT_NE(wnd, nullptr);
        // The files are counted before the effect is worked out, so filesSeen is filled even for a
        // drag that this target then refuses.
        CountFiles(data);
        return Effect(data, keys);
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keys, CPoint pt) override {
        calls.push_back("over");
        points.push_back(pt);
        return Effect(data, keys);
    }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint pt) override {
        calls.push_back("drop");
        points.push_back(pt);
        // The block belongs to the caller here: its text is copied while locked, then it is freed.
        if (HGLOBAL h = data->GetGlobalData(CF_UNICODETEXT)) {
            dropped = static_cast<const wchar_t*>(GlobalLock(h));
            GlobalUnlock(h);
            GlobalFree(h);
        }
        // Either effect counts as taken; a drop offered with no effect is answered FALSE.
        return (effect & DROPEFFECT_MOVE) != 0 || (effect & DROPEFFECT_COPY) != 0;
    }
    void OnDragLeave(CWnd*) override { calls.push_back("leave"); }

private:
    static DROPEFFECT Effect(COleDataObject* data, DWORD keys) {
        // The test is for CF_TEXT while OnDrop reads CF_UNICODETEXT, so dropped text has to be on
        // offer in both formats.
        if (!data->IsDataAvailable(CF_TEXT)) return DROPEFFECT_NONE;
        return (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    }
    void CountFiles(COleDataObject* data) {
        if (HGLOBAL h = data->GetGlobalData(CF_HDROP)) {
            // The index 0xFFFFFFFF asks for the number of files instead of a name.
            filesSeen = DragQueryFileW(static_cast<HDROP>(h), 0xFFFFFFFF, nullptr, 0);
            GlobalFree(h);
        }
    }
};

class DragDrop : public QtFixture {
protected:
    void SetUp() override {
        QtFixture::SetUp();
        // The window stands away from the screen's origin, so screen coordinates handed on as
        // client ones would not match the points the tests expect.
        host = std::make_unique<Host>(WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
        host->handler = [this](UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (msg != WM_DROPFILES) return std::nullopt;
            auto drop = reinterpret_cast<HDROP>(w);
            UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                // The size counts the closing zero, so at most 259 characters of a path are kept.
                wchar_t path[260];
                DragQueryFileW(drop, i, path, 260);
                droppedFiles.push_back(path);
            }
            // The point is read from the block, so this has to come before DragFinish frees it.
            DragQueryPoint(drop, &dropPoint);
            DragFinish(drop);
            return 0;
        };
        widget = vek::user::WidgetForWindow(host->hwnd);
        // A fatal failure in SetUp keeps the test body from running with a null widget.
        ASSERT_NE(widget, nullptr);
    }
    void TearDown() override {
        // The window goes first, while what the base fixture set up still stands and the members
        // its handler writes to are alive.
        host.reset();
        QtFixture::TearDown();
    }
    std::unique_ptr<Host> host;
    QWidget* widget = nullptr;
    std::vector<std::wstring> droppedFiles;
    // Starts outside any client area, so a point that was never filled in cannot pass for a real
    // one.
    POINT dropPoint{-1, -1};
};

TEST_F(DragDrop, TextReachesTheRegisteredTargetInClientCoordinates) {
    TextTarget target;
    CWnd* wnd = CWnd::FromHandle(host->hwnd);
    ASSERT_TRUE(target.Register(wnd));
    Drag d(widget);
    d.mime.setText(QStringLiteral("http://example.com/stream.m3u8\nsecond line"));
    EXPECT_TRUE(d.Enter(QPoint(20, 30)));
    EXPECT_EQ(d.Move(QPoint(25, 35)), Qt::MoveAction);
    // The widget stays the same, so the changed keys reach the target through a move alone,
    // without a new enter.
    d.mods = Qt::ControlModifier;
    EXPECT_EQ(d.Move(QPoint(26, 36)), Qt::CopyAction) << "Ctrl copies";
    d.mods = Qt::NoModifier;
    EXPECT_EQ(d.Drop(QPoint(40, 50)), Qt::MoveAction);
    EXPECT_EQ(target.dropped, L"http://example.com/stream.m3u8\nsecond line");
    // One enter, two overs and one drop make four; the lower bound leaves room for further overs.
    ASSERT_GE(target.calls.size(), 4u);
    EXPECT_EQ(target.calls.front(), "enter");
    EXPECT_EQ(target.calls.back(), "drop");
    EXPECT_EQ(target.points.front(), CPoint(20, 30));
    EXPECT_EQ(target.points.back(), CPoint(40, 50));
    // Done before the target, a local object, goes out of scope.
    target.Revoke();
    // after the revoke the window takes nothing
    Drag again(widget);
    again.mime.setText(QStringLiteral("x"));
    EXPECT_FALSE(again.Enter(QPoint(20, 30)));
}

TEST_F(DragDrop, FilesTheTargetRefusesArriveAsDropFiles) {
    TextTarget target;
    ASSERT_TRUE(target.Register(CWnd::FromHandle(host->hwnd)));
    // The window now has two takers: the target, which answers no effect for files, and its own
    // file acceptance, which has to step in.
    DragAcceptFiles(host->hwnd, TRUE);
    Drag d(widget);
    d.mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/media/a film.mkv")),
                    QUrl::fromLocalFile(QStringLiteral("/media/자막.smi"))});
    EXPECT_TRUE(d.Enter(QPoint(10, 10))) << "files are taken for the window";
    EXPECT_EQ(target.filesSeen, 2u) << "the target saw the file list";
    EXPECT_EQ(d.Drop(QPoint(60, 70)), Qt::CopyAction);
    // The message is waited for, since it need not have arrived when Drop returns.
    EXPECT_TRUE(PumpUntil([&] { return !droppedFiles.empty(); }, 2000));
    EXPECT_EQ(droppedFiles, (std::vector<std::wstring>{L"/media/a film.mkv", L"/media/자막.smi"}));
    // The point is that of the drop, not the 10, 10 of the enter.
    EXPECT_EQ(dropPoint.x, 60);
    EXPECT_EQ(dropPoint.y, 70);
    // The target had an enter, so it has to be told of the end by a leave although the files went
    // elsewhere.
    EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(), "drop"), 0);
    EXPECT_EQ(target.calls.back(), "leave");
    target.Revoke();
}

TEST_F(DragDrop, AChildThatAcceptsFilesGetsTheDropsOverIt) {
    // The list covers x 200 to 350 and y 150 to 250 of the parent, so 250, 200 lies on it and 10,
    // 10 does not.
    HWND list = CreateWindowExW(WS_EX_ACCEPTFILES, WC_LISTBOX, L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 200, 150, 150, 100,
                                host->hwnd, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<std::wstring> onList;
    WNDPROC old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(list, GWLP_WNDPROC));
    // The window procedure is a lambda turned into a plain function pointer, which cannot capture;
    // statics carry what it needs.
    static WNDPROC s_old;
    static std::vector<std::wstring>* s_seen;
    s_old = old;
    s_seen = &onList;
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DROPFILES) {
            wchar_t path[260];
            // Reads just the first name, enough for the single file dragged here.
            DragQueryFileW(reinterpret_cast<HDROP>(w), 0, path, 260);
            s_seen->push_back(path);
            DragFinish(reinterpret_cast<HDROP>(w));
            return 0;
        }
        return CallWindowProcW(s_old, h, m, w, l);
    }));
    Drag d(widget);
    d.mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/f/one.avi"))});
    // over the parent, which takes no files: refused
    EXPECT_FALSE(d.Enter(QPoint(10, 10)));
    // over the list
    EXPECT_EQ(d.Move(QPoint(250, 200)), Qt::CopyAction);
    EXPECT_EQ(d.Drop(QPoint(250, 200)), Qt::CopyAction);
    EXPECT_TRUE(PumpUntil([&] { return !onList.empty(); }, 2000));
    EXPECT_EQ(onList, std::vector<std::wstring>{L"/f/one.avi"});
    // The parent's handler would have filled this, so the drop went to the child alone.
    EXPECT_TRUE(droppedFiles.empty());
    // Put back before onList, which the replacement writes to, goes out of scope, and before the
    // messages of the destruction.
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    DestroyWindow(list);
}

TEST_F(DragDrop, RegistrationErrors) {
    TextTarget target;
    EXPECT_EQ(RegisterDragDrop(host->hwnd, &target), S_OK);
    EXPECT_EQ(RegisterDragDrop(host->hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RevokeDragDrop(host->hwnd), S_OK);
    EXPECT_EQ(RevokeDragDrop(host->hwnd), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7777), &target), DRAGDROP_E_INVALIDHWND);
    // The registration was revoked above, so the error comes from the null target and not from a
    // window already taken.
    EXPECT_EQ(RegisterDragDrop(host->hwnd, nullptr), E_INVALIDARG);
    EXPECT_FALSE(target.Register(nullptr));
}

TEST_F(DragDrop, DroppedFileBlocksAnswerTheirQueries) {
    HDROP drop = MakeDropFiles({L"/a", L"/long/name/here.mp4"}, POINT{3, 4}, false);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // The 19 characters leave out the closing zero; a buffer for the whole name needs 20.
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 19u) << "the length without a buffer";
    wchar_t small[5];
    // Five places hold four characters and the zero, and the answer counts the four.
    EXPECT_EQ(DragQueryFileW(drop, 1, small, 5), 4u) << "cut to the buffer";
    EXPECT_STREQ(small, L"/lon");
    // Two files have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(DragQueryFileW(drop, 2, small, 5), 0u);
    POINT pt{};
    EXPECT_TRUE(DragQueryPoint(drop, &pt)) << "in the client area";
    EXPECT_EQ(pt.x, 3);
    DragFinish(drop);
}

} // namespace
