// What the maker's pages learn of a local file, through the window's real
// open and close: a file closed for good leaves its head hash as cookie
// "mkey" for the TV-service and mini pages, and an opened file shows its
// local-content page in the skin's second browser. Hosts come from
// setting.ini, here on the loopback; without them nothing happens.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "common/Md5.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/net/WinInet.h"
#include "skin/YXConBrowser.h"

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace media_key_pages_test {

using openpathtest::OpenPathFixture;

constexpr const char* kTvHost = "127.0.0.1:8443";
constexpr const char* kMiniHost = "localhost:8444";
constexpr const char* kLocalHost = "127.0.0.1:8445";

// setting.ini of the user's mirror of the program folder, for the test's length.
class ServiceSettings {
public:
    explicit ServiceSettings(const std::string& lines) {
        const std::string folder = vek::PathToNative(vek::UserMirrorFolder());
        for (size_t slash = folder.find('/', 1); slash != std::string::npos;
             slash = folder.find('/', slash + 1))
            ::mkdir(folder.substr(0, slash).c_str(), 0700);
        path_ = folder + "setting.ini";
        std::ofstream(path_, std::ios::trunc) << "[URLENG]\n" << lines;
    }
    ~ServiceSettings() { ::unlink(path_.c_str()); }

private:
    std::string path_;
};

// MD5 of the file's first MiB, in lower-case hex.
std::wstring HeadHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(std::min<size_t>(bytes.size(), 1048576));
    std::wstring hex;
    Yul::Md5HexOfBytes(bytes.data(), bytes.size(), hex);
    return hex;
}

// The value of cookie "mkey" the jar would send to the address; empty when none.
std::wstring MediaKeyCookie(const std::wstring& address) {
    wchar_t buffer[4096] = {};
    DWORD size = 4096;
    if (!InternetGetCookieW(address.c_str(), nullptr, buffer, &size)) return {};
    const std::wstring text = buffer;
    const size_t at = text.find(L"mkey=");
    if (at == std::wstring::npos) return {};
    const size_t end = text.find(L';', at);
    return text.substr(at + 5, end == std::wstring::npos ? std::wstring::npos : end - at - 5);
}

class MediaKeyPages : public OpenPathFixture {};

TEST_F(MediaKeyPages, AFileClosedForGoodLeavesItsKeyForTheTvAndMiniPages) {
    struct Case {
        const char* name;
        int seconds; // each case its own file, so its own key
        bool configured;
        bool graphThread;
        BOOL final;
        bool cookie;
    };
    const Case cases[] = {
        {"closed for good", 3, true, false, TRUE, true},
        {"closed for good on the graph thread", 4, true, true, TRUE, true},
        {"closed for the next media", 5, true, false, FALSE, false},
        {"no hosts configured", 6, false, false, TRUE, false},
    };
    const std::wstring tvPage = L"https://" + vek::text::Utf8ToWide(kTvHost) + L"/";
    const std::wstring miniPage = L"https://" + vek::text::Utf8ToWide(kMiniHost) + L"/mini/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string media =
            mainwndtest::MakeBarsAndTone("media-key-" + std::to_string(c.seconds) + ".mp4", c.seconds);
        if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        ServiceSettings settings(c.configured ? std::string("TVSERVICE_HOST=") + kTvHost +
                                                    "\nMINIAPP_HOST=" + kMiniHost + "\n"
                                              : std::string());
        g_setting.bEnableThreadForOpening = c.graphThread ? 1 : 0;
        OpenAndWait(media);
        ASSERT_EQ(wnd->m_bOpenOnGraphThread != 0, c.graphThread);
        const std::wstring key = HeadHash(media);
        ASSERT_EQ(key.size(), 32u);
        CloseAndWait(c.final);
        for (const std::wstring& page : {tvPage, miniPage}) {
            if (c.cookie)
                EXPECT_EQ(MediaKeyCookie(page), key) << vek::text::WideToUtf8(page);
            else
                EXPECT_NE(MediaKeyCookie(page), key) << vek::text::WideToUtf8(page);
        }
    }
    // The key stays on TLS: a plain request to the same host does not carry it.
    EXPECT_TRUE(MediaKeyCookie(L"http://" + vek::text::Utf8ToWide(kTvHost) + L"/").empty());
}

TEST_F(MediaKeyPages, AnOpenedFileShowsItsLocalContentPageInTheSecondBrowser) {
    const std::string made = mainwndtest::MakeBarsAndTone("media-key-page.mp4", 3);
    if (made.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    // The page is told the file's own name, folder left out, in UTF-8.
    const std::string media = mediatest::TempDir() + "/media key café & co.mp4";
    std::filesystem::copy_file(made, media, std::filesystem::copy_options::overwrite_existing);
    const std::wstring expected = L"https://" + vek::text::Utf8ToWide(kLocalHost) + L"/local/index.vek?key=" +
                                  HeadHash(media) + L"&fn2=media%20key%20caf%C3%A9%20%26%20co%2Emp4";
    YXConBrowser second(nullptr);
    std::vector<std::pair<YXConBrowser*, std::wstring>> navigated;
    wnd->navigateBrowser = [&](YXConBrowser* browser, const std::wstring& url) {
        navigated.emplace_back(browser, url);
    };
    wnd->m_skinControls[mainwnd::kSkinBrowser2] = &second;
    struct Unbind {
        CBaseWnd& w;
        ~Unbind() { w.m_skinControls.erase(mainwnd::kSkinBrowser2); }
    } unbind{*wnd};
    struct Case {
        const char* name;
        bool configured;
        bool shown;
        bool opens;
    };
    const Case cases[] = {
        {"host configured, browser shown", true, true, true},
        {"no host configured", false, true, false},
        {"browser hidden", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceSettings settings(c.configured ? std::string("LOCALCONTENT_HOST=") + kLocalHost + "\n"
                                              : std::string());
        second.visible = c.shown ? 1 : 0;
        navigated.clear();
        OpenAndWait(media);
        if (c.opens) {
            ASSERT_EQ(navigated.size(), 1u);
            EXPECT_EQ(navigated[0].first, &second);
            EXPECT_EQ(vek::text::WideToUtf8(navigated[0].second), vek::text::WideToUtf8(expected));
        } else {
            EXPECT_TRUE(navigated.empty());
        }
        wnd->RequestCloseMedia(FALSE);
    }
}

} // namespace media_key_pages_test
