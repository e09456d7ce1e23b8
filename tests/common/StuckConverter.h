#pragma once
// A SubRip converter of the test's own that never ends, put where the player
// looks for its converters while the object lives: each run notes its process
// id, and runs still alive at the end are killed.

#include "app/AppSeams.h"
#include "platform/text/TextConv.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace testconverter {

// The process ids of the runs of a converter that notes them in the file
// "runs" of its folder.
inline std::vector<int> ConverterRuns(const std::string& folder) {
    std::vector<int> pids;
    std::ifstream in(folder + "/runs");
    for (int pid = 0; in >> pid;)
        pids.push_back(pid);
    return pids;
}

// Ended: no such process, or one waiting to be reaped.
inline bool ProcessGone(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

class StuckConverter {
public:
    explicit StuckConverter(const std::string& folder) : folder_(folder) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const std::string program = folder_ + "/quillconv";
        std::ofstream(program) << "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/runs\"\nexec sleep 600\n";
        ::chmod(program.c_str(), 0700);
        saved_ = vek::app::Seams().converterFolder;
        vek::app::Seams().converterFolder = [dir = vek::text::Utf8ToWide(folder_)] { return dir + L"/"; };
    }
    ~StuckConverter() {
        vek::app::Seams().converterFolder = saved_;
        for (int pid : Runs())
            if (!Gone(pid)) ::kill(pid, SIGKILL);
    }
    StuckConverter(const StuckConverter&) = delete;
    StuckConverter& operator=(const StuckConverter&) = delete;

    std::vector<int> Runs() const { return ConverterRuns(folder_); }
    static bool Gone(int pid) { return ProcessGone(pid); }
    // Every run so far has ended (and there was one).
    bool AllGone() const {
        const std::vector<int> runs = Runs();
        if (runs.empty()) return false;
        for (int pid : runs)
            if (!Gone(pid)) return false;
        return true;
    }

private:
    std::string folder_;
    std::function<std::wstring()> saved_;
};

} // namespace testconverter
