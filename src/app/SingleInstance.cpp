#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kHeader = QByteArrayLiteral("MOV-OPEN-1\n");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
// More than any file manager sends at once; a larger message is not ours.
constexpr qsizetype kMaxMessage = 1 << 20;
constexpr int kReadTimeoutMs = 5000;

// Which display this copy shows on: one copy per display, not per machine.
QString DisplayId()
{
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform == QLatin1String("xcb")) {
        display = qEnvironmentVariable("DISPLAY");
        // :0 and :0.0 are one display.
        display.remove(QRegularExpression(QStringLiteral("\\.[0-9]+$")));
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    }
    QString id = platform + QLatin1Char('-') + display;
    id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return id;
}
}  // namespace

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance()
{
    if (m_pServer)
        m_pServer->close();
}

QString CSingleInstance::s_fallbackBase = QStringLiteral("/tmp");

void CSingleInstance::SetFallbackBase(const QString& folder) { s_fallbackBase = folder; }

QString CSingleInstance::FallbackFolder()
{
    // As tmux does without a runtime folder (root on a console, su, some ssh sessions): a
    // folder of the user's own in /tmp, made 0700, used only while it is still exactly that.
    const uid_t uid = ::getuid();
    const QByteArray path = QFile::encodeName(s_fallbackBase + QStringLiteral("/mov-%1").arg(uid));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(path);
}

QString CSingleInstance::SocketPath()
{
    // Only the user's own runtime folder: in a folder others can write to, another user
    // could put a socket of their own there and be handed our files, or hand us theirs.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = FallbackFolder();
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return {};
    const QFileInfo info(dir);
    if (!info.isDir() || info.ownerId() != ::getuid())
        return {};
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & others)
        return {};
    return QDir(dir).filePath(QStringLiteral("mov-%1.socket").arg(DisplayId()));
}

QByteArray CSingleInstance::Encode(const QStringList& absolutePaths)
{
    // NUL ends each path (no path holds one); an empty entry ends the list.
    QByteArray message = kHeader;
    for (const QString& path : absolutePaths)
        message += path.toUtf8() + '\0';
    message += '\0';
    return message;
}

QStringList CSingleInstance::Decode(const QByteArray& message, bool* ok)
{
    *ok = false;
    if (!message.startsWith(kHeader) || message.size() > kMaxMessage || !message.endsWith('\0'))
        return {};
    QStringList paths;
    qsizetype pos = kHeader.size();
    while (true) {
        const qsizetype end = message.indexOf('\0', pos);
        if (end < 0)
            return {};
        if (end == pos) {
            // The end marker, and nothing after it.
            if (end + 1 != message.size())
                return {};
            break;
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = utf8(QByteArrayView(message).sliced(pos, end - pos));
        if (utf8.hasError() || !QDir::isAbsolutePath(path))
            return {};
        paths << path;
        pos = end + 1;
    }
    *ok = true;
    return paths;
}

bool CSingleInstance::HandOver(const QString& socketPath, const QStringList& paths, int timeoutMs)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QStringList absolute;
    for (const QString& path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    socket.write(Encode(absolute));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running copy answers once it has taken the list.
    QByteArray answer;
    while (answer.size() < kAnswer.size() && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    return answer.startsWith(kAnswer);
}

bool CSingleInstance::Listen(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    delete m_pServer;
    m_pServer = new QLocalServer(this);
    // No socket options: with them Qt renames its socket into place over whatever is
    // there, a running copy's included. The folder is the user's alone anyway.
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
    return m_pServer->listen(socketPath);
}

bool CSingleInstance::ListenInPlaceOfStale(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    QLocalServer::removeServer(socketPath);
    return Listen(socketPath);
}

void CSingleInstance::OnConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that stalls is dropped.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessage || (buffer->size() >= kHeader.size() && !buffer->startsWith(kHeader)) ||
                (buffer->size() < kHeader.size() && !kHeader.startsWith(*buffer))) {
                socket->abort();
                return;
            }
            // Complete once the end marker arrived: the header's newline, or a path's
            // NUL, straight before a final NUL.
            if (!buffer->endsWith('\0') || buffer->size() <= kHeader.size() ||
                (buffer->size() > kHeader.size() + 1 && buffer->at(buffer->size() - 2) != '\0'))
                return;
            bool ok = false;
            const QStringList paths = Decode(*buffer, &ok);
            buffer->clear();
            if (!ok) {
                socket->abort();
                return;
            }
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit filesRequested(paths);
        });
    }
}
