// Fonts: the alias table of Windows faces, font resolution, logical fonts,
// metrics, font data, enumeration and process-private font files.

#include "platform/gdi/FontFaces.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/text/TextConv.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace vek::gdi {
namespace {

// Windows faces and the installed families that stand in for them, best first.
// The install script brings DejaVu, Liberation and Nanum; the Noto CJK
// families are used when present.
struct Alias {
    const wchar_t* face;
    std::vector<const char*> families;
};
const std::vector<Alias>& Aliases() {
    static const std::vector<Alias> table = {
        {L"Arial", {"Liberation Sans", "DejaVu Sans"}},
        {L"Arial Narrow", {"Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans Condensed"}},
        {L"Arial Black", {"DejaVu Sans", "Liberation Sans"}},
        {L"Helvetica", {"Liberation Sans", "DejaVu Sans"}},
        {L"MS Sans Serif", {"Liberation Sans", "DejaVu Sans"}},
        {L"Microsoft Sans Serif", {"Liberation Sans", "DejaVu Sans"}},
        {L"MS Shell Dlg", {"Liberation Sans", "DejaVu Sans"}},
        {L"MS Shell Dlg 2", {"DejaVu Sans", "Liberation Sans"}},
        {L"Tahoma", {"DejaVu Sans", "Liberation Sans"}},
        {L"Verdana", {"DejaVu Sans", "Liberation Sans"}},
        {L"Segoe UI", {"DejaVu Sans", "Liberation Sans"}},
        {L"Trebuchet MS", {"DejaVu Sans", "Liberation Sans"}},
        {L"System", {"DejaVu Sans", "Liberation Sans"}},
        {L"Times New Roman", {"Liberation Serif", "DejaVu Serif"}},
        {L"Times", {"Liberation Serif", "DejaVu Serif"}},
        {L"Georgia", {"DejaVu Serif", "Liberation Serif"}},
        {L"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}},
        {L"Courier", {"Liberation Mono", "DejaVu Sans Mono"}},
        {L"Consolas", {"DejaVu Sans Mono", "Liberation Mono"}},
        {L"Lucida Console", {"DejaVu Sans Mono", "Liberation Mono"}},
        {L"Fixedsys", {"DejaVu Sans Mono", "Liberation Mono"}},
        {L"Terminal", {"DejaVu Sans Mono", "Liberation Mono"}},
        {L"굴림", {"NanumGothic", "Noto Sans CJK KR"}},
        {L"Gulim", {"NanumGothic", "Noto Sans CJK KR"}},
        {L"굴림체", {"NanumGothicCoding", "NanumGothic", "Noto Sans Mono CJK KR"}},
        {L"GulimChe", {"NanumGothicCoding", "NanumGothic", "Noto Sans Mono CJK KR"}},
        {L"새굴림", {"NanumGothic", "Noto Sans CJK KR"}},
        {L"New Gulim", {"NanumGothic", "Noto Sans CJK KR"}},
        {L"돋움", {"NanumGothic", "Noto Sans CJK KR"}},
        {L"Dotum", {"NanumGothic", "Noto Sans CJK KR"}},
        {L"돋움체", {"NanumGothicCoding", "NanumGothic", "Noto Sans Mono CJK KR"}},
        {L"DotumChe", {"NanumGothicCoding", "NanumGothic", "Noto Sans Mono CJK KR"}},
        {L"맑은 고딕", {"NanumBarunGothic", "NanumGothic", "Noto Sans CJK KR"}},
        {L"Malgun Gothic", {"NanumBarunGothic", "NanumGothic", "Noto Sans CJK KR"}},
        {L"바탕", {"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic"}},
        {L"Batang", {"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic"}},
        {L"바탕체", {"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic"}},
        {L"BatangChe", {"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic"}},
        {L"궁서", {"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic"}},
        {L"Gungsuh", {"NanumMyeongjo", "Noto Serif CJK KR", "NanumGothic"}},
        {L"MS UI Gothic", {"Noto Sans CJK JP", "NanumGothic", "DejaVu Sans"}},
        {L"MS Gothic",
         {"Noto Sans Mono CJK JP", "Noto Sans CJK JP", "NanumGothicCoding", "DejaVu Sans Mono"}},
        {L"ＭＳ ゴシック",
         {"Noto Sans Mono CJK JP", "Noto Sans CJK JP", "NanumGothicCoding", "DejaVu Sans Mono"}},
        {L"MS PGothic", {"Noto Sans CJK JP", "NanumGothic", "DejaVu Sans"}},
        {L"ＭＳ Ｐゴシック", {"Noto Sans CJK JP", "NanumGothic", "DejaVu Sans"}},
        {L"MS Mincho", {"Noto Serif CJK JP", "NanumMyeongjo", "DejaVu Serif"}},
        {L"ＭＳ 明朝", {"Noto Serif CJK JP", "NanumMyeongjo", "DejaVu Serif"}},
        {L"Meiryo", {"Noto Sans CJK JP", "NanumGothic", "DejaVu Sans"}},
        {L"Meiryo UI", {"Noto Sans CJK JP", "NanumGothic", "DejaVu Sans"}},
        {L"SimSun", {"Noto Sans CJK SC", "NanumGothic", "DejaVu Sans"}},
        {L"宋体", {"Noto Sans CJK SC", "NanumGothic", "DejaVu Sans"}},
        {L"NSimSun", {"Noto Sans Mono CJK SC", "Noto Sans CJK SC", "NanumGothicCoding", "DejaVu Sans Mono"}},
        {L"SimHei", {"Noto Sans CJK SC", "NanumGothic", "DejaVu Sans"}},
        {L"黑体", {"Noto Sans CJK SC", "NanumGothic", "DejaVu Sans"}},
        {L"Microsoft YaHei", {"Noto Sans CJK SC", "NanumGothic", "DejaVu Sans"}},
        {L"微软雅黑", {"Noto Sans CJK SC", "NanumGothic", "DejaVu Sans"}},
        {L"MingLiU", {"Noto Sans CJK TC", "NanumGothic", "DejaVu Sans"}},
        {L"PMingLiU", {"Noto Sans CJK TC", "NanumGothic", "DejaVu Sans"}},
        {L"細明體", {"Noto Sans CJK TC", "NanumGothic", "DejaVu Sans"}},
        {L"新細明體", {"Noto Sans CJK TC", "NanumGothic", "DejaVu Sans"}},
        {L"Microsoft JhengHei", {"Noto Sans CJK TC", "NanumGothic", "DejaVu Sans"}},
    };
    return table;
}

// The key form of the family maps. Whatever is stored in byName or AddedFamilies and whatever is
// looked up there has to pass through here, or names differing only in case would miss each other.
std::wstring Fold(const std::wstring& s) {
    std::wstring r = s;
    for (auto& c : r)
        c = static_cast<wchar_t>(towlower(c));
    return r;
}

// Installed families: every fontconfig family name (localised ones too) to the
// name Qt draws the family by.
struct Installed {
    std::unordered_map<std::wstring, QString> byName; // folded name -> Qt family
    std::map<QString, std::set<int>> charSets;        // Qt family -> character sets covered
    std::vector<QString> families;                    // Qt families, sorted
};

// Guards AddedFamilies, AddedById and AddedByPath, and is also held during the fontconfig match in
// FindFontFile. Resolved reaches it through LookupQt with the GDI lock already held, so the order
// is GDI lock first: code holding this mutex must not take the GDI lock. It is not recursive
// either, so FindInstalledFamily may not be called under it.
std::mutex& FontMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Families added by AddFontResourceEx / AddFontMemResourceEx (folded name -> Qt family).
std::unordered_map<std::wstring, QString>& AddedFamilies() {
    static auto* m = new std::unordered_map<std::wstring, QString>;
    return *m;
}

// Built by the first caller inside a static initialiser, which C++ runs once while other threads
// wait. Nothing changes the table afterwards, so readers need no lock. Fonts added to the process
// later are therefore not seen here; they live in AddedFamilies, which LookupQt searches as well.
const Installed& InstalledFonts() {
    static Installed* inst = [] {
        auto* in = new Installed;
        EnsureGuiApp();
        QStringList qtFamilies = QFontDatabase::families();
        std::set<QString, std::less<>> qtSet;
        std::unordered_map<std::wstring, QString> qtFolded;
        for (const QString& f : qtFamilies) {
            qtSet.insert(f);
            qtFolded[Fold(FromQString(f))] = f;
        }
        FcPattern* pat = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
        FcFontSet* set = FcFontList(nullptr, pat, os);
        static const struct {
            const char* lang;
            int charSet;
        } langs[] = {{"en", ANSI_CHARSET},      {"ko", HANGUL_CHARSET},         {"ja", SHIFTJIS_CHARSET},
                     {"zh-cn", GB2312_CHARSET}, {"zh-tw", CHINESEBIG5_CHARSET}, {"ru", RUSSIAN_CHARSET},
                     {"el", GREEK_CHARSET}};
        // Each fontconfig entry may carry several family names. The loop finds the one Qt knows,
        // then points all of them at it: if an entry has a Latin and a Korean name and Qt lists
        // just the Latin one, both names lead to the Latin one.
        for (int i = 0; set && i < set->nfont; ++i) {
            std::vector<std::wstring> names;
            FcChar8* v = nullptr;
            for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &v) == FcResultMatch; ++k)
                names.push_back(vek::text::Utf8ToWide(reinterpret_cast<const char*>(v)));
            QString primary;
            for (auto& n : names) {
                auto it = qtFolded.find(Fold(n));
                if (it != qtFolded.end()) {
                    primary = it->second;
                    break;
                }
            }
            // Qt lists none of this entry's names, so there is no family name that could be given
            // to a QFont.
            if (primary.isEmpty()) continue;
            // emplace leaves an existing key alone, so when two entries claim the same name the
            // first one read keeps it.
            for (auto& n : names)
                in->byName.emplace(Fold(n), primary);
            FcLangSet* ls = nullptr;
            if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &ls) == FcResultMatch) {
                // FcLangEqual asks for the very language and territory. A font that covers Chinese
                // for another territory gives a weaker result and is not entered under this
                // character set, which keeps GB2312 and Big5 apart.
                for (auto& l : langs)
                    if (FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>(l.lang)) == FcLangEqual)
                        in->charSets[primary].insert(l.charSet);
            }
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
        // Indexing creates an empty set for a family that matched none of the languages above.
        // Without this step such a family would be missing from the families list, which is filled
        // from the keys of charSets.
        for (auto& [name, fam] : in->byName)
            (void)name, in->charSets[fam];
        for (auto& [fam, cs] : in->charSets)
            in->families.push_back(fam);
        std::sort(in->families.begin(), in->families.end());
        return in;
    }();
    return *inst;
}

bool LookupQt(const std::wstring& face, QString& out) {
    std::wstring f = Fold(face);
    const Installed& in = InstalledFonts();
    auto it = in.byName.find(f);
    if (it != in.byName.end()) {
        out = it->second;
        return true;
    }
    std::lock_guard<std::mutex> g(FontMutex());
    auto a = AddedFamilies().find(f);
    if (a != AddedFamilies().end()) {
        out = a->second;
        return true;
    }
    return false;
}

} // namespace

std::vector<QString> InstalledFamilyList() {
    return InstalledFonts().families;
}

namespace {
// Guards the pointer in AheadThread. The reading thread itself never takes this mutex, which is
// what lets WaitInstalledFontsAhead hold it while joining.
std::mutex& AheadMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::thread*& AheadThread() {
    static std::thread* t = nullptr; // never destroyed: joined by WaitInstalledFontsAhead
    return t;
}
} // namespace

void ReadInstalledFontsAhead() {
    // QFontDatabase and fontconfig may be used from any thread; the table's
    // static initialisation makes a text call meanwhile wait for it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    std::lock_guard<std::mutex> g(AheadMutex());
    // The pointer stays set after the thread has been joined, so a process starts at most one
    // reading however often this is called.
    if (AheadThread()) return;
    AheadThread() = new std::thread([] { (void)InstalledFonts(); });
}

bool WaitInstalledFontsAhead() {
    std::lock_guard<std::mutex> g(AheadMutex());
    std::thread* t = AheadThread();
    if (!t) return false;
    // A second call finds the thread already joined; joining it again would throw, hence the test.
    // The result is still true, because a reading was started.
    if (t->joinable()) t->join();
    return true;
}

// A one-pixel image that serves only as a measuring device, so that font metrics do not depend on
// the screen's resolution. 3780 dots per metre times 0.0254 is 96.01, which Qt rounds to 96 dots
// per inch; a 12 point font thus measures as 16 pixels.
const QPaintDevice* Dpi96() {
    static QImage* image = [] {
        auto* i = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        i->setDotsPerMeterX(3780);
        i->setDotsPerMeterY(3780);
        return i;
    }();
    return image;
}

// Tries the face under its own name first, then the alias table. The result has two names: family
// is what Qt must be given, name is what Windows callers are told. An empty face, or a lone "@",
// gives found as false and leaves the choice to FallbackFamily.
FamilyMatch FindInstalledFamily(const std::wstring& faceIn) {
    FamilyMatch m;
    std::wstring face = faceIn;
    if (!face.empty() && face[0] == L'@') face.erase(0, 1); // vertical faces draw horizontally here
    if (face.empty()) return m;
    QString q;
    if (LookupQt(face, q)) {
        m.found = true;
        m.family = q;
        // the installed spelling when the names agree without case
        std::wstring qn = FromQString(q);
        // With "dejavu sans" asked for and "DejaVu Sans" installed, the caller gets the second
        // spelling. A localised name differs from Qt's name even when folded, so it is returned as
        // the caller wrote it.
        m.name = Fold(qn) == Fold(face) ? qn : face;
        return m;
    }
    std::wstring f = Fold(face);
    for (const Alias& a : Aliases()) {
        if (Fold(a.face) != f) continue;
        for (const char* cand : a.families) {
            if (LookupQt(vek::text::Utf8ToWide(cand), q)) {
                m.found = true;
                m.family = q;
                m.name = a.face;
                return m;
            }
        }
        return m;
    }
    return m;
}

// Chooses by character set before pitch, since a font lacking the script would be worse than one
// with the wrong widths: HANGUL_CHARSET with FIXED_PITCH still gives the Korean face. The low two
// bits of pitchAndFamily are the pitch and the high four the family class. The chosen face goes
// through the alias table like any other, and the result always has found set.
FamilyMatch FallbackFamily(BYTE charSet, BYTE pitchAndFamily) {
    const wchar_t* face = L"Arial";
    if (charSet == HANGUL_CHARSET || charSet == JOHAB_CHARSET)
        face = L"굴림";
    else if (charSet == SHIFTJIS_CHARSET)
        face = L"MS UI Gothic";
    else if (charSet == GB2312_CHARSET)
        face = L"SimSun";
    else if (charSet == CHINESEBIG5_CHARSET)
        face = L"PMingLiU";
    else if ((pitchAndFamily & 3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN)
        face = L"Courier New";
    else if ((pitchAndFamily & 0xF0) == FF_ROMAN)
        face = L"Times New Roman";
    FamilyMatch m = FindInstalledFamily(face);
    if (!m.found) {
        // whatever Qt picks for a sans-serif face
        QFont f;
        f.setStyleHint(QFont::SansSerif);
        m.family = QFontInfo(f).family();
        m.name = FromQString(m.family);
        m.found = true;
    }
    return m;
}

// Returns the file and the face index inside it for a family as Qt names it. On failure path and
// index are left as they were, so callers must test the result.
bool FindFontFile(const QString& family, int weight, bool italic, std::string& path, int& index) {
    std::lock_guard<std::mutex> g(FontMutex());
    FcPattern* p = FcPatternCreate();
    QByteArray fam = family.toUtf8();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.constData()));
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Substitution and defaults have to be applied before FcFontMatch, which expects a completed
    // pattern. They also add other families to the request, and the match is simply the nearest
    // font there is; that is why the family is compared afterwards.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* match = FcFontMatch(nullptr, p, &r);
    bool ok = false;
    if (match) {
        FcChar8* file = nullptr;
        FcChar8* got = nullptr;
        int idx = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &idx);
            // the match must be the family asked for, not fontconfig's substitute
            bool same = false;
            for (int k = 0; FcPatternGetString(match, FC_FAMILY, k, &got) == FcResultMatch; ++k)
                same |= QString::fromUtf8(reinterpret_cast<const char*>(got))
                            .compare(family, Qt::CaseInsensitive) == 0;
            if (same) {
                // file points into the match pattern, so the string has to be copied before
                // FcPatternDestroy releases it.
                path = reinterpret_cast<const char*>(file);
                index = idx;
                ok = true;
            }
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(p);
    return ok;
}

// Converts a Windows cell height (ascent plus descent) into the em size that produces it. The font
// is measured at 750 points, which is 1000 pixels on the 96 dpi device, so rounding in the metrics
// hardly matters, and then scaled: if the cell measures 1250 there, a cell height of 20 gives 20 *
// 1000 / 1250 = 16 pixels. A font without usable metrics gets the cell height itself.
qreal EmForCellHeight(const QString& family, int weight, bool italic, qreal cellHeight) {
    QFont f;
    f.setFamilies({family});
    f.setPointSizeF(1000 * 0.75);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    f.setItalic(italic);
    QFontMetricsF fm(f, const_cast<QPaintDevice*>(Dpi96()));
    qreal cell = fm.ascent() + fm.descent();
    if (cell <= 0) return cellHeight;
    return cellHeight * 1000 / cell;
}

// Turns a LOGFONT into the values that MakeQFont needs. The result is never null; without a GUI
// application it is a ResolvedFont with its initial values. The order counts: family, weight and
// slant must be known before a cell height can be converted, and the pixel size before a width can
// be.
std::shared_ptr<const ResolvedFont> ResolveLogFont(const LOGFONTW& lf) {
    auto r = std::make_shared<ResolvedFont>();
    if (!EnsureGuiApp()) return r;
    // wcsnlen keeps the read inside the array when all LF_FACESIZE characters are in use and no
    // terminator follows.
    std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    FamilyMatch m = FindInstalledFamily(face);
    r->exactFace = m.found;
    if (!m.found) m = FallbackFamily(lf.lfCharSet, lf.lfPitchAndFamily);
    r->family = m.family;
    r->face = m.name;
    r->weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
    r->italic = lf.lfItalic != 0;
    r->underline = lf.lfUnderline != 0;
    r->strikeOut = lf.lfStrikeOut != 0;
    r->antialias = lf.lfQuality != NONANTIALIASED_QUALITY;
    r->escapement = lf.lfEscapement;
    r->charSet = lf.lfCharSet;
    r->pitchAndFamily = lf.lfPitchAndFamily;
    // A negative height is the em size and is used directly: -16 means 16 pixels. A positive one
    // is the cell height and has to be converted, and zero asks for a default, taken here as a
    // cell of 16.
    if (lf.lfHeight < 0)
        r->pixelSize = -static_cast<qreal>(lf.lfHeight);
    else
        r->pixelSize = EmForCellHeight(r->family, r->weight, r->italic, lf.lfHeight > 0 ? lf.lfHeight : 16);
    if (r->pixelSize < 0.5) r->pixelSize = 0.5;
    if (lf.lfWidth != 0) {
        // Measured before stretch is assigned, so avg is the average width with the stretch still
        // at its initial value. Asking for a width of 6 where the average is 8 gives 6 * 100 / 8 +
        // 0.5, cut to 75 percent. The sign of lfWidth is ignored, and the clamp keeps the result
        // within the range Qt accepts.
        QFont f = MakeQFont(*r);
        qreal avg = QFontMetricsF(f, const_cast<QPaintDevice*>(Dpi96())).averageCharWidth();
        if (avg > 0)
            r->stretch = std::clamp(static_cast<int>(std::abs(lf.lfWidth) * 100 / avg + 0.5), 1, 4000);
    }
    return r;
}

// Resolves on first use and keeps the result in the font object, under the GDI lock so that two
// threads do not both fill it. Later changes to font.lf would have no effect. The returned pointer
// shares ownership, so it stays usable after the lock is released and after the font is deleted.
std::shared_ptr<const ResolvedFont> Resolved(FontObj& font) {
    auto lock = LockGdi();
    if (!font.resolved) font.resolved = ResolveLogFont(font.lf);
    return font.resolved;
}

// Every measurement in this layer and QtFontOf build their font here, which is what keeps measured
// and drawn text in step. The size is set in points, so it equals pixelSize only on a 96 dpi
// device; metrics must be taken against Dpi96.
QFont MakeQFont(const ResolvedFont& r, int charExtra) {
    QFont f;
    f.setFamilies({r.family});
    f.setPointSizeF(r.pixelSize * 0.75); // pixels at 96 dpi
    f.setWeight(static_cast<QFont::Weight>(std::clamp(r.weight, 1, 1000)));
    f.setItalic(r.italic);
    f.setUnderline(r.underline);
    f.setStrikeOut(r.strikeOut);
    // GDI does not kern on its own. With kerning off, the width of a string is the sum of its
    // characters' advances, as callers adding up GetCharWidth32W results expect.
    f.setKerning(false);
    if (r.stretch != 100) f.setStretch(r.stretch);
    if (charExtra) f.setLetterSpacing(QFont::AbsoluteSpacing, charExtra);
    // Stems snapped to the pixel grid, as GDI's hinted text draws them: at
    // dialog sizes an unhinted 'i' or 'l' falls between two pixel columns and
    // fades to a light grey. Larger text, where a stem never fades, keeps the
    // unhinted outlines that the renderers' word-by-word texture layout matches.
    if (r.pixelSize < 20) f.setHintingPreference(QFont::PreferFullHinting);
    int strategy = QFont::NoSubpixelAntialias | QFont::PreferOutline;
    if (!r.antialias) strategy |= QFont::NoAntialias;
    f.setStyleStrategy(static_cast<QFont::StyleStrategy>(strategy));
    return f;
}

// Falls back to the stock system font for a DC that has none selected. The shared pointer keeps
// the font alive for the caller even if its handle is deleted meanwhile.
std::shared_ptr<FontObj> CurrentFont(const DcObj& dc) {
    if (dc.st.font) return dc.st.font;
    return FindAs<FontObj>(GetStockObject(SYSTEM_FONT), Kind::Font);
}

} // namespace vek::gdi

using namespace vek::gdi;

// Only stores a copy of the description; the face is looked up when the font is first used. An
// unknown face therefore still gives a valid handle and ends in a fallback family later.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<FontObj>();
    f->lf = *font;
    // The caller's name may fill the whole array, so the last character is forced to be the
    // terminator.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(InsertObject(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Any nonzero flag means yes. A plain cast to BYTE would turn a value such as 0x100 into 0, so
    // the flag is reduced to 0 or 1 first.
    lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
    lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // wcsncpy writes no terminator when the name is cut at LF_FACESIZE - 1 characters; the one
    // left by the zeroed structure ends it.
    if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

namespace {
// Finds the font for a DC in two steps: the GDI lock covers the lookup, then is dropped, and
// Resolved takes it again for itself. The shared pointer bridges the gap between them. Null means
// that the handle is no DC or no font could be found.
std::shared_ptr<const ResolvedFont> DcFont(HDC hdc) {
    std::shared_ptr<FontObj> font;
    {
        auto lock = LockGdi();
        auto dc = FindDc(hdc);
        if (!dc) return nullptr;
        font = CurrentFont(*dc);
    }
    return font ? Resolved(*font) : nullptr;
}
} // namespace

// Reports the name from FamilyMatch, not Qt's family. A null buffer asks for the size including
// the terminator, while a filled buffer returns the characters copied without it: for "Arial",
// null gives 6, a count of 6 gives 5, and a count of 4 copies "Ari" and gives 3.
int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
    auto r = DcFont(hdc);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    int len = static_cast<int>(r->face.size());
    if (!face) return len + 1;
    if (count <= 0) return 0;
    int n = std::min(len, count - 1);
    std::wmemcpy(face, r->face.data(), static_cast<size_t>(n));
    face[n] = 0;
    return n;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
    auto r = DcFont(hdc);
    if (!r || !tm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!EnsureGuiApp()) return FALSE;
    QFont f = MakeQFont(*r);
    QFontMetricsF fm(f, const_cast<QPaintDevice*>(Dpi96()));
    std::memset(tm, 0, sizeof *tm);
    // Rounded up so that no glyph row is cut off, with 0.01 taken off first so that a tiny excess
    // does not cost a whole pixel: 12.005 gives 12, 12.3 gives 13. The height is the sum of the
    // two rounded values, which keeps the identity Windows callers rely on.
    tm->tmAscent = static_cast<LONG>(std::ceil(fm.ascent() - 0.01));
    tm->tmDescent = static_cast<LONG>(std::ceil(fm.descent() - 0.01));
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    // The part of the cell beyond the em square: a height of 19 with a pixel size of 16 gives 3.
    // Clamped at zero for fonts whose cell is smaller than their em.
    tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(r->pixelSize + 0.5));
    tm->tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(fm.leading() + 0.5));
    tm->tmAveCharWidth = static_cast<LONG>(fm.averageCharWidth() + 0.5);
    tm->tmMaxCharWidth = static_cast<LONG>(fm.maxWidth() + 0.5);
    tm->tmWeight = r->weight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = r->italic ? 1 : 0;
    tm->tmUnderlined = r->underline ? 1 : 0;
    tm->tmStruckOut = r->strikeOut ? 1 : 0;
    bool fixed = QFontInfo(f).fixedPitch();
    // TMPF_FIXED_PITCH set means a variable-pitch font
    tm->tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                             (r->pitchAndFamily & 0xF0));
    // DEFAULT_CHARSET is only a request and names no actual set, so ANSI is reported in its place.
    tm->tmCharSet = r->charSet == DEFAULT_CHARSET ? ANSI_CHARSET : r->charSet;
    return TRUE;
}

// Reads the whole font file on each call and cuts the wanted range out of it. Table 0 means the
// complete file; another tag is sought in the table directory of the face that FindFontFile chose.
// Each failure returns GDI_ERROR, which differs from 0, the answer for an empty range.
DWORD GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buffer, DWORD size) {
    auto r = DcFont(hdc);
    if (!r) return GDI_ERROR;
    std::string path;
    int index = 0;
    if (!FindFontFile(r->family, r->weight, r->italic, path, index)) return GDI_ERROR;
    std::ifstream in(path, std::ios::binary);
    if (!in) return GDI_ERROR;
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Font files are big-endian. A read past the end yields 0, so a truncated file shows no
    // tables, or records whose tag cannot match, and the search fails without reading outside the
    // buffer.
    auto be32 = [&](size_t at) -> uint32_t {
        if (at + 4 > file.size()) return 0;
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at);
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    bool collection = file.size() >= 4 && std::memcmp(file.data(), "ttcf", 4) == 0;
    size_t start = 0, length = file.size();
    if (table == 0x66637474u) { // 'ttcf': the whole collection
        if (!collection) return GDI_ERROR;
    } else if (table != 0) {
        size_t dir = 0;
        if (collection) {
            uint32_t n = be32(8);
            if (static_cast<uint32_t>(index) >= n) return GDI_ERROR;
            // A collection starts with a 12-byte header, followed by one 4-byte offset for each
            // face. Index 2 therefore reads its directory's position at 12 + 4 * 2 = 20. A single
            // font has its directory at 0.
            dir = be32(12 + 4 * static_cast<size_t>(index));
        }
        // The table count is the 16-bit number at dir + 4, so it sits in the upper half of the
        // word read there: 0x00120100 gives 18.
        uint32_t tables = be32(dir + 4) >> 16;
        // the tag's bytes in memory order, as Windows takes the DWORD
        uint32_t tag =
            ((table & 0xFF) << 24) | ((table & 0xFF00) << 8) | ((table >> 8) & 0xFF00) | (table >> 24);
        bool found = false;
        for (uint32_t i = 0; i < tables; ++i) {
            size_t rec = dir + 12 + 16 * static_cast<size_t>(i);
            // For "cmap" the caller passes 0x70616D63, the letters in memory order on a
            // little-endian machine; the swap above makes it 0x636D6170, which is how be32 reads
            // the same four letters from the file.
            if (be32(rec) == tag) {
                start = be32(rec + 8);
                length = be32(rec + 12);
                // A table that would reach beyond the end of the file counts as not found, so the
                // copy below stays within the buffer.
                found = start + length <= file.size();
                break;
            }
        }
        if (!found) return GDI_ERROR;
    }
    if (offset > length) return GDI_ERROR;
    size_t avail = length - offset;
    // Without a buffer the answer is the number of bytes left after offset: 250 bytes with offset
    // 100 gives 150. Callers use this to size the buffer for a second call.
    if (!buffer || size == 0) return static_cast<DWORD>(avail);
    size_t n = std::min<size_t>(avail, size);
    std::memcpy(buffer, file.data() + start + offset, n);
    return static_cast<DWORD>(n);
}

// The caller's array must hold last - first + 1 entries, as both ends are included: 0x41 to 0x43
// fills three.
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths) {
    if (!widths || last < first) return FALSE;
    auto r = DcFont(hdc);
    if (!r || !EnsureGuiApp()) return FALSE;
    QFontMetricsF fm(MakeQFont(*r), const_cast<QPaintDevice*>(Dpi96()));
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = static_cast<int>(
            fm.horizontalAdvance(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1)) + 0.5);
    return TRUE;
}

BOOL GetCharABCWidthsW(HDC hdc, UINT first, UINT last, ABC* widths) {
    if (!widths || last < first) return FALSE;
    auto r = DcFont(hdc);
    if (!r || !EnsureGuiApp()) return FALSE;
    QFontMetricsF fm(MakeQFont(*r), const_cast<QPaintDevice*>(Dpi96()));
    for (UINT c = first; c <= last; ++c) {
        QString s = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        qreal adv = fm.horizontalAdvance(s);
        // Qt's bearing functions take a single UTF-16 unit. A character above 0xFFFF becomes two,
        // so its bearings are given as 0 and its whole advance goes into abcB.
        qreal lb = s.size() == 1 ? fm.leftBearing(s[0]) : 0;
        qreal rb = s.size() == 1 ? fm.rightBearing(s[0]) : 0;
        ABC& a = widths[c - first];
        a.abcA = static_cast<int>(std::lround(lb));
        a.abcC = static_cast<int>(std::lround(rb));
        // Derived from the rounded parts, so that A + B + C equals the rounded advance: 10 with
        // bearings of 1 and 1 leaves 8. abcB is unsigned, so a negative remainder is raised to 0;
        // otherwise it would turn into a huge width.
        a.abcB = static_cast<UINT>(std::max<long>(0, std::lround(adv) - a.abcA - a.abcC));
    }
    return TRUE;
}

// 0 tells the caller that none of the special features (kerning, ligatures, reordering and so on)
// apply, in line with the kerning switched off in MakeQFont.
DWORD GetFontLanguageInfo(HDC hdc) {
    return DcFont(hdc) ? 0 : GDI_ERROR;
}

namespace {

struct EnumItem {
    ENUMLOGFONTEXW elf{};
    NEWTEXTMETRICEXW ntm{};
};

// Expects a fresh, zeroed item: the copies below stop one short of each array and leave the
// terminator to the initial zeros. The metrics are those of the family at 12 points, that is 16
// pixels at 96 dpi, in regular weight.
void FillEnumItem(EnumItem& it, const std::wstring& name, int charSet, const QString& family) {
    LOGFONTW& lf = it.elf.elfLogFont;
    std::wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfWeight = FW_NORMAL;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    QFont f;
    f.setFamilies({family});
    f.setPointSizeF(12);
    QFontMetricsF fm(f, const_cast<QPaintDevice*>(Dpi96()));
    bool fixed = QFontInfo(f).fixedPitch();
    lf.lfPitchAndFamily =
        static_cast<BYTE>((fixed ? FIXED_PITCH : VARIABLE_PITCH) | (fixed ? FF_MODERN : FF_SWISS));
    lf.lfHeight = static_cast<LONG>(fm.ascent() + fm.descent() + 0.5);
    lf.lfWidth = static_cast<LONG>(fm.averageCharWidth() + 0.5);
    std::wcsncpy(it.elf.elfFullName, name.c_str(), LF_FULLFACESIZE - 1);
    std::wcsncpy(it.elf.elfStyle, L"Regular", LF_FACESIZE - 1);
    const wchar_t* script = L"Western";
    switch (charSet) {
    case HANGUL_CHARSET:
        script = L"Hangul";
        break;
    case SHIFTJIS_CHARSET:
        script = L"Japanese";
        break;
    case GB2312_CHARSET:
        script = L"CHINESE_GB2312";
        break;
    case CHINESEBIG5_CHARSET:
        script = L"CHINESE_BIG5";
        break;
    case RUSSIAN_CHARSET:
        script = L"Cyrillic";
        break;
    case GREEK_CHARSET:
        script = L"Greek";
        break;
    }
    std::wcsncpy(it.elf.elfScript, script, LF_FACESIZE - 1);
    TEXTMETRICW& tm = it.ntm.ntmTm;
    tm.tmHeight = lf.lfHeight;
    tm.tmAscent = static_cast<LONG>(fm.ascent() + 0.5);
    // Taken as the difference so that ascent and descent add up to the height. With 14.4 and 3.4
    // the height is 18 and the ascent 14, so the descent becomes 4; rounded by itself it would be
    // 3.
    tm.tmDescent = tm.tmHeight - tm.tmAscent;
    tm.tmAveCharWidth = lf.lfWidth;
    tm.tmMaxCharWidth = static_cast<LONG>(fm.maxWidth() + 0.5);
    tm.tmWeight = FW_NORMAL;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
    tm.tmCharSet = static_cast<BYTE>(charSet);
    it.ntm.ntmTm.ntmSizeEM = 2048;
    it.ntm.ntmTm.ntmFlags = 0x40; // NTM_REGULAR
}

} // namespace

// Gathers all items first and calls back afterwards, with no lock of this layer held, so the
// callback may itself create fonts or enumerate. A named face gives at most one family, an empty
// one the installed families. The result is the callback's last value, or 1 when nothing matched.
int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
    if (!proc) return 0;
    {
        auto lock = LockGdi();
        if (hdc && !FindDc(hdc)) return 0;
    }
    if (!EnsureGuiApp()) return 0;
    std::vector<EnumItem> items;
    int wantSet = font ? font->lfCharSet : DEFAULT_CHARSET;
    std::wstring face = font ? std::wstring(font->lfFaceName, wcsnlen(font->lfFaceName, LF_FACESIZE)) : L"";
    const Installed& in = InstalledFonts();
    auto addFamily = [&](const QString& fam, const std::wstring& name) {
        std::set<int> sets;
        auto it = in.charSets.find(fam);
        if (it != in.charSets.end()) sets = it->second;
        // Reached by families added to the process, which have no entry in charSets, and by
        // installed ones that cover none of the listed languages. They are offered as ANSI so that
        // they do not vanish from the enumeration.
        if (sets.empty()) sets.insert(ANSI_CHARSET);
        for (int cs : sets) {
            // DEFAULT_CHARSET lets each set through, so a family covering English and Korean is
            // reported twice; asking for HANGUL_CHARSET reports it once.
            if (wantSet != DEFAULT_CHARSET && cs != wantSet) continue;
            EnumItem e;
            FillEnumItem(e, name, cs, fam);
            items.push_back(e);
        }
    };
    if (!face.empty()) {
        FamilyMatch m = FindInstalledFamily(face);
        if (m.found) addFamily(m.family, m.name);
    } else {
        for (const QString& fam : in.families)
            addFamily(fam, FromQString(fam));
    }
    int result = 1;
    for (auto& e : items) {
        result = proc(&e.elf.elfLogFont, &e.ntm.ntmTm, TRUETYPE_FONTTYPE, lParam);
        if (!result) break;
    }
    return result;
}

int EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
    LOGFONTW lf{};
    // Zero would be ANSI_CHARSET and filter out the other sets, so the default has to be written
    // explicitly. A null family leaves the face empty, which lists the installed families.
    lf.lfCharSet = DEFAULT_CHARSET;
    if (family) std::wcsncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
    return EnumFontFamiliesExW(hdc, &lf, proc, lParam, 0);
}

namespace {
struct AddedFont {
    int qtId;
    QStringList families;
};
std::map<uintptr_t, AddedFont>& AddedById() {
    static auto* m = new std::map<uintptr_t, AddedFont>;
    return *m;
}
std::map<std::wstring, int>& AddedByPath() {
    static auto* m = new std::map<std::wstring, int>;
    return *m;
}

// The caller must hold FontMutex, here and in Unregister.
void Register(const QStringList& families) {
    for (const QString& f : families)
        AddedFamilies()[Fold(FromQString(f))] = f;
}
void Unregister(const QStringList& families) {
    for (const QString& f : families)
        AddedFamilies().erase(Fold(FromQString(f)));
}
} // namespace

int AddFontResourceExW(LPCWSTR name, DWORD, PVOID) {
    if (!name || !EnsureGuiApp()) return 0;
    int id = QFontDatabase::addApplicationFont(ToQString(name, wcslen(name)));
    if (id < 0) return 0;
    // Qt may find several families in one file; each is made known to LookupQt, and their number
    // is the return value.
    QStringList fams = QFontDatabase::applicationFontFamilies(id);
    std::lock_guard<std::mutex> g(FontMutex());
    Register(fams);
    AddedByPath()[name] = id;
    return fams.size();
}

BOOL RemoveFontResourceExW(LPCWSTR name, DWORD, PVOID) {
    if (!name) return FALSE;
    int id;
    {
        std::lock_guard<std::mutex> g(FontMutex());
        auto it = AddedByPath().find(name);
        if (it == AddedByPath().end()) return FALSE;
        id = it->second;
        AddedByPath().erase(it);
        // The families must be asked for while the font is still loaded; once it is removed, Qt no
        // longer knows the id. Taking the names out first also means that no new lookup finds a
        // family that is about to go.
        Unregister(QFontDatabase::applicationFontFamilies(id));
    }
    return QFontDatabase::removeApplicationFont(id) ? TRUE : FALSE;
}

HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID, DWORD* fontCount) {
    if (fontCount) *fontCount = 0;
    if (!data || !size || !EnsureGuiApp()) return nullptr;
    int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (id < 0) return nullptr;
    QStringList fams = QFontDatabase::applicationFontFamilies(id);
    std::lock_guard<std::mutex> g(FontMutex());
    Register(fams);
    static uintptr_t next = 0x5000;
    // The counter is advanced before use, so the first handle is 0x5004 and none is null, the
    // value that reports failure. It is guarded by the FontMutex taken above.
    uintptr_t h = (next += 4);
    AddedById()[h] = AddedFont{id, fams};
    if (fontCount) *fontCount = static_cast<DWORD>(fams.size());
    return reinterpret_cast<HANDLE>(h);
}

BOOL RemoveFontMemResourceEx(HANDLE handle) {
    int id;
    {
        std::lock_guard<std::mutex> g(FontMutex());
        auto it = AddedById().find(reinterpret_cast<uintptr_t>(handle));
        if (it == AddedById().end()) return FALSE;
        id = it->second.qtId;
        // Uses the family list stored when the font was added, and must come before the erase,
        // which destroys that list.
        Unregister(it->second.families);
        AddedById().erase(it);
    }
    return QFontDatabase::removeApplicationFont(id) ? TRUE : FALSE;
}
