#pragma once
// Test hooks over the C library, for tests of what the network code does when the system is slow.
// A test that calls any function here links them in, and they take over that test program's own
// getaddrinfo() and fopen(), passing every other call on unchanged:
// - a name lookup of hangingHost() hangs for kHangMs (as with a DNS server that never
//   answers), then fails;
// - a lookup of loopbackIdnHost() (in the ASCII form a resolver is asked for) finds 127.0.0.1;
// - a lookup of unknownHost() fails at once, as for a name no DNS server knows;
// - opens of a file are counted (fileOpens()), for tests of what is read how often.

#include <QByteArray>

namespace corkle::test {

constexpr int kHangMs = 20000;

// "hang.corkle.test"
const char *hangingHost();
// "bücher.de", a name that QUrl::host() gives in Unicode, in UTF-8.
const char *loopbackIdnHost();
// "nowhere.corkle.test"
const char *unknownHost();
// Lookups of hangingHost() begun so far (each one line "lookup hangs" on standard error).
int hangingLookups();
// Times `path` was opened with fopen() since the program started.
int fileOpens(const QByteArray &path);

} // namespace corkle::test
