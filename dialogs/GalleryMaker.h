#pragma once
// The gallery and thumbnail-sheet makers: they turn the media the player has
// open into image files on a worker thread. GalleryMaker writes a series of
// single frames into a folder named after the media; SnapshotMaker (in
// SnapshotMaker.h) composes one thumbnail sheet per media. Both drive
// playback only through an IGraphWrapper, which saves the player's state when
// a job starts and restores it when the job ends.
//
// The listener is called on the worker thread; a window that listens posts to
// itself. The cancel flag is atomic (the UI thread sets it while the worker
// reads it), the worker is joined, and the question about existing files goes
// through a replaceable asker so that a dialog can answer it on its own thread
// while the worker waits.

#include "dialogs/GraphWrapper.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CGlobalSetting;
struct ISubtitle;

struct GalleryJobSettings {
    int mode = 0;   // 0 a fixed number, 1 every N seconds, 2 every N frames, 3 every frame
    int format = 1; // 0 BMP, 1 JPEG, 2 PNG
    float value = 0;
    std::wstring destination; // a folder, or "ORIGIN_DIR"
    int withSubtitles = 0;
    int openFolder = 0;
    int columns = 0;
    int rows = 0;
    int sheetWidth = 0;
    int information = 0;
    int timeStamps = 0;
    std::wstring fontFace;
    int fontSize = 0;
};

struct GalleryMediaItem {
    int formatCode = 0;
    std::wstring path;
    double frameRate = 29.97;
    std::wstring fileName;
    std::wstring folder; // without a trailing separator
    std::wstring subtitlePath;
    int videoWidth = 0;
    int videoHeight = 0;
    std::wstring sizeText;
    int rangeStart = 0; // 1/100 s
    int rangeEnd = 0;
};

class GalleryMakerListener {
public:
    virtual ~GalleryMakerListener() = default;
    virtual void OnPrepare(int total) = 0;
    virtual void OnProgress(int count, bool itemStarted) = 0;
    virtual void OnFinish(int result) = 0;
};

inline constexpr const wchar_t* kGalleryOriginDir = L"ORIGIN_DIR";

// Where a gallery item's images start and how far apart they are (100-ns units).
struct GalleryTiming {
    LONGLONG interval = 0;
    LONGLONG startOffset = 0;
    LONGLONG length = 0; // the usable length
};
GalleryTiming ComputeGalleryTiming(const GalleryJobSettings& job, const GalleryMediaItem& item, LONGLONG duration);
// Frames per second of an item: values below 1 or above 200 count as 29.97.
double GalleryFrameRate(const GalleryMediaItem& item);
// A path of more than 260 characters loses the middle of its file name; the
// name is then cut (again in the middle) to the 255 bytes of UTF-8 a Linux
// file name may hold.
std::wstring ShortenGalleryPath(const std::wstring& path);
// "_hh_mm_ss_t_n" of a position (100-ns units) and an image number.
std::wstring GalleryImageSuffix(LONGLONG position, int number);
// The folder of a gallery: destination (or the media's folder) / title /.
std::wstring GalleryFolder(const GalleryJobSettings& job, const GalleryMediaItem& item);
// The grabbed frame's DIB (after the 32-bit time) when its header and pixels
// lie inside the buffer; null otherwise.
const BITMAPINFOHEADER* CheckedFrameHeader(const std::vector<BYTE>& frame);
// The frame as a 24-bit image of the size; saved by format (JPEG quality 80,
// PNG only when no file exists). False when nothing was written.
bool SaveGalleryFrame(const std::vector<BYTE>& frame, SIZE size, int format, const std::wstring& path);

class GalleryBase {
public:
    // The wrapper is required; the maker owns and deletes it.
    GalleryBase(GalleryMakerListener* listener, IGraphWrapper* wrapper);
    virtual ~GalleryBase();
    GalleryBase(const GalleryBase&) = delete;
    GalleryBase& operator=(const GalleryBase&) = delete;

    // False without items; otherwise starts the job's worker.
    bool Start(const GalleryJobSettings& settings);
    void Cancel() { m_cancel.store(true); }
    bool Cancelled() const { return m_cancel.load(); }
    // Waits for the worker of the last job.
    void Join();
    bool Running() const { return m_running.load(); }

    virtual int CountImages(const GalleryJobSettings& settings, const std::list<GalleryMediaItem>& items) = 0;
    virtual int MakeItem(const GalleryJobSettings& settings, const GalleryMediaItem& item, LONGLONG interval,
                         int* counter) = 0;

    void SetOwner(CWnd* owner) { m_owner = owner; }
    void SetItems(const std::list<GalleryMediaItem>& items) { m_items = items; }
    void SetStartOffset(LONGLONG offset) { m_startOffset = offset; }
    void SetListener(GalleryMakerListener* listener) { m_listener = listener; }
    // The settings record read for the picture size flag; the program's by default.
    void SetSetting(CGlobalSetting* setting) { m_setting = setting; }
    // Asks the existing-files question; IDYES goes on. By default a message
    // box owned by the owner window.
    using Asker = std::function<int(const std::wstring& text, const std::wstring& caption)>;
    void SetAsker(Asker asker) { m_asker = std::move(asker); }
    // Opens an output folder when the job asks for it; RunExplorer by default.
    void SetFolderOpener(std::function<void(const std::wstring&)> opener) { m_openFolder = std::move(opener); }

    const std::list<std::wstring>& OutputFolders() const { return m_outputFolders; }
    IGraphWrapper* Wrapper() const { return m_wrapper.get(); }
    int CurrentItem() const { return m_currentItem.load(); }

protected:
    void RunJob();
    void AddOutputFolder(const std::wstring& folder);
    int Ask(const std::wstring& text);
    CGlobalSetting* Setting() const;
    // Opens the item as the worker does; false when it cannot be made or opened.
    bool OpenItem(const GalleryMediaItem& item);
    static bool SkippedFormat(int code) { return code == 22 || code == 23; }

    GalleryMakerListener* m_listener = nullptr;
    std::list<GalleryMediaItem> m_items;
    CWnd* m_owner = nullptr;
    GalleryJobSettings m_settings;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_workerEnded{true};
    std::list<std::wstring> m_outputFolders;
    std::atomic<int> m_currentItem{-1};
    ISubtitle* m_subtitle = nullptr;
    LONGLONG m_startOffset = 0;
    std::unique_ptr<IGraphWrapper> m_wrapper;
    CGlobalSetting* m_setting = nullptr;
    Asker m_asker;
    std::function<void(const std::wstring&)> m_openFolder;
};

class GalleryMaker : public GalleryBase {
public:
    GalleryMaker(GalleryMakerListener* listener, IGraphWrapper* wrapper);
    ~GalleryMaker() override;

    int CountImages(const GalleryJobSettings& settings, const std::list<GalleryMediaItem>& items) override;
    int MakeItem(const GalleryJobSettings& settings, const GalleryMediaItem& item, LONGLONG interval,
                 int* counter) override;

    std::atomic<BYTE> m_checkExisting{1};

private:
    bool CheckExistingFiles(const GalleryJobSettings& settings);
    void LoadSubtitle(const GalleryMediaItem& item);
    void FreeSubtitle();
};

// The question's caption and the Yes/No ask of the makers, shared by the sheet.
std::wstring GalleryQuestionText(const std::wstring& lines);
// The files of `folder` whose names begin with `prefix` (literally: the
// prefix may hold any character), end with `extension` and hold no
// "_Snapshot"; full paths.
std::vector<std::wstring> GalleryFilesWithPrefix(const std::wstring& folder, const std::wstring& prefix,
                                                 const std::wstring& extension);
const wchar_t* GalleryExtension(int format);
