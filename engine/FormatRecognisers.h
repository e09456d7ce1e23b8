#pragma once
// The recognisers of the source-type check that walk a structure or scan:
// each gets the opened probe file, the caller's path, the network flag and
// the code; it writes the code and returns true when it decides, and leaves
// the code alone otherwise. "The path" is the probe file's own path (a
// network source's probe copy), "the caller's path" the path being checked.
//
// Walks keep positions in 64 bits; an object shorter than its fixed part, a
// step that does not move forward or a restart that does not move forward
// ends the walk, so hostile sizes cannot loop.

#include <string>

class IFileWrapper;

bool RecogniseAvi(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseAsf(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseOgg(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseMp4(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseTransportStream(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseJpeg(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseKezTag(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseDvd(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseStreamingScheme(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);
bool RecogniseMpegAudio(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code);

// True while another opener holds the file open for writing (the kernel
// refuses a read lease then). A file that cannot be leased (not ours, not a
// regular file, a file system without leases) counts as not held.
bool IsHeldOpenForWriting(const std::wstring& path);

// Reads exactly `count` bytes at `offset` into `out`; false when fewer arrive.
bool ProbeReadAt(IFileWrapper* file, int64_t offset, void* out, uint32_t count);
// Reads exactly `count` bytes at the current position into `out`.
bool ProbeReadNext(IFileWrapper* file, void* out, uint32_t count);
// Reads up to `count` bytes at `offset`; how many arrived (0 on failure).
uint32_t ProbeReadUpTo(IFileWrapper* file, int64_t offset, void* out, uint32_t count);
