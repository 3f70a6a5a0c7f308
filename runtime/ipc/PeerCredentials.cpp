/*
 * Compares the user id the Linux kernel reports for a socket's peer with this process's effective
 * one; a failed query counts as a different user.
 */
#include "PeerCredentials.h"

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

bool isSameUserPeer(qintptr socketDescriptor)
{
#ifdef Q_OS_LINUX
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socketDescriptor)
    return true;
#endif
}
