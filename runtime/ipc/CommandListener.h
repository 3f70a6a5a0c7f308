#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

// The listening end of the command socket. Unlike QLocalServer, which closes
// itself and deletes its socket file on any accept error, it keeps listening
// when the process runs out of descriptors: it pauses, asks for room and
// tries again, so later launches still find the socket.
class CommandListener : public QObject
{
    Q_OBJECT
public:
    explicit CommandListener(QObject *parent = nullptr);
    ~CommandListener() override;

    // Replaces whatever is at `path` (only the lock holder listens).
    bool listen(const QString &path);
    // Stops listening and removes the socket file, if it is still ours.
    void close();
    QString errorString() const { return m_error; }
    // While off, new connections wait in the listen queue, unaccepted.
    void setAccepting(bool accepting);
    // True when connections wait in the listen queue.
    bool hasPending() const;

signals:
    // A connected socket without a parent; the receiver owns it.
    void accepted(QLocalSocket *socket);
    // Accepting failed for want of descriptors or memory; freeing one helps.
    void outOfDescriptors();

private:
    void acceptPending();
    void resume();

    QString m_path;
    QString m_error;
    bool m_accepting = true;
#ifdef Q_OS_WIN
    QLocalServer *m_server = nullptr;
#else
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QSocketNotifier *m_notifier = nullptr;
    bool m_shortageLogged = false;
    bool m_shortagePause = false;
#endif
};
