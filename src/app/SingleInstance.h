#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One copy of mov per user and display: a later start hands its files to the running
// copy over a local socket in the user's runtime folder.
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(QObject* parent = nullptr);
    ~CSingleInstance() override;

    // The socket for this user and display, in $XDG_RUNTIME_DIR or, without one, in
    // /tmp/mov-UID (made mode 0700); empty when that folder is not the user's own and
    // closed to others (then every start runs on its own).
    static QString SocketPath();
    // Tests only: the folder that holds mov-UID in place of /tmp.
    static void SetFallbackBase(const QString& folder);

    // Sends the paths (made absolute here) to a running copy; false when none answers.
    static bool HandOver(const QString& socketPath, const QStringList& paths, int timeoutMs = 2000);

    // Starts answering later starts; false when something is at the socket's path.
    bool Listen(const QString& socketPath);
    // The same, after removing what is at the path: a socket left by a copy that died.
    // Only once HandOver has found nobody answering there.
    bool ListenInPlaceOfStale(const QString& socketPath);

    // The wire form of a list of paths, and its reading; nullopt-like: ok false for any
    // message that is not exactly a list of absolute paths.
    static QByteArray Encode(const QStringList& absolutePaths);
    static QStringList Decode(const QByteArray& message, bool* ok);

signals:
    // A later start asked for these files (possibly none: just come to the front).
    void filesRequested(const QStringList& paths);

private:
    static QString FallbackFolder();
    void OnConnection();

    static QString s_fallbackBase;

    QLocalServer* m_pServer = nullptr;
};
