// The subtitle registration dialogs against a loopback subtitle-database
// service (TLS) with scripted message boxes: the terms' OK button, login,
// the checks before an upload, a refused duplicate that keeps the dialog and
// the settings, a successful upload that stores them, and a refused login.
// Pictures of both dialogs go to $VEK_SCREENSHOT_DIR when set.

#include "online/DlgLumo.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "tests/common/FixtureTools.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using dialogs_test::Press;
using dialogs_test::Steps;

// Runs the registration dialog against a local TLS server whose replies the tests steer. The
// handler reads the reply texts for each request, so a test can change auth or regist between two
// requests, or stop the service with Hold() and watch for arriving requests with WaitAsked().
class LumoDialogs : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        onlinetest::EnsureWebApp();
        dialogs_test::DialogHeadless::SetUp();
        server = std::make_unique<onlinetest::TlsHttpServer>([this](const nettest::HttpRequest& request) {
            {
                // A held service answers once let go (or after 10 s).
                std::unique_lock<std::mutex> lock(mutex);
                // Counted and announced before the wait, so that WaitAsked() can see a request
                // that is still being held. Requests that end in a 404 count as well.
                ++asked;
                changed.notify_all();
                // Waiting gives the mutex up, which lets Hold() take it and change the flag.
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return !held; });
            }
            // Taken again after the block above released it. The reply is picked only now, so a
            // text changed while the request was held is the one sent.
            std::lock_guard<std::mutex> lock(mutex);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: "/dialogs/auth?x=1" matches too.
            if (request.target.rfind("/dialogs/auth", 0) == 0) {
                ++logins;
                return onlinetest::TlsHttpServer::Response{200, auth, {}};
            }
            if (request.target.rfind("/dialogs/regist", 0) == 0) {
                ++uploads;
                return onlinetest::TlsHttpServer::Response{200, regist, {}};
            }
            return onlinetest::TlsHttpServer::Response{404, "", {}};
        });
        std::string why;
        if (!server->Start(why)) GTEST_SKIP() << why;
        // Saved ahead of the other settings because the next line already overwrites it; the full
        // save further down carries this value over as its first member.
        saved.language = g_setting.nSettingLanguage;
        g_setting.nSettingLanguage = 1; // the service section of the language in effect
        // Below a path of their own: the process's cookie jar ignores ports,
        // and the upload's cookies must not reach other tests' requests.
        onlinetest::WriteServiceSettings({{"LUMO_URL_BASE", server->Url("/dialogs/")},
                                          {"LUMO_URL_AUTH", server->Url("/dialogs/auth")},
                                          {"LUMO_URL_REGIST", server->Url("/dialogs/regist")}});
        media = dir / "My Film.avi";
        subtitle = dir / "My Film.smi";
        // 4096 bytes of one letter make a file with a known size and no AVI header, so the size
        // and length given in Setup() have to survive.
        fixture::WriteText(media, std::string(4096, 'm'));
        fixture::WriteText(subtitle, "<SAMI><BODY><SYNC Start=1000><P Class=KRCC>hi</BODY></SAMI>");
        // Filled by position, so this list must keep the order of the members of Saved.
        saved = {saved.language, g_setting.nLUMOLang, g_setting.sLUMOMessage, g_setting.sLUMOLicense,
                 g_setting.bAcceptLUMOLicense, g_setting.sID, g_setting.sMD5PW};
        g_setting.nLUMOLang = 1;
        g_setting.sLUMOMessage = L"";
        g_setting.sLUMOLicense = L"";
        g_setting.bAcceptLUMOLicense = 1;
        g_setting.sID = L"member";
        g_setting.sMD5PW = L"0123456789abcdef0123456789abcdef";
    }
    void TearDown() override {
        // Takes this server's addresses out again, so later tests don't call a server that has
        // gone.
        onlinetest::WriteServiceSettings({});
        g_setting.nSettingLanguage = saved.language;
        g_setting.nLUMOLang = saved.lang;
        g_setting.sLUMOMessage = saved.message;
        g_setting.sLUMOLicense = saved.license;
        g_setting.bAcceptLUMOLicense = saved.accept;
        g_setting.sID = saved.id;
        g_setting.sMD5PW = saved.password;
        dialogs_test::DialogHeadless::TearDown();
    }
    // Fills in what the player would hand over. The picture size and length here differ from those
    // of the clip in the AVI test, so a value read from a header can be told from one left alone.
    void Setup(CDlgLumoRegist& d) {
        d.mediaPath = onlinetest::W(media);
        d.subtitlePath = onlinetest::W(subtitle);
        d.width = 640;
        d.height = 360;
        d.playSeconds = 95;
    }
    // The texts of the boxes in the order they appeared. Tests compare the whole list, so a box
    // too many, too few or out of order fails.
    std::vector<std::wstring> Shown() {
        std::vector<std::wstring> out;
        for (const auto& m : MessageDlgsShown()) out.push_back(m.text);
        return out;
    }

    // SetUp fills this by position and TearDown writes it back; a new setting needs a line in both
    // and its place in the order here.
    struct Saved {
        int language, lang;
        std::wstring message, license;
        int accept;
        std::wstring id, password;
    } saved{};
    // Serves the thread's messages, but not the steps' timer, until the
    // dialog's login or upload has answered.
    static bool Settle(const CDlgLumoRegist& d) {
        // Bounded so that a dialog that never answers fails the test instead of hanging it: idle
        // rounds sleep 1 ms each, which makes about 20 seconds or more.
        for (int i = 0; i < 20000 && d.Busy(); ++i) {
            MSG msg;
            bool any = false;
            // Two ranges that meet on either side of WM_TIMER and leave just that message in the
            // queue. If it were dispatched here, the next scripted step could start inside the one
            // that is waiting.
            for (const auto& [low, high] : {std::pair<UINT, UINT>{0, WM_TIMER - 1}, {WM_TIMER + 1, 0xFFFFFFFFu}}) {
                while (PeekMessageW(&msg, nullptr, low, high, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                    any = true;
                }
            }
            // Sleeps only when both ranges were empty, so waiting messages are worked off without
            // delay.
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !d.Busy();
    }
    // The flag changes under the lock and the waiters are woken after it, so a held request sees
    // the new value when it checks again. Holding affects requests that arrive later; letting go
    // also frees those already waiting.
    void Hold(bool hold) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = hold;
        }
        changed.notify_all();
    }
    // The count runs on through the whole test and is not reset, so pass a total and not a number
    // of new requests. Returns false if it isn't reached within ten seconds.
    bool WaitAsked(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked >= count; });
    }

    // Guards the flag, the counters and the reply texts below, which the server's handler and the
    // test both use.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int asked = 0;
    std::string auth = "<r authresult=\"true\"/>";
    // The first upload is refused as a duplicate unless a test changes this.
    std::string regist = "<r registresult=\"dupeerr\"/>";
    int uploads = 0;
    int logins = 0;
    fixture::ScratchDir dir;
    std::string media, subtitle;
    // Declared last and so destroyed first: the handler uses the mutex, the condition and the
    // texts above through this, and they must outlive the server.
    std::unique_ptr<onlinetest::TlsHttpServer> server;
};

TEST_F(LumoDialogs, TheTermsEnableOkOnlyWhileTicked) {
    CDlgLUMOAccept dialog;
    Steps steps({
        [&] {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
            Press(dialog.m_hWnd, IDC_CHECK_ACCEPT);
            // Setting the check by message sends the dialog no click, so a Press() follows to make
            // it look at the box again.
            SendDlgItemMessageW(dialog.m_hWnd, IDC_CHECK_ACCEPT, BM_SETCHECK, BST_CHECKED, 0);
            Press(dialog.m_hWnd, IDC_CHECK_ACCEPT);
        },
        [&] {
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
            SendDlgItemMessageW(dialog.m_hWnd, IDC_CHECK_ACCEPT, BM_SETCHECK, BST_UNCHECKED, 0);
            Press(dialog.m_hWnd, IDC_CHECK_ACCEPT);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
            // Ticked once more, because the dialog can end with IDOK only through an enabled
            // button.
            SendDlgItemMessageW(dialog.m_hWnd, IDC_CHECK_ACCEPT, BM_SETCHECK, BST_CHECKED, 0);
            Press(dialog.m_hWnd, IDC_CHECK_ACCEPT);
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
}

TEST_F(LumoDialogs, ChecksTheInputKeepsTheDialogOnAnErrorAndStoresOnSuccess) {
    CDlgLumoRegist dialog;
    Setup(dialog);
    // One answer for each of the five presses of OK below: no license, no message, not agreed,
    // duplicate, success. The list of texts at the end has the same order.
    for (int i = 0; i < 5; ++i) QueueMessageDlgAnswer(IDOK);
    // Reads the window handle when called, not when defined, since the window exists only while
    // DoModal() runs.
    auto text = [&](int id) {
        wchar_t buffer[512] = {};
        GetDlgItemTextW(dialog.m_hWnd, id, buffer, 512);
        return std::wstring(buffer);
    };
    Steps steps({
        [&] {
            ASSERT_TRUE(Settle(dialog)); // the login
            EXPECT_EQ(text(IDC_EDIT_TITLE), L"My Film");
            EXPECT_EQ(text(IDC_EDIT_MOVIE_FILENAME), onlinetest::W(media));
            // The fixture stored 1 as the subtitle language, and the box of three opens on entry
            // 1.
            EXPECT_EQ(SendDlgItemMessageW(dialog.m_hWnd, IDC_COMBO_LANG, CB_GETCOUNT, 0, 0), 3);
            EXPECT_EQ(SendDlgItemMessageW(dialog.m_hWnd, IDC_COMBO_LANG, CB_GETCURSEL, 0, 0), 1); // English
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog.m_hWnd, IDC_STATIC_LINK)));
            Press(dialog.m_hWnd, IDOK); // no rights holder
        },
        [&] {
            SetDlgItemTextW(dialog.m_hWnd, IDC_EDIT_LICENSE, L"Translator");
            Press(dialog.m_hWnd, IDOK); // no message
        },
        [&] {
            SetDlgItemTextW(dialog.m_hWnd, IDC_EDIT_MESSAGE, L"Thanks");
            // Checking one radio button by message doesn't clear the other, so both are set. Going
            // by the outcomes, IDC_RADIO_ACCEPT is the refusal and IDC_RADIO_ACCEPT2 the consent.
            SendDlgItemMessageW(dialog.m_hWnd, IDC_RADIO_ACCEPT, BM_SETCHECK, BST_CHECKED, 0);
            SendDlgItemMessageW(dialog.m_hWnd, IDC_RADIO_ACCEPT2, BM_SETCHECK, BST_UNCHECKED, 0);
            Press(dialog.m_hWnd, IDOK); // not agreed: nothing sent
        },
        [&] {
            // Three presses have gone by without an upload, so the checks run before the service
            // is asked.
            EXPECT_EQ(uploads, 0);
            SendDlgItemMessageW(dialog.m_hWnd, IDC_RADIO_ACCEPT, BM_SETCHECK, BST_UNCHECKED, 0);
            SendDlgItemMessageW(dialog.m_hWnd, IDC_RADIO_ACCEPT2, BM_SETCHECK, BST_CHECKED, 0);
            Press(dialog.m_hWnd, IDOK); // a duplicate: stays open
        },
        [&] {
            // The upload goes on after Press() has returned, so its answer has to be awaited
            // before looking at what it left behind.
            ASSERT_TRUE(Settle(dialog));
            EXPECT_TRUE(IsWindow(dialog.m_hWnd));
            EXPECT_EQ(g_setting.sLUMOLicense, L""); // unchanged after an error
            {
                std::lock_guard<std::mutex> lock(mutex);
                regist = "<r registresult=\"true\"/>";
            }
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(steps.AllRan());
    // The refused duplicate and the successful second try; the three presses stopped by the checks
    // add nothing.
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"Enter the license of the subtitles.", L"Enter a message.",
                                                  L"You must accept the license agreement.",
                                                  L"These subtitles are already registered.",
                                                  L"The subtitles have been registered."}));
    EXPECT_EQ(g_setting.sLUMOLicense, L"Translator");
    EXPECT_EQ(g_setting.sLUMOMessage, L"Thanks");
    EXPECT_EQ(g_setting.nLUMOLang, 1);
    EXPECT_EQ(dialog.mediaFileSize, 4096);
    EXPECT_EQ(dialog.mediaFileName, L"My Film.avi");
    EXPECT_FALSE(dialog.headerRead); // not an AVI file: the player's values stay
    EXPECT_EQ(dialog.width, 640);
}

TEST_F(LumoDialogs, ARefusedLoginClosesTheDialog) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before DoModal(), because the login starts by itself when the dialog opens. No steps
        // are needed: the refusal shows its box and ends the dialog.
        auth = "<r authresult=\"false\"/>";
    }
    QueueMessageDlgAnswer(IDOK);
    CDlgLumoRegist dialog;
    Setup(dialog);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(Shown(), std::vector<std::wstring>{L"User verification failed."});
    EXPECT_EQ(logins, 1); // the service was asked and refused
}

// A service that holds its answer: the dialog answers meanwhile (OK waits,
// Cancel ends it at once and nothing comes after), during the login and
// during the upload; the answer is shown when it comes.
TEST_F(LumoDialogs, ALoginOrUploadUnderWayLeavesTheDialogAnswering) {
    struct Case {
        const char* name;
        bool upload;    // held during the upload (else during the login)
        bool cancelled; // cancelled while held (else let go)
    };
    const Case cases[] = {
        {"login, cancelled", false, true},
        {"upload, cancelled", true, true},
        {"upload, answered", true, false},
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        regist = "<r registresult=\"true\"/>";
    }
    g_setting.sLUMOLicense = L"";
    // The service answers a client that has gone: its write must not end the test.
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For a login the service is held before the dialog opens. For an upload it must let the
        // login through first, and the script holds it just before pressing OK.
        Hold(!c.upload);
        int askedBefore = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The baseline for this case, as the count carries over. If the first case asked once,
            // the second starts at 1 and waits for 3: its login and its upload.
            askedBefore = asked;
        }
        QueueMessageDlgAnswer(IDOK);
        CDlgLumoRegist dialog;
        Setup(dialog);
        // Built at run time because the upload cases need one more step in front, which logs in,
        // fills the fields and sends.
        std::vector<std::function<void()>> script;
        if (c.upload) {
            script.push_back([&] {
                ASSERT_TRUE(Settle(dialog)); // the login
                SetDlgItemTextW(dialog.m_hWnd, IDC_EDIT_LICENSE, L"Translator");
                SetDlgItemTextW(dialog.m_hWnd, IDC_EDIT_MESSAGE, L"Thanks");
                SendDlgItemMessageW(dialog.m_hWnd, IDC_RADIO_ACCEPT2, BM_SETCHECK, BST_CHECKED, 0);
                Hold(true);
                Press(dialog.m_hWnd, IDOK);
            });
        }
        script.push_back([&] {
            // Under way: the dialog is there, its OK waits.
            EXPECT_TRUE(WaitAsked(askedBefore + (c.upload ? 2 : 1)));
            EXPECT_TRUE(dialog.Busy());
            EXPECT_TRUE(IsWindow(dialog.m_hWnd));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
            // The service still holds its answer here, so DoModal() has to return without it.
            if (c.cancelled) {
                Press(dialog.m_hWnd, IDCANCEL);
                return;
            }
            Hold(false);
            ASSERT_TRUE(Settle(dialog));
        });
        Steps steps(script);
        EXPECT_EQ(dialog.DoModal(), c.cancelled ? IDCANCEL : IDOK);
        EXPECT_TRUE(steps.AllRan());
        EXPECT_FALSE(dialog.Busy());
        // Frees a request still held after a cancel, instead of leaving it to its ten-second
        // limit. The service may then write to a client that has gone.
        Hold(false);
        if (c.cancelled) {
            EXPECT_TRUE(Shown().empty());
            // The upload case had typed a license, so an empty setting shows that a cancelled
            // upload stores nothing.
            EXPECT_EQ(g_setting.sLUMOLicense, L"");
        } else {
            EXPECT_EQ(Shown(), std::vector<std::wstring>{L"The subtitles have been registered."});
            EXPECT_EQ(g_setting.sLUMOLicense, L"Translator");
        }
        // A cancelled case shows no box and leaves its queued answer unused; it must not carry
        // over into the next case.
        ClearMessageDlgScript();
    }
    std::signal(SIGPIPE, previousPipe);
}

TEST_F(LumoDialogs, AnAviFileGivesItsOwnPictureSizeAndLength) {
    if (!fixture::ToolAvailable("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    const std::string avi = dir / "clip.avi";
    // Ten pictures a second for three seconds at 160x90, which are the size and length expected
    // below. The quotes keep the path in one piece for the shell.
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=10 -t 3 -c:v mjpeg '" +
                                avi + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CDlgLumoRegist dialog;
    Setup(dialog);
    // Only the path is replaced. The 640x360 and 95 seconds from Setup() stay in place until the
    // header overwrites them.
    dialog.mediaPath = onlinetest::W(avi);
    ASSERT_TRUE(dialog.CollectFileInfo());
    EXPECT_TRUE(dialog.headerRead);
    EXPECT_EQ(dialog.width, 160);
    EXPECT_EQ(dialog.height, 90);
    EXPECT_EQ(dialog.playSeconds, 3);
    EXPECT_EQ(dialog.movieKey.size(), 32u);
    // The media file is still good, so a missing subtitle file alone is enough to make this fail.
    dialog.subtitlePath = onlinetest::W(dir / "missing.smi");
    EXPECT_FALSE(dialog.CollectFileInfo());
}

TEST(LumoDialogChoices, SubtitleLanguagesByInterfaceLanguage) {
    EXPECT_EQ(vek::online::LumoLanguageChoices(3).size(), 4u);
    // Index 3 needs a list of at least four, while interface language 0 gives three, so code using
    // these lists must go by their size.
    EXPECT_EQ(vek::online::LumoLanguageChoices(4)[3].languageId, 0);
    EXPECT_EQ(vek::online::LumoLanguageChoices(2)[0].languageId, 1041);
    EXPECT_EQ(vek::online::LumoLanguageChoices(0)[0].languageId, 1042);
    EXPECT_EQ(vek::online::LumoLanguageChoices(0).size(), 3u);
}

} // namespace

namespace {

// Pictures for a person to look at: both dialogs with the Qt back end.
class LumoDialogPictures : public dialogs_test::DialogQt {};

TEST_F(LumoDialogPictures, BothDialogs) {
    // Runs only on request. This fixture is not the one above, so the test brings its own server,
    // settings and files.
    const char* shots = std::getenv("VEK_SCREENSHOT_DIR");
    if (!shots) GTEST_SKIP() << "no VEK_SCREENSHOT_DIR";
    {
        CDlgLUMOAccept dialog;
        // The picture is taken from a step because the window exists only inside DoModal(); Cancel
        // then ends that loop.
        Steps steps({[&] {
            EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, std::string(shots) + "/lumo-accept.png"));
            Press(dialog.m_hWnd, IDCANCEL);
        }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    onlinetest::TlsHttpServer server([](const nettest::HttpRequest&) {
        return onlinetest::TlsHttpServer::Response{200, "<r authresult=\"true\"/>", {}};
    });
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    const int language = g_setting.nSettingLanguage;
    g_setting.nSettingLanguage = 1;
    // No upload address is given, as the dialog is cancelled before anything is sent.
    onlinetest::WriteServiceSettings(
        {{"LUMO_URL_BASE", server.Url("/dialogs/")}, {"LUMO_URL_AUTH", server.Url("/dialogs/auth")}});
    fixture::ScratchDir dir;
    fixture::WriteText(dir / "Film.avi", std::string(2048, 'm'));
    fixture::WriteText(dir / "Film.smi", "<SAMI></SAMI>");
    CDlgLumoRegist dialog;
    dialog.mediaPath = onlinetest::W(dir / "Film.avi");
    dialog.subtitlePath = onlinetest::W(dir / "Film.smi");
    Steps steps({[&] {
        EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, std::string(shots) + "/lumo-regist.png"));
        Press(dialog.m_hWnd, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Undone by hand, because this fixture knows nothing of the service settings or the language
    // changed above.
    onlinetest::WriteServiceSettings({});
    g_setting.nSettingLanguage = language;
}

} // namespace
