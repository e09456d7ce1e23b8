// Loading and redrawing the built-in default skin, each against the plain work
// underneath it, alternating in one run:
//
// load:    source (SKINS/default.vps), control-id file, description, build
//          with its script, first layout at 1280 x 720; against reading the
//          same package entries and parsing the description with Qt's XML
//          reader and decoding every picture with QImage (the raw floor).
// redraw:  the whole 1280 x 720 window painted from its controls and handed to
//          the window; against one QPainter source-over composite of a
//          1280 x 720 picture (every pixel touched once).
// reset:   what the skin does on a resize or theme change (every control's
//          drawing state reset, layout, redraw), for reference.
//
// The output is checked: the skin loads without error with every control the
// player binds, and every redraw leaves exactly the same pixels.
//
// BENCH skin.load_ms                the skin load
// BENCH skin.load_floor_ms          reading + XML + picture decoding alone
// BENCH skin.redraw_ms              a full redraw
// BENCH skin.redraw_floor_ms        one full-window composite
// BENCH skin.reset_ms               reset + layout + redraw
//
// Then the skin script and the overlay window figures (BenchSkinLayers.cpp).

#include "bench/BenchTiming.h"
#include "bench/skin/BenchSkinLayers.h"

#include "skin/YXConListBox.h"
#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "common/Archive.h"
#include "common/ArchiveReader.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;
const int kRounds = bench::QuickOr(1, 15);

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring ProgramFolder() {
    if (const char* bin = std::getenv("VEK_BIN_DIR")) return vek::text::Utf8ToWide(bin) + L"/";
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return vek::text::Utf8ToWide(exe.substr(0, exe.rfind('/') + 1));
}

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

struct Skin {
    HWND owner = nullptr;
    std::unique_ptr<YXWindowMain> window;
    Skin() {
        owner = CreateWindowExW(0, L"BenchSkinOwner", L"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                nullptr, nullptr);
        window = std::make_unique<YXWindowMain>();
        window->RegisterControlFactory(L"CustomListBoxControl", &CreateCustomListBoxControl);
        window->RegisterControlFactory(L"DMBControl", &CreateDMBControl);
        window->Create(owner, RECT{0, 0, kWidth, kHeight}, WS_CHILD | WS_VISIBLE, 0);
    }
    ~Skin() {
        window.reset();
        DestroyWindow(owner);
        Pump();
    }
    bool Load(const std::wstring& folder) {
        return window->SetSkinSource(folder + L"SKINS/default.vps") &&
               window->LoadControlIdDefinitions(folder + L"lang/ControlIDENG2.XML") && window->LoadSkin(L"SKIN.XML") &&
               window->BuildSkin(0);
    }
};

// The raw floor of a load: every entry read from the package, the description
// walked with Qt's XML reader, every picture decoded.
size_t LoadFloor(const std::wstring& package) {
    CArchiveReader reader;
    if (!reader.Open(package.c_str()) || !reader.reader) return 0;
    std::vector<std::wstring> names;
    for (const auto& entry : reader.reader->GetEntries()) names.push_back(entry->name);
    size_t work = 0;
    for (const std::wstring& name : names) {
        if (!reader.reader->FindEntry(name)) continue;
        std::vector<char> bytes(reader.reader->GetSelectedSize());
        if (bytes.empty() || !reader.reader->ExtractToMemory(name, bytes.data(), static_cast<DWORD>(bytes.size())))
            continue;
        const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".png") == 0) {
            QImage image = QImage::fromData(data).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            work += static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, L".XML") == 0) {
            QXmlStreamReader xml(data);
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement) work += static_cast<size_t>(xml.attributes().size());
        }
    }
    return work;
}

uint64_t Checksum(const YXSubBitmap* buffer) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < buffer->height; ++y) {
        const DWORD* row = buffer->Row(y);
        for (int x = 0; x < buffer->width; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    vek::user::SelectBackend(vek::user::Backend::Headless);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"BenchSkinOwner";
    RegisterClassExW(&wc);
    const std::wstring folder = ProgramFolder();

    // The output first: a load without error, the controls the player binds, a redraw that repeats exactly.
    uint64_t reference = 0;
    {
        Skin skin;
        if (!skin.Load(folder)) {
            std::fprintf(stderr, "bench_skin: the default skin does not load: %s\n",
                         vek::text::WideToUtf8(skin.window->GetLoadErrorText()).c_str());
            return 1;
        }
        for (int id : {500, 200, 201, 32780, 32841, 303, 305, 306, 1000, 1001, 400}) {
            if (!skin.window->GetControl(id)) {
                std::fprintf(stderr, "bench_skin: control %d is missing\n", id);
                return 1;
            }
        }
        skin.window->PresentBuffer(nullptr, nullptr);
        reference = Checksum(skin.window->BackBuffer());
    }
    if (LoadFloor(folder + L"SKINS/default.vps") == 0) {
        std::fprintf(stderr, "bench_skin: the package reads as empty\n");
        return 1;
    }

    // Alternating rounds: skin load, raw floor.
    double load = 1e30, loadFloor = 1e30;
    bool loaded = true;
    size_t floorWork = 0;
    for (int round = 0; round < kRounds; ++round) {
        load = std::min(load, bench::BestSeconds(1, [&] {
                            Skin skin;
                            loaded = loaded && skin.Load(folder);
                        }));
        loadFloor = std::min(loadFloor, bench::BestSeconds(1, [&] { floorWork += LoadFloor(folder + L"SKINS/default.vps"); }));
    }

    // Alternating rounds: full redraw, one composite of the same size.
    Skin skin;
    if (!skin.Load(folder)) return 1;
    YXWindowMain* w = skin.window.get();
    QImage source(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied), target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(40, 60, 80, 200));
    target.fill(Qt::black);
    double redraw = 1e30, redrawFloor = 1e30, reset = 1e30;
    bool same = true;
    for (int round = 0; round < kRounds * 4; ++round) {
        redraw = std::min(redraw, bench::BestSeconds(1, [&] { w->PresentBuffer(nullptr, nullptr); }));
        same = same && Checksum(w->BackBuffer()) == reference;
        redrawFloor = std::min(redrawFloor, bench::BestSeconds(1, [&] {
                                   QPainter p(&target);
                                   p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                                   p.drawImage(0, 0, source);
                               }));
        if (round % 4 == 0) {
            reset = std::min(reset, bench::BestSeconds(1, [&] { w->ResetSkin(); }));
            same = same && Checksum(w->BackBuffer()) == reference;
        }
    }
    if (!loaded || !same) {
        std::fprintf(stderr, "bench_skin: %s\n", !loaded ? "a load failed" : "a redraw changed the pixels");
        return 1;
    }
    std::printf("BENCH skin.load_ms %.2f ms\n", load * 1000.0);
    std::printf("BENCH skin.load_floor_ms %.2f ms\n", loadFloor * 1000.0);
    std::printf("BENCH skin.redraw_ms %.3f ms\n", redraw * 1000.0);
    std::printf("BENCH skin.redraw_floor_ms %.3f ms\n", redrawFloor * 1000.0);
    std::printf("BENCH skin.reset_ms %.3f ms\n", reset * 1000.0);
    if (!RunLayerFigures()) return 1;
    return floorWork > 0 ? 0 : 1;
}
