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

    // The socket for this user and display; empty when there is no private runtime
    // folder to keep it in (then every start runs on its own).
    static QString SocketPath();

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
    void OnConnection();

    QLocalServer* m_pServer = nullptr;
};
