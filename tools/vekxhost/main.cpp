// vekxhost: embeds the player control as a page would and runs a page-like
// script against it, printing results and events.
//
//   vekxhost [--register] [--param Name=Value]... (MODULE | --progid PROGID) [SCRIPT]
//
// Without SCRIPT the commands come from standard input. Exit code: the number
// of failed commands (capped at 100), 101 when the control cannot be made.

#include "platform/user/QtBackend.h"
#include "platform/user/WinUser.h"
#include "platform/user/UserLayer.h"
#include "platform/text/TextConv.h"
#include "tools/vekxhost/VekxHost.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// {632CC9D6-5602-4854-AFD2-6EFC59177DE5}
VEK_GUID(kControlClsid, 0x632CC9D6, 0x5602, 0x4854, 0xAF, 0xD2, 0x6E, 0xFC, 0x59, 0x17, 0x7D, 0xE5);

bool SaveWindowPicture(HWND window, const std::wstring& path) {
    QWidget* widget = vek::user::WidgetForWindow(window);
    if (!widget) return false;
    UpdateWindow(window);
    // A window that puts its picture on the X server itself has no painter
    // for Qt to render it with: its picture is read back from the server.
    QScreen* screen = widget->screen();
    const QPixmap shot = widget->testAttribute(Qt::WA_PaintOnScreen) && screen
                             ? screen->grabWindow(widget->winId())
                             : widget->grab();
    return shot.save(QString::fromStdWString(path), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    vek::user::StartGui(argc, argv);
    bool registerIt = false;
    std::wstring module, progId, scriptPath;
    std::vector<std::pair<std::wstring, std::wstring>> params;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--register") {
            registerIt = true;
        } else if (arg == "--param" && i + 1 < argc) {
            const std::wstring pair = vek::text::Utf8ToWide(argv[++i]);
            const size_t eq = pair.find(L'=');
            if (eq != std::wstring::npos) params.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        } else if (arg == "--progid" && i + 1 < argc) {
            progId = vek::text::Utf8ToWide(argv[++i]);
        } else if (module.empty() && progId.empty()) {
            module = vek::text::Utf8ToWide(arg);
        } else {
            scriptPath = vek::text::Utf8ToWide(arg);
        }
    }
    if (module.empty() && progId.empty()) {
        std::cerr << "usage: vekxhost [--register] [--param Name=Value]... (MODULE | --progid PROGID) [SCRIPT]\n";
        return 101;
    }
    std::vector<std::wstring> lines;
    {
        std::string line;
        std::ifstream file;
        std::istream* in = &std::cin;
        if (!scriptPath.empty()) {
            file.open(vek::text::WideToUtf8(scriptPath));
            in = &file;
        }
        while (std::getline(*in, line))
            lines.push_back(vek::text::Utf8ToWide(line));
    }
    int failures = 0;
    {
        vekxhost::Host host;
        host.onShot = SaveWindowPicture;
        const bool loaded = progId.empty() ? host.LoadModule(module, registerIt) : host.LoadByProgId(progId);
        if (!loaded || FAILED(host.Create(kControlClsid, params))) {
            std::cerr << "vekxhost: the control cannot be made\n";
            return 101;
        }
        std::wstring out;
        failures = vekxhost::RunScript(host, lines, out);
        std::cout << vek::text::WideToUtf8(out);
        const HRESULT unload = host.Destroy();
        std::cout << "unload " << (unload == S_OK ? "S_OK" : "S_FALSE") << "\n";
        host.UnloadModule();
    }
    return failures > 100 ? 100 : failures;
}
