#pragma once
// The control's container header probes: AVI, ASF, Ogg and ISO media, each on
// a local path or a network name (whose head is fetched over HTTP first).
// Answers: -1 not this container or unreadable; 0-3 a variant of it; 403 and
// 404 the server's status for the name (AVI and ASF only).
//
// The local tests are the source-type check's structure walks; the network
// fetches, the answers and the probe files are the control's own. A probe file
// is a new private temporary file, deleted on every path.

namespace vek::vekx {

int ProbeAviHeader(const char* name);
int ProbeAsfHeader(const char* name);
int ProbeOggHeader(const char* name);
int ProbeMp4Header(const char* name);

// The probe chain's format code of a probe answer (`probe` 0 AVI, 1 ASF,
// 2 Ogg, 3 ISO media); 0 when the chain goes on to its next test.
unsigned ProbeAnswerFormatCode(int probe, int answer);

} // namespace vek::vekx
