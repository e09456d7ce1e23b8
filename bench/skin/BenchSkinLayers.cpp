// The skin script and the overlay window, each against the plain work under it,
// alternating in one run:
//
// script:  a 300-line script of the kind skins carry (globals, event
//          handlers, helpers calling natives) scanned and parsed; against
//          scanning it alone. Checked: every function is declared, "main"
//          runs and a call with values reaches its function.
// overlay: the overlay window at 1920 x 1080 with a clock, a two-line message
//          and a second subtitle from an SRT file, redrawn and pushed with
//          UpdateLayeredWindow; against the same window redrawn with nothing
//          to show (the clear and the push alone). Checked: all three show.
//
// BENCH skin.script_parse_ms        scan + parse of the script
// BENCH skin.script_scan_ms         scan alone
// BENCH skin.overlay_redraw_ms      a full overlay redraw, its texts as at the
//                                   last redraw (the window keeps their pictures)
// BENCH skin.overlay_message_change_ms a full redraw right after the message
//                                   changed (its outlined text rendered again)
// BENCH skin.overlay_redraw_floor_ms the same window with nothing to draw

#include "bench/skin/BenchSkinLayers.h"

#include "bench/BenchTiming.h"

#include "skin/layered/DlgLayeredWnd.h"
#include "skin/script/YXScriptHost.h"

#include "app/GlobalSetting.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/text/TextConv.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <unistd.h>

namespace bench_skin_layers {

// The script text handed to the scanner, as one wide raw string. The SCRIPT delimiter is needed
// because the text holds "(no title)", whose closing bracket and quote would end a raw string with
// no delimiter. The fifteen short handlers from OnInit to OnEnd differ in name and in the number
// added to playing * 2. With playing at 0, OnInit gets step 0 and takes the last branch, OnResume
// gets 3 and sets a colour, and OnRestore gets 11, which Clamp cuts to 10.
const wchar_t* const kScript = LR"SCRIPT(// Skin behaviour
int playing;
int screenMode;
int channelShown;
string lastTitle;
double volumeScale;
int clicks[4];

string Pad(string s, int n) {
  if (n < 1) return s;
  return Pad(s + " ", n - 1);
}

int Clamp(int v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

void ShowBoth(string a, string b, int on) {
  ShowControl(a, on);
  ShowControl(b, on);
}

void OnInit() {
  int step;
  string label;
  step = Clamp(playing * 2 + 0, 0, 10);
  label = "OnInit" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnStop() {
  int step;
  string label;
  step = Clamp(playing * 2 + 1, 0, 10);
  label = "OnStop" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnPause() {
  int step;
  string label;
  step = Clamp(playing * 2 + 2, 0, 10);
  label = "OnPause" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnResume() {
  int step;
  string label;
  step = Clamp(playing * 2 + 3, 0, 10);
  label = "OnResume" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnMute() {
  int step;
  string label;
  step = Clamp(playing * 2 + 4, 0, 10);
  label = "OnMute" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnUnmute() {
  int step;
  string label;
  step = Clamp(playing * 2 + 5, 0, 10);
  label = "OnUnmute" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnOpen() {
  int step;
  string label;
  step = Clamp(playing * 2 + 6, 0, 10);
  label = "OnOpen" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnClose() {
  int step;
  string label;
  step = Clamp(playing * 2 + 7, 0, 10);
  label = "OnClose" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnPlaylistShow() {
  int step;
  string label;
  step = Clamp(playing * 2 + 8, 0, 10);
  label = "OnPlaylistShow" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnPlaylistHide() {
  int step;
  string label;
  step = Clamp(playing * 2 + 9, 0, 10);
  label = "OnPlaylistHide" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnMinimize() {
  int step;
  string label;
  step = Clamp(playing * 2 + 10, 0, 10);
  label = "OnMinimize" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnRestore() {
  int step;
  string label;
  step = Clamp(playing * 2 + 11, 0, 10);
  label = "OnRestore" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnMaximize() {
  int step;
  string label;
  step = Clamp(playing * 2 + 12, 0, 10);
  label = "OnMaximize" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnSeek() {
  int step;
  string label;
  step = Clamp(playing * 2 + 13, 0, 10);
  label = "OnSeek" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnEnd() {
  int step;
  string label;
  step = Clamp(playing * 2 + 14, 0, 10);
  label = "OnEnd" + ":" + itoa(step);
  if (step > 5) {
    SetControlText("msg", label);
    ShowBoth("btn_play", "btn_pause", step % 2);
  } else if (step == 3) {
    SetControlTextColor("msg", 0xFF8800);
  } else {
    ShowControl("msg", 0);
  }
  clicks = clicks + 1;
}

void OnPlay(string title, string extra) {
  playing = 1;
  lastTitle = title;
  if (title == "") title = "(no title)";
  lastTitle = Pad(title, 2);
  SetControlText("title", lastTitle);
  ShowBoth("btn_pause", "btn_stop", 1);
  ShowControl("btn_play", 0);
}

void OnScreenModeChange(int mode) {
  screenMode = mode;
  if (mode == 0) {
    ShowBoth("caption", "seek", 1);
  } else {
    if (mode == 1) ShowControl("caption", 0); else ShowBoth("caption", "seek", 0);
  }
}

void OnChannelToggle(int on) {
  channelShown = on;
  ShowControl("channel", on);
  if (on) SetImageNum("btn_channel", 1); else SetImageNum("btn_channel", 0);
}

void OnChannelToggle2(int on, int animate) {
  OnChannelToggle(on);
  if (animate) RefreshAll("");
}

void main() {
  playing = 0;
  screenMode = 0;
  volumeScale = 1.0;
  lastTitle = "";
  SetControlText("title", "Vek");
  OnScreenModeChange(0);
  OnChannelToggle(0);
}
)SCRIPT";

// Used both to size the window and to cut its picture into quarters for the ink checks, so the
// bands follow if the size changes: at 1080 rows a quarter is 270.
constexpr int kOverlayWidth = 1920, kOverlayHeight = 1080;

// Natives the script calls, doing nothing.
void ShowControl(const wchar_t*, int32_t) {}
// Empty bodies keep window work out of the script check: a call still goes through the host's
// argument passing, and then ends here.
void SetControlText(const wchar_t*, const wchar_t*) {}
void SetControlTextColor(const wchar_t*, int32_t) {}
void SetImageNum(const wchar_t*, int32_t) {}
void RefreshAll(const wchar_t*) {}
// The one native with a result. The handlers join it to a string, as in "OnInit" + ":" +
// itoa(step), so it has to hand back text: 10 becomes "10".
std::wstring Itoa(int32_t n) { return std::to_wstring(n); }

// Binds the C++ functions to the names the script uses. It has to run on a host before that host
// runs the script. The chain stops at the first registration that fails and the result is then
// false.
bool RegisterNatives(YXScriptHost& host) {
    // The letters must agree with the C++ signature: the first stands for the result and the rest
    // for the parameters in order. "Vsi" goes with void(const wchar_t*, int32_t), and "Si" with a
    // std::wstring made from an int32_t. A changed native needs its letters changed too.
    return host.RegisterFunction<&ShowControl>(L"ShowControl", L"Vsi") &&
           host.RegisterFunction<&SetControlText>(L"SetControlText", L"Vss") &&
           host.RegisterFunction<&SetControlTextColor>(L"SetControlTextColor", L"Vsi") &&
           host.RegisterFunction<&SetImageNum>(L"SetImageNum", L"Vsi") &&
           host.RegisterFunction<&RefreshAll>(L"RefreshAll", L"Vs") && host.RegisterFunction<&Itoa>(L"itoa", L"Si");
}

// Counts function declarations by walking the chain of top-level statements. Bodies are not
// entered, and globals such as "int playing;" add 0. A null root gives 0, which fails the caller's
// minimum. The pointers are only borrowed: the tree stays owned by the caller's root.
int CountFunctions(const SStmt* root) {
    int n = 0;
    for (const SStmt* s = root; s; s = s->next.get())
        n += s->kind == YXS_STMT_FUNC_DECL;
    return n;
}

// Proves the script parses and runs before any timing, so a broken engine can't report a fast
// figure. A failed check returns false with no BENCH line printed from here.
bool ScriptFigures() {
    const std::wstring text = kScript;
    {
        // The objects of the check live in their own block and are gone before the timing starts.
        YXScriptLexer lexer;
        YXScriptParser parser;
        SStmtPtr root;
        // Tokenize and Parse report failure with a non-zero result, the opposite of the host's
        // calls below. The order matters: Parse reads the tokens that Tokenize left in the lexer,
        // and the tree is counted only when both succeeded. The script declares 23 functions,
        // above the minimum of 20, so taking out more than three of them needs a lower limit here.
        if (lexer.Tokenize(text) || parser.Parse(lexer.Tokens(), root) || CountFunctions(root.get()) < 20) {
            std::fprintf(stderr, "bench_skin: the script does not parse\n");
            return false;
        }
        YXScriptHost host;
        int code = 0;
        // The natives go in first, then the whole text runs, which declares the functions. The
        // second Run passes only "main();", so it succeeds only if the host keeps declarations
        // from one Run to the next. OnPlay takes two strings, hence two values: with "t" the
        // script calls Pad("t", 2), which calls itself with 1 and then 0 and returns "t" followed
        // by two spaces.
        if (!RegisterNatives(host) || !host.Run(text, nullptr, &code) || !host.HasFunction(L"main") ||
            !host.Run(L"main();", nullptr, &code) ||
            !host.CallFunction(L"OnPlay", {YXSVal::String(L"t"), YXSVal::String(L"")}, nullptr, &code)) {
            std::fprintf(stderr, "bench_skin: the script does not run: %d\n", code);
            return false;
        }
    }
    // Start values far above any real time in seconds, so the first measurement replaces them.
    double parse = 1e30, scan = 1e30;
    // Collects something from each timed run, so the compiler can't drop the work as unused.
    size_t sink = 0;
    // Parse and scan take turns within each round, so a slow spell of the machine tends to hit
    // both. The smallest time over the rounds is kept, as interruptions only ever add time.
    for (int round = 0; round < 20; ++round) {
        // Lexer, parser and tree are made inside the timed body, so each run starts empty and the
        // cost of building and freeing them is part of the figure.
        parse = std::min(parse, bench::BestSeconds(5, [&] {
                             YXScriptLexer lexer;
                             YXScriptParser parser;
                             SStmtPtr root;
                             // The results are not looked at here, because the same text already
                             // passed the check above. This scan is part of the parse figure: the
                             // parser's own share is the difference between the two printed
                             // numbers.
                             lexer.Tokenize(text);
                             parser.Parse(lexer.Tokens(), root);
                             sink += root != nullptr;
                         }));
        // The baseline: the same text and the same fresh lexer, without parser or tree.
        scan = std::min(scan, bench::BestSeconds(5, [&] {
                            YXScriptLexer lexer;
                            lexer.Tokenize(text);
                            sink += lexer.Tokens().size();
                        }));
    }
    // Zero would mean that no run gave a tree or a token, so there is nothing worth printing.
    if (!sink) return false;
    std::printf("BENCH skin.script_parse_ms %.3f ms\n", parse * 1000.0);
    std::printf("BENCH skin.script_scan_ms %.3f ms\n", scan * 1000.0);
    return true;
}

// Pixels with some alpha inside a band of rows.
size_t InkIn(HWND hwnd, int top, int bottom) {
    int w = 0, h = 0;
    // Fills in w and h as well as returning the pixels, so it has to come before the loops that
    // use them. The pixels are read as rows of w values, one after the other, from the top.
    const std::vector<uint32_t> pixels = vek::gdi::testing::LayeredContent(hwnd, &w, &h);
    size_t n = 0;
    // The band is cut to the picture: a negative top starts at row 0 and a bottom past the end
    // stops at h. An empty picture gives 0. The top byte of a pixel is its alpha, so 0x80000000
    // counts as ink and 0x00FFFFFF does not.
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
        for (int x = 0; x < w; ++x)
            n += (pixels[static_cast<size_t>(y) * w + x] >> 24) != 0;
    return n;
}

// Sets up one window with all three texts, checks the picture, then times three kinds of redraw on
// that same window. The settings it writes are global and are not put back: after the last round
// the clock, message and second subtitle flags are 0.
bool OverlayFigures() {
    // A writable array, because mkdtemp puts the real folder name over the six X characters in
    // place. The subtitle path can therefore only be built after that call.
    char folderTemplate[] = "/tmp/bench-skin-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return false;
    const std::string srt = std::string(folderTemplate) + "/second.srt";
    {
        // The block closes the stream, and so flushes the file, before the window loads it.
        std::ofstream out(srt, std::ios::binary);
        // One cue, shown from half a second to one minute. The subtitle time set further down has
        // to fall inside it, or no subtitle is drawn.
        out << "1\r\n00:00:00,500 --> 00:01:00,000\r\nA second subtitle line\r\n\r\n";
    }
    // The window's redraw follows these global settings, which is how the rounds below switch the
    // texts on and off without touching the window itself.
    CGlobalSetting& s = g_setting;
    s.bLayerShowClock = 1;
    s.sLayerClockFont = L"DejaVu Sans";
    // The doubled backslash puts a backslash and the letter n into the format, not a line break
    // character.
    s.sLayerClockFormat = L"%D(%W)\\n%h:%m:%s";
    s.nLayerClockSizeMode = 1;
    s.nLayerClockCharsPerLine = 72;
    s.bActiveMsg = 1;
    s.msgDrawType = 2;
    s.msgFontStyle.SetFaceName(L"DejaVu Sans");
    s.msgFontStyle.Size = 40;
    s.msgMarginX = s.msgMarginY = 5;
    s.bActiveSub = 1;
    s.bShowSubEx = 1;
    s.subPosX = 50;
    s.subExPosY = 90;
    s.nWindowAlpha = 100;
    s.nScreenMode = 0;

    CDlgLayeredWnd overlay;
    if (!overlay.Create(nullptr)) return false;
    ::SetWindowPos(overlay.m_hWnd, nullptr, 0, 0, kOverlayWidth, kOverlayHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // The window has a clock flag of its own besides the global one. It stays 1 throughout; the
    // rounds switch only the global flag.
    overlay.m_bShowClock = 1;
    // The file and its folder are removed straight after this call, so the later redraws work from
    // what was loaded here.
    overlay.LoadSubtitleFile(vek::text::Utf8ToWide(srt).c_str());
    ::unlink(srt.c_str());
    ::rmdir(folderTemplate);
    // Null when nothing was loaded, so this test must stay ahead of the SetStyle call, which goes
    // through the same pointer.
    if (!overlay.Subtitle()) {
        std::fprintf(stderr, "bench_skin: the second subtitle does not load\n");
        return false;
    }
    // The braces zero all fields, so those not set below have a known value.
    SubtitleRenderStyle style{};
    // Copies into an array inside the style with no length check. The name needs room for 12
    // characters, counting the closing zero.
    std::wcscpy(style.face, L"DejaVu Sans");
    style.size = 48;
    style.outlineWidth = 2;
    // With alpha in the top byte, these are opaque white, opaque black and black at about half
    // strength (0x80 of 0xFF).
    style.colours[0] = 0xFFFFFFFF;
    style.colours[1] = 0xFF000000;
    style.colours[2] = 0x80000000;
    overlay.Subtitle()->SetStyle(&style);
    // Stands in for playback, which isn't running here. It stays fixed, so the same cue is drawn
    // in each round.
    overlay.m_llSubtitleTime = 10'000'000;
    // The same text as messages[0] below, so the first change, to messages[1], really is a change.
    overlay.SetMessageText(L"Volume 80%\nSubtitle sync +0.5 s");

    // The output: clock at the top, message below it, subtitle at the bottom.
    overlay.RedrawLayer();
    // At 1080 rows the bands are 0 to 269, for the clock and message, and 810 to 1079, for the
    // subtitle. The middle half is not looked at.
    if (!InkIn(overlay.m_hWnd, 0, kOverlayHeight / 4) ||
        !InkIn(overlay.m_hWnd, kOverlayHeight * 3 / 4, kOverlayHeight)) {
        std::fprintf(stderr, "bench_skin: the overlay shows too little\n");
        return false;
    }
    // The reference for the rounds below. It can't be 0, since both bands just showed ink.
    const size_t full = InkIn(overlay.m_hWnd, 0, kOverlayHeight);

    double redraw = 1e30, changed = 1e30, floor = 1e30;
    // Once false it stays false, but the rounds run on and the failure is reported after the
    // window is destroyed.
    bool same = true;
    const wchar_t* const messages[] = {L"Volume 80%\nSubtitle sync +0.5 s", L"Volume 81%\nSubtitle sync +0.6 s"};
    for (int round = 0; round < 15; ++round) {
        // The end of each round leaves these three at 0, so they are switched on again before the
        // full redraw is timed.
        s.bLayerShowClock = 1;
        s.bActiveMsg = 1;
        s.bShowSubEx = 1;
        // The message is the one already drawn in the round before, so this measures a redraw with
        // unchanged text. Reading the pixels back is left outside the timed body.
        redraw = std::min(redraw, bench::BestSeconds(1, [&] { overlay.RedrawLayer(); }));
        // The clock may change its digits between rounds; the amount of ink barely.
        const size_t ink = InkIn(overlay.m_hWnd, 0, kOverlayHeight);
        // Ink may move by less than a tenth either way: with a reference of 1000, 901 to 1099
        // passes. Losing a large text would fall outside that.
        same = same && ink > full * 9 / 10 && ink < full * 11 / 10;
        // A new message: its text is rendered again.
        overlay.SetMessageText(messages[(round + 1) % 2]);
        // Passed 1, not 5 as for the script, since only the first redraw after a change has to
        // render the new text. Round 0 shows messages[1], round 1 messages[0], and so on, so the
        // text differs from the last one each time.
        changed = std::min(changed, bench::BestSeconds(1, [&] { overlay.RedrawLayer(); }));
        const size_t changedInk = InkIn(overlay.m_hWnd, 0, kOverlayHeight);
        same = same && changedInk > full * 9 / 10 && changedInk < full * 11 / 10;
        s.bLayerShowClock = 0;
        s.bActiveMsg = 0;
        s.bShowSubEx = 0;
        floor = std::min(floor, bench::BestSeconds(1, [&] { overlay.RedrawLayer(); }));
        // Exactly 0 is asked for here, with no margin: it shows that the redraw clears the earlier
        // picture and that the baseline really draws nothing.
        same = same && InkIn(overlay.m_hWnd, 0, kOverlayHeight) == 0;
    }
    // Comes before the result is looked at, so the window goes away on success and on a failed
    // round alike.
    overlay.DestroyWindow();
    if (!same) {
        std::fprintf(stderr, "bench_skin: an overlay redraw changed what it shows\n");
        return false;
    }
    std::printf("BENCH skin.overlay_redraw_ms %.3f ms\n", redraw * 1000.0);
    std::printf("BENCH skin.overlay_message_change_ms %.3f ms\n", changed * 1000.0);
    std::printf("BENCH skin.overlay_redraw_floor_ms %.3f ms\n", floor * 1000.0);
    return true;
}

} // namespace bench_skin_layers

// Keeps GDI+ running around both groups of figures. The overlay object is local to OverlayFigures,
// so it is destroyed before the shutdown, as GDI+ requires of anything that holds its objects. The
// result is stored first so that the shutdown also runs after a failure. If the script figures
// fail, the overlay is not tried.
bool RunLayerFigures() {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    const bool ok = bench_skin_layers::ScriptFigures() && bench_skin_layers::OverlayFigures();
    Gdiplus::GdiplusShutdown(token);
    return ok;
}
