/*
 * Runs skin windows inside a test process and records what they tell their owner. A static object
 * creates the Qt application while the program is still initialising, so pixmaps and windows can
 * be made in a test body. SkinHarness joins the pieces: SetUp picks the headless back end, then
 * makes the owner and the skin window, Build writes a description and passes it through LoadSkin,
 * and Commands reads the owner's notes. Messages find their Owner through a map keyed by window
 * handle, so notes grow just while that entry exists.
 */
#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConListBox.h"

#include "platform/core/Time.h"
#include "platform/text/TextConv.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <zlib.h>
#include <filesystem>
#include <map>

namespace skintest {

void EnsureApp() {
    // The function-local static runs the lambda once, and the application it creates is not
    // deleted at exit.
    static QApplication* app = [] {
        // A test program that uses more than one support file makes it once.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        // Qt reads the platform choice while the application is constructed, so the variable is
        // set first; a value from the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life, so they need static
        // storage.
        static int argc = 1;
        static char name[] = "test_skin";
        static char* argv[] = {name, nullptr};
        // As the window layer's start-up does: the web view needs shared contexts.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // The attribute above has to be set before this constructor runs.
        return new QApplication(argc, argv);
    }();
    (void)app;
}

namespace {
// Fonts need the application before any skin draws text.
struct MakeAppFirst {
    MakeAppFirst() { EnsureApp(); }
} g_makeApp;
} // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    MSG m;
    for (;;) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // The condition is tested after the queue is drained and before any wait, so one that
        // already holds returns at once, even with a zero timeout.
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives
        // 0x20, or 32 ms. The condition gets one last test, because processEvents may just have
        // met it.
        if (GetTickCount() - start > timeoutMs) return done();
        // Sleeps for at most 5 ms and wakes early for new input, which avoids a busy loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpAll() {
    MSG m;
    // Handling a Qt event can post window messages and the reverse, so one pass could leave some
    // behind. The fixed count ends the loop even when handlers keep posting.
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

fixture::Bytes PatternPng(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, pixel(x, y));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return fixture::Bytes(bytes.begin(), bytes.end());
}

fixture::Bytes PngHeaderOnly(uint32_t w, uint32_t h) {
    fixture::Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [](fixture::Bytes& out, uint32_t v) {
        // PNG numbers are big-endian, so the high byte goes first: 13 becomes 00 00 00 0D.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    fixture::Bytes chunk{'I', 'H', 'D', 'R'};
    put32(chunk, w);
    put32(chunk, h);
    for (uint8_t b : {8, 6, 0, 0, 0})
        chunk.push_back(b); // 8-bit RGBA, no interlace
    // The length counts the 13 data bytes alone (4 + 4 + 5), while the checksum below also covers
    // the four type letters, 17 bytes in all.
    put32(png, 13);
    png.insert(png.end(), chunk.begin(), chunk.end());
    put32(png, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    return png;
}

fixture::Bytes SolidPng(int w, int h, uint32_t argb) {
    return PatternPng(w, h, [argb](int, int) { return argb; });
}

SkinFolder::SkinFolder() = default;

void SkinFolder::Write(const std::string& name, const std::string& text) {
    Write(name, fixture::Bytes(text.begin(), text.end()));
}

void SkinFolder::Write(const std::string& name, const fixture::Bytes& bytes) {
    // Names with folders get their folders.
    std::error_code ignored;
    // An error here is dropped because the write below then fails and reports the name.
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path(), ignored);
    EXPECT_TRUE(fixture::WriteBytes(dir_ / name, bytes)) << name;
}

std::wstring SkinFolder::Path() const {
    return fixture::Wide(dir_.path()) + L"/";
}

namespace {

std::map<HWND, Owner*>& Owners() {
    static std::map<HWND, Owner*> owners;
    return owners;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = Owners().find(hwnd);
    if (it != Owners().end() && msg != WM_PAINT && msg != WM_ERASEBKGND && msg != WM_NCHITTEST &&
        msg != WM_SETCURSOR)
        it->second->notes.push_back(OwnerNote{msg, wParam, lParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

Owner::Owner(int width, int height, DWORD style) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = L"SkinTestOwner";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    hwnd = CreateWindowExW(0, L"SkinTestOwner", L"owner", style, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
    // Messages sent during CreateWindowExW, such as WM_CREATE, arrive before this entry exists and
    // are therefore not in the notes.
    Owners()[hwnd] = this;
}

Owner::~Owner() {
    // The entry goes first, so that messages sent by DestroyWindow are not recorded in an object
    // being destroyed. The window may already be gone, hence the IsWindow test.
    Owners().erase(hwnd);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

size_t Owner::Count(UINT msg) const {
    size_t n = 0;
    for (const OwnerNote& note : notes) n += note.msg == msg ? 1 : 0;
    return n;
}

// The pointer leads into the notes vector, so the next recorded message can invalidate it.
const OwnerNote* Owner::Last(UINT msg) const {
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->msg == msg) return &*it;
    return nullptr;
}

std::unique_ptr<YXWindowMain> MakeWindow(Owner& owner, int w, int h) {
    auto window = std::make_unique<YXWindowMain>();
    window->RegisterControlFactory(L"CustomListBoxControl", &CreateCustomListBoxControl);
    window->RegisterControlFactory(L"DMBControl", &CreateDMBControl);
    window->Create(owner.hwnd, RECT{0, 0, w, h}, WS_CHILD | WS_VISIBLE, 0);
    return window;
}

bool LoadSkin(YXWindowMain& window, const std::wstring& source, const std::wstring& file,
              const std::wstring& controlIds, int theme) {
    if (!window.SetSkinSource(source)) return false;
    if (!controlIds.empty() && !window.LoadControlIdDefinitions(controlIds)) return false;
    if (!window.LoadSkin(file)) return false;
    if (!window.BuildSkin(theme)) return false;
    window.ApplyTooltipStyle();
    return true;
}

std::string Description(const std::string& controls, const std::string& predefine,
                        const std::string& windowAttributes) {
    // The pieces are pasted in unescaped, so callers pass well-formed XML. The size matches the
    // harness's default windows.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<YXSkin>\n<SkinWindow Width=\"200\" Height=\"100\" "
           "BkgndColor=\"#000000\" " +
           windowAttributes + ">\n<PreDefine>" + predefine + "</PreDefine>\n<ControlDefine>\n" + controls +
           "\n</ControlDefine>\n</SkinWindow>\n</YXSkin>\n";
}

std::wstring ProgramFolder() {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return fixture::Wide(bin ? bin : ".") + L"/";
}

std::wstring DefaultSkinPath() {
    return ProgramFolder() + L"SKINS/default.vps";
}

std::wstring DefaultControlIdPath() {
    return ProgramFolder() + L"lang/ControlIDENG2.XML";
}

void SkinHarness::SetUp() {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    owner = std::make_unique<Owner>(200, 100);
    window = MakeWindow(*owner, 200, 100);
}

void SkinHarness::TearDown() {
    // The skin window is a child of the owner's window, so it goes first; otherwise destroying the
    // owner would destroy it under a live object.
    window.reset();
    owner.reset();
    PumpAll();
}

bool SkinHarness::Build(const std::string& xml, int width, int height) {
    if (width != 200 || height != 100) {
        ::SetWindowPos(owner->hwnd, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
        ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
    }
    folder.Write("skin.xml", xml);
    // An empty control-id file: the owner reads its file before every load, which
    // forgets the names the previous description defined.
    folder.Write("ids.ini", std::string("[CONTROL_ID]\n"));
    return LoadSkin(*window, folder.Path(), L"skin.xml", folder.Path() + L"ids.ini");
}

std::string SkinHarness::ErrorText() const {
    return vek::text::WideToUtf8(window->GetLoadErrorText());
}

std::vector<int> SkinHarness::Commands() {
    PumpAll();
    std::vector<int> ids;
    // The notes are not cleared, so a second call returns the earlier ids again, in order of
    // arrival and with duplicates.
    for (const OwnerNote& n : owner->notes)
        if (n.msg == WM_COMMAND) ids.push_back(static_cast<int>(LOWORD(n.wParam)));
    return ids;
}

LRESULT Mouse(HWND hwnd, UINT msg, int x, int y, WPARAM keys) {
    POINT screen{x, y};
    // These three messages carry screen coordinates in lParam; the others sent here keep client
    // coordinates.
    if (msg == WM_MOUSEWHEEL || msg == WM_NCMOUSEMOVE || msg == WM_NCHITTEST) ClientToScreen(hwnd, &screen);
    return SendMessageW(hwnd, msg, keys, MAKELPARAM(screen.x, screen.y));
}

bool SaveWindowShot(HWND hwnd, const std::string& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    std::string path = std::string(folder ? folder : (std::getenv("HOME") ? std::getenv("HOME") : ".")) + "/" + name;
    if (QWidget* widget = vek::user::WidgetForWindow(hwnd)) {
        // Pending painting is finished before the grab, so the picture shows the current state.
        UpdateWindow(hwnd);
        PumpAll();
        QPixmap shot = widget->grab();
        return !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
    }
    auto surface = vek::user::GetWindowSurface(hwnd);
    if (!surface || surface->width <= 0) return false;
    auto lock = vek::user::LockSurfaces();
    // The image wraps the surface's pixels without copying them, so the lock has to be held until
    // the copy is made.
    QImage image(reinterpret_cast<const uchar*>(surface->pixels.data()), surface->width, surface->height,
                 QImage::Format_RGB32);
    return image.copy().save(QString::fromStdString(path), "PNG");
}

} // namespace skintest
