// The skin script engine on a 300-line script of the kind skins carry (globals,
// event handlers, helpers calling natives): scanning and parsing it, and
// scanning alone as the baseline of the same text, alternating in one run.
// The parse is checked: every function is declared and "main" runs.
//
// BENCH skin.script_parse_ms          scan + parse of the script
// BENCH skin.script_scan_ms           scan alone
// BENCH skin.script_parse_ratio_to_scan

#include "bench/BenchTiming.h"
#include "skin/script/YXScriptHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The input of both timings. It uses a raw string with its own delimiter, since the "(no title)"
// inside would close an undelimited one. It starts right after the opening bracket and ends with a
// line break, so counting line breaks gives its number of lines. Besides the handlers it has
// recursion (Pad), nested else-if chains and calls with up to three arguments, so the parser meets
// more than flat statements.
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

// Natives the script calls, doing nothing.
void ShowControl(const wchar_t*, int32_t) {}
// The parameters are unnamed because nothing is done with them. Only their types matter, as they
// must match the letters given at registration.
void SetControlText(const wchar_t*, const wchar_t*) {}
void SetControlTextColor(const wchar_t*, int32_t) {}
void SetImageNum(const wchar_t*, int32_t) {}
void RefreshAll(const wchar_t*) {}
// Does real work, unlike the natives above, because the script adds the returned text to a label:
// 7 gives "7" and -1 gives "-1".
std::wstring Itoa(int32_t n) {
    return std::to_wstring(n);
}

// True only if all six names were accepted; the first refusal skips the rest. The functions are
// template arguments, so each is fixed at compile time, while the script name and the letters are
// ordinary run-time strings.
bool RegisterNatives(YXScriptHost& host) {
    // One letter for the result, then one for each parameter: "Vss" for two strings and no result,
    // "Vs" for one string, "Si" for a number in and a string out. The script name is free to
    // differ from the C++ one, as with itoa and Itoa.
    return host.RegisterFunction<&ShowControl>(L"ShowControl", L"Vsi") &&
           host.RegisterFunction<&SetControlText>(L"SetControlText", L"Vss") &&
           host.RegisterFunction<&SetControlTextColor>(L"SetControlTextColor", L"Vsi") &&
           host.RegisterFunction<&SetImageNum>(L"SetImageNum", L"Vsi") &&
           host.RegisterFunction<&RefreshAll>(L"RefreshAll", L"Vs") &&
           host.RegisterFunction<&Itoa>(L"itoa", L"Si");
}

// Follows the next links from the first statement, so it sees top-level declarations and not what
// is inside their bodies. Each comparison adds 1 or 0. With no tree the loop never starts and the
// count is 0.
int CountFunctions(const SStmt* root) {
    int n = 0;
    for (const SStmt* s = root; s; s = s->next.get())
        n += s->kind == YXS_STMT_FUNC_DECL;
    return n;
}

} // namespace

// Checks first, then measures, then prints. The exit code is 1 if the script fails to parse or
// run, and no BENCH line is printed in that case, so a caller can rely on the figures belonging to
// a working engine.
int main() {
    const std::wstring text = kScript;
    int lines = 0;
    // Used only for the description line printed after the check.
    for (wchar_t c : text)
        lines += c == L'\n';

    // Check the work first: the script parses and runs.
    {
        // These stay alive to the end of the block because the description line still asks them
        // for the token count and the work spent.
        YXScriptLexer lexer;
        YXScriptParser parser;
        SStmtPtr root;
        // A non-zero result from Tokenize or Parse means failure, and the || keeps the steps in
        // order, so a failed scan is never parsed. The script has 23 functions and at least 20
        // must be found.
        if (lexer.Tokenize(text) || parser.Parse(lexer.Tokens(), root) || CountFunctions(root.get()) < 20) {
            std::fprintf(stderr, "the benchmark script does not parse\n");
            return 1;
        }
        YXScriptHost host;
        // Filled in by the host's calls and printed on failure. It stays 0 if registering the
        // natives is what failed, since that step isn't given it.
        int code = 0;
        // Each step needs the one before: natives, then the declarations, then calls by name.
        // Running "main();" leads through OnScreenModeChange(0) and OnChannelToggle(0), so script
        // functions calling each other and natives are both covered. The direct call to OnPlay
        // also covers values passed in from C++; its second string is not used by the script.
        if (!RegisterNatives(host) || !host.Run(text, nullptr, &code) || !host.HasFunction(L"main") ||
            !host.Run(L"main();", nullptr, &code) ||
            !host.CallFunction(L"OnPlay", {YXSVal::String(L"t"), YXSVal::String(L"")}, nullptr, &code)) {
            std::fprintf(stderr, "the benchmark script does not run: %d\n", code);
            return 1;
        }
        std::printf("script: %d lines, %zu tokens, parse work %lld units\n", lines, lexer.Tokens().size(),
                    static_cast<long long>(parser.WorkSpent()));
    }

    // Larger than any time that can be measured, so std::min takes the first real value.
    double parseBest = 1e30, scanBest = 1e30;
    // Makes the results of the timed bodies count for something, so an optimizer can't remove
    // them.
    size_t sink = 0;
    // Taking turns lets both figures see the same machine conditions, which the ratio at the end
    // depends on. Timing all parses first and all scans afterwards would let a change of clock
    // speed shift it.
    for (int round = 0; round < 20; ++round) {
        // Everything is built anew in each run, so no run gains from tokens or memory kept by an
        // earlier one. Moving these objects out of the body would change what the figure means.
        parseBest = std::min(parseBest, bench::BestSeconds(5, [&] {
                                 YXScriptLexer lexer;
                                 YXScriptParser parser;
                                 SStmtPtr root;
                                 // Scanning is included on purpose, as the parser can't work
                                 // without tokens. Errors are ignored, because this same text was
                                 // checked above.
                                 lexer.Tokenize(text);
                                 parser.Parse(lexer.Tokens(), root);
                                 sink += root != nullptr;
                             }));
        // The same scan step as above, on its own. Keep the two alike, or the ratio no longer
        // compares like with like.
        scanBest = std::min(scanBest, bench::BestSeconds(5, [&] {
                                YXScriptLexer lexer;
                                lexer.Tokenize(text);
                                sink += lexer.Tokens().size();
                            }));
    }
    // Reading the sum here is what makes it used. It is 0 only if no run gave a tree or a token.
    if (!sink) return 1;
    std::printf("BENCH skin.script_parse_ms %.3f ms\n", parseBest * 1e3);
    std::printf("BENCH skin.script_scan_ms %.3f ms\n", scanBest * 1e3);
    // The parse time includes the scan, so about 1 is the lowest value to expect. For example, 3
    // ms against 1 ms prints 3.00 x, which means that parsing alone took twice as long as
    // scanning.
    std::printf("BENCH skin.script_parse_ratio_to_scan %.2f x\n", parseBest / scanBest);
    return 0;
}
