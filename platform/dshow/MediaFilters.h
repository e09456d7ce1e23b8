#pragma once
// The layer's stock media filters, registered with the others when the
// layer is loaded, so that Render/RenderFile of a common file builds a whole
// graph by itself:
//
// FFmpeg Splitter (MERIT_NORMAL): takes MEDIATYPE_Stream of the registered
// container subtypes through the upstream pin's IAsyncReader and demuxes it
// (CDemuxFilter) into one output pin per stream.
//
// FFmpeg Video Decoder (MERIT_NORMAL): compressed video in, pictures out as
// YV12, I420, NV12, YUY2, RGB32 or RGB24 (offered in that order, the
// downstream pin choosing), written with the stride of the connected type
// (bottom-up for RGB with a positive height). Frames before the segment start
// are decoded and dropped. Mid-stream size changes go downstream as a
// dynamic type change when the downstream pin accepts it.
//
// FFmpeg Audio Decoder (MERIT_NORMAL): compressed audio (and PCM the
// renderers cannot take) in, 16-bit PCM (or 32-bit float) out,
// WAVEFORMATEXTENSIBLE beyond two channels.
//
// Audio renderers (CLSID_AudioRendererCategory): "Default DirectSound Device"
// (CLSID_DSoundRender, MERIT_PREFERRED), "Default WaveOut Device"
// (CLSID_AudioRender, MERIT_DO_NOT_USE, as on Windows) and one
// "DirectSound: <sink>" per PulseAudio sink (CLSID_DSoundRender with the sink
// name as DevicePath, listed when the category is enumerated). They play
// 16-bit PCM and 32-bit float through AudioOutput, give the graph its
// reference clock from the audio played (the system clock while paused or
// stopped, or when nothing plays), and take volume and balance through
// IBasicAudio. Without a sound server they play to the clock-driven null output.
//
// Video Renderer (CLSID_VideoRenderer, MERIT_NORMAL): draws RGB32, RGB24,
// YUY2, YV12, I420 and NV12 frames into its own window "ActiveMovie Window"
// (IVideoWindow, IBasicVideo). See VideoRenderer.h.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Guids.h"

namespace vek::dshow {

// {0B9F1E5A-8F3C-4C1B-9E0E-3C6A5D7B2F10}
VEK_GUID(CLSID_FfmpegSplitter, 0x0B9F1E5A, 0x8F3C, 0x4C1B, 0x9E, 0x0E, 0x3C, 0x6A, 0x5D, 0x7B, 0x2F, 0x10);
// {0B9F1E5B-8F3C-4C1B-9E0E-3C6A5D7B2F10}
VEK_GUID(CLSID_FfmpegVideoDecoder, 0x0B9F1E5B, 0x8F3C, 0x4C1B, 0x9E, 0x0E, 0x3C, 0x6A, 0x5D, 0x7B, 0x2F, 0x10);
// {0B9F1E5C-8F3C-4C1B-9E0E-3C6A5D7B2F10}
VEK_GUID(CLSID_FfmpegAudioDecoder, 0x0B9F1E5C, 0x8F3C, 0x4C1B, 0x9E, 0x0E, 0x3C, 0x6A, 0x5D, 0x7B, 0x2F, 0x10);

CUnknown* CALLBACK CreateFfmpegSplitter(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateFfmpegVideoDecoder(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateFfmpegAudioDecoder(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateDirectSoundRenderer(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateWaveOutRenderer(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* CALLBACK CreateVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr);

// Decoding threads of video decoders made from now on (0: FFmpeg's choice,
// one per core).
void SetVideoDecoderThreadCount(int threads);
int VideoDecoderThreadCount();

// Registers the media filters (once per process; the layer does it when loaded).
void RegisterMediaFilters();
// Lists the sound server's sinks into the audio renderer category again.
void RefreshAudioRendererDevices();

} // namespace vek::dshow
