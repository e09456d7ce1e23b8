#pragma once
// The filter graph manager (CLSID_FilterGraph).
//
// Filters. AddFilter keeps the given name, making it unique with " 0001",
// " 0002"... (VFW_S_DUPLICATE_NAME); a null name becomes "0001"... .
// EnumFilters lists the filters most recently added first; the enumerator
// answers VFW_E_ENUM_OUT_OF_SYNC once the graph changed (Reset resyncs).
// FindFilterByName compares exactly, with case.
//
// Intelligent connect (Connect, Render, RenderFile). A pin is tried on a
// stream builder it offers, the filter cache (IGraphConfig), the filters in
// the graph with free input pins (Render only), then the mapper's filters of
// merit above MERIT_DO_NOT_USE that take one of its media types, by merit.
// The graph's site may offer IAMGraphBuilderCallback: SelectedFilter vetoes
// a candidate before it is made, CreatedFilter after. Each candidate's
// outputs are rendered in turn (pins named "~..." are left alone); a
// candidate none of whose outputs renders is taken out again with
// everything added after it. Results: S_OK, VFW_S_PARTIAL_RENDER (or
// VFW_S_AUDIO_NOT_RENDERED / VFW_S_VIDEO_NOT_RENDERED when only audio or only
// video streams failed), VFW_E_CANNOT_RENDER; Connect gives VFW_E_CANNOT_CONNECT.
// RenderFile picks the source filter by protocol, extension, then the
// registered check bytes (File Source (Async) by default); when nothing
// renders a byte stream whose type nothing recognised it answers
// VFW_E_UNSUPPORTED_STREAM; a failed render removes everything it added.
//
// State. Changes go to the filters downstream first. Pause answers S_FALSE
// while renderers cue; GetState then waits (VFW_S_STATE_INTERMEDIATE when
// they are not done in time). Run starts the stream clock 10 ms ahead and
// continues a paused stream where it paused. Stop moves the sources' start to
// the position reached. A state change asked on a filter's own thread (a
// source pausing for buffering) is carried out by the graph's worker thread
// and answered S_FALSE at once, so the thread never waits for itself; a later
// change asked elsewhere supersedes it.
//
// Clock. Unless SetSyncSource was called, the first Pause chooses a clock:
// the first filter (downstream first) that offers IReferenceClock, else the
// system clock. SetSyncSource(NULL) runs the graph as fast as it goes.
//
// Seeking and rate go to the renderers, which pass them upstream to the
// sources; a running graph is paused for the seek and run again. The current
// position follows the stream clock (or, without a clock, the renderers).
//
// Events. Filters' events (IMediaEventSink) are queued for GetEvent and, with
// SetNotifyWindow, announced by posting the message to the window. Handled by
// default: EC_COMPLETE (one, once every renderer has ended), EC_STEP_COMPLETE
// (the graph pauses; the event is passed on), EC_REPAINT, EC_ACTIVATE,
// EC_DISPLAY_CHANGED, EC_NEED_RESTART, EC_WINDOW_DESTROYED, EC_CLOCK_UNSET.
// Every other code, private codes included, is passed on with its parameters.
//
// IBasicAudio goes to every filter that has it; IBasicVideo, IVideoWindow and
// IVideoFrameStep to the first (E_NOINTERFACE when none has it).

#include "platform/com/CUnknown.h"
#include "platform/dshow/Control.h"
#include "platform/dshow/WxUtil.h"

#include <functional>

namespace vek::dshow {

// Makes a filter graph manager (CLSID_FilterGraph).
HRESULT CreateFilterGraph(IUnknown* outer, REFIID riid, void** ppv);

// How the graph posts its notify message; null restores the window layer's
// PostMessageW. Tests install a fake here.
using GraphNotifyPoster = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;
void SetGraphNotifyPoster(GraphNotifyPoster poster);

} // namespace vek::dshow
