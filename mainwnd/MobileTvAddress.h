#pragma once
// The main window's side of the mobile-TV addresses: a channel's "ydmb://"
// address for the playlist, the parsing of the last channel and of a timed
// recording link, and the name of a recording file. Channel names come from
// broadcast data, so a file name made from one is always a plain name.

#include "app/DmbLists.h"

#include <ctime>
#include <string>
#include <vector>

namespace mainwnd::dmb {

// "ydmb://ott/dmb?eid=..&sid=.." (receiver 1 "ott", 2 "dvico"; type 0 "dab",
// 1 "dmb"), with "&title=" and the title when it is not empty; empty for
// another receiver or type.
std::wstring MakeYdmbUrl(int receiver, int ensembleId, int serviceId, int serviceType,
                         const std::wstring& title = std::wstring());
// The channel of a "ydmb://" address; false for any other text.
bool ParseYdmbUrl(const std::wstring& url, SDMB_ChannelInfo& channel);
// A timed recording of a "ydmbrec://" address ("eid", "sid" hexadecimal,
// "start", "end" decimal seconds); false for any other text.
bool ParseYdmbRecordUrl(const std::wstring& url, SDMB_TimerRecordInfo& record);
int FindDmbChannelIndex(const std::vector<SDMB_ChannelInfo*>& channels, int ensembleId, int serviceId);
// A plain file name from a channel name: no folder separators, no control
// characters, never "." or "..".
std::wstring PlainFileName(const std::wstring& name);
// "<folder>/%Y%m%d_%H%M%S_<channel>.dmb" (TV) or ".mp2" (radio) for the
// channel of a "ydmb://" address at the given local time; empty when the
// address does not parse.
std::wstring MakeDmbRecordFileName(const std::wstring& url, const std::wstring& folder, std::time_t when);

} // namespace mainwnd::dmb
