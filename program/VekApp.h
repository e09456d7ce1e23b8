#pragma once
// The application object: where the player's own logic begins and ends.
//
// InitInstance prepares COM, takes this process's place among the running
// players, carries out the switches that end the run at once, loads the UI
// language and every setting, hands the command line to the player that
// takes hand-offs and ends, or else opens the log, registers the drop-target
// classes, creates the main window and its drop target and starts the update
// and association checks. ExitInstance undoes all of it in a fixed order,
// saves the settings, and restarts the program after a reset of the settings.

#include "app/InstanceRecord.h"
#include "app/StartupSwitches.h"
#include "lang/BuiltInControlIdMap.h"
#include "platform/ui/AfxWin.h"

#include <functional>
#include <string>
#include <vector>

class CBaseWnd;
class CBaseDropTarget;

class CVekApp : public CWinApp {
public:
    CVekApp();
    ~CVekApp() override;

    // The arguments after the program name; arguments holding a double quote
    // are refused (reported on standard error) and left out.
    void SetArguments(const StartupArgs& args);
    const StartupArgs& Arguments() const { return m_args; }
    const std::wstring& CommandLine() const { return m_strCommandLine; }
    // The shared record used instead of the process's own (tests).
    void UseInstanceRecord(vek::app::InstanceRecord* record) { m_pRecord = record; }
    vek::app::InstanceRecord& Record() { return *m_pRecord; }

    // Takes this process's place among the running players (early in main,
    // before anything slow): after the starts of this program that began just
    // before it have taken theirs. The instance number.
    int JoinInStartOrder();

    BOOL InitInstance() override;
    int ExitInstance() override;

    void LoadLanguage();
    // At the end of the run: settings that could not be saved are told, and
    // saved again for as long as the user asks to try again.
    void SaveUntilSavedOrGivenUp();
    bool RegisterClassObjects();
    int CheckUpdateAtStart();
    void WarnIfNetMeetingRuns();
    void CheckFileAssociations();

    // The outcome of a hand-off.
    // Hung: the running player did not answer (it was asked to end).
    enum class HandOffResult { Delivered, Failed, NoWindow, Hung };
    HandOffResult HandOff();

    // Makes the main window object; tests give a window of their own.
    std::function<CBaseWnd*()> m_makeMainWindow;

    CBaseWnd* m_pBaseWnd = nullptr;
    CBaseDropTarget* m_pDropTarget = nullptr;
    int m_bNoWindowRun = 0;
    int m_bClassObjectsRegistered = 0;
    ControlIdMap m_mapControlIdNames;

    // This run's instance number and its effective number.
    int m_nInstance = 0;
    int m_nEffectiveInstance = 0;

private:
    HandOffResult DeliverHandOff(DWORD t0);
    void PublishMainWindow(HWND window);

    StartupArgs m_args;
    std::wstring m_strCommandLine;
    vek::app::InstanceRecord* m_pRecord;
    std::vector<DWORD> m_classCookies;
    bool m_comModuleStarted = false;
};

// Ends the player that owns a window that does not answer: the process named
// by the instance record, and no other; asked to end first, killed only when
// it is still there after a bound. 1 when it was ended or is gone, 0 when it
// could not be opened.
int KillOtherInstances(vek::app::InstanceRecord& record, const vek::app::InstanceWindow& silent);

// The hand-off text (and its data code 9999) as the main window receives it,
// UTF-16 with its terminating zero.
std::vector<uint8_t> MakeHandOffData(const std::wstring& text);

// Points the application core's services at what the program has: the UI
// language object for texts, the main window for its screen mode, open media
// and preferences.
void InstallApplicationServices();

// The main window's side of the instance record: it forgets its window as it
// closes or the session ends.
void ForgetFirstMainWindow(HWND window);
