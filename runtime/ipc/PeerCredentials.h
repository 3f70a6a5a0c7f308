#pragma once

#include <QtGlobal>

// True when the process at the other end of a connected local socket runs as
// the same user as this one. Where the platform cannot tell, access is
// limited when the server is created instead, and this returns true.
bool isSameUserPeer(qintptr socketDescriptor);
