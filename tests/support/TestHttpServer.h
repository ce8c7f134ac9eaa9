#pragma once
// A small HTTP server on 127.0.0.1 for the network tests. It runs in its own thread, answers each request by its path
// from a table of raw replies (so a reply can be chunked, cut, redirected or wrong), can wait before answering or keep
// the connection open after it, records the raw requests and stops by itself after a time limit. A TLS handshake is
// answered by closing.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <future>

// A thread listening on 127.0.0.1 that hands each connection, one at a time, to serve() and stops by itself after a
// time limit. A subclass calls begin() at the end of its constructor and end() at the start of its destructor, so that
// serve() never runs on a half-made or half-gone object.
class LoopbackServer : public QThread {
public:
    quint16 port() const { return m_port; }
    // The raw requests as they came, in order.
    QList<QByteArray> requests() const {
        QMutexLocker l(&m_mutex);
        return m_requests;
    }

protected:
    explicit LoopbackServer(int lifetimeMs) : m_lifetimeMs(lifetimeMs) {}
    void begin() {
        start();
        m_port = m_portPromise.get_future().get();
    }
    void end() {
        m_stop = true;
        wait(5000);
    }
    virtual void serve(QTcpSocket *s) = 0;

    void run() override {
        QTcpServer server;
        if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) {
            m_portPromise.set_value(0);
            return;
        }
        m_portPromise.set_value(server.serverPort());
        QElapsedTimer alive;
        alive.start();
        while (!m_stop && alive.elapsed() < m_lifetimeMs) {
            if (!server.waitForNewConnection(50)) continue;
            while (QTcpSocket *s = server.nextPendingConnection()) {
                serve(s);
                delete s;
            }
        }
    }

    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;   // guards m_requests and what a subclass adds
    QList<QByteArray> m_requests;

private:
    int m_lifetimeMs;
    std::promise<quint16> m_portPromise;
    quint16 m_port = 0;
};

class TestHttpServer : public LoopbackServer {
public:
    explicit TestHttpServer(int lifetimeMs = 60000) : LoopbackServer(lifetimeMs) { begin(); }
    ~TestHttpServer() override { end(); }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Raw reply for a path (status line, headers and body as sent).
    void setRaw(const QString &path, const QByteArray &reply) {
        QMutexLocker l(&m_mutex);
        m_routes.insert(path, reply);
    }
    void setOk(const QString &path, const QByteArray &body) {
        setRaw(path, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\nConnection: close\r\n\r\n" + body);
    }
    // A body of that many bytes made while it is sent (a large download without holding it), with its length in the
    // header or, without, ended by closing the connection.
    void setSized(const QString &path, qint64 bytes, bool declared) {
        QMutexLocker l(&m_mutex);
        m_sized.insert(path, {bytes, declared});
    }
    // Wait this long before answering (a slow server).
    void setDelay(const QString &path, int ms) {
        QMutexLocker l(&m_mutex);
        m_delays.insert(path, ms);
    }
    // After the reply, keep the connection open this long (a slow or
    // keep-alive server); the server's own stop still ends the wait.
    void setHold(const QString &path, int ms) {
        QMutexLocker l(&m_mutex);
        m_holds.insert(path, ms);
    }
private:
    void serve(QTcpSocket *s) override {
        QByteArray req;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) {
            if (req.startsWith('\x16'))
                break;   // a TLS handshake: this server speaks plain HTTP only
            const int end = req.indexOf("\r\n\r\n");
            if (end >= 0) {
                const int cl = req.indexOf("Content-Length: ");
                const int len = cl >= 0 ? req.mid(cl + 16, req.indexOf("\r\n", cl) - cl - 16).toInt() : 0;
                if (req.size() >= end + 4 + len) break;
            }
            if (!s->waitForReadyRead(100) && s->state() != QAbstractSocket::ConnectedState) break;
            req += s->readAll();
        }
        QByteArray reply;
        int hold = 0, delay = 0;
        std::pair<qint64, bool> sized{-1, false};
        if (req.startsWith('\x16')) {
            s->abort();
            return;
        }
        {
            QMutexLocker l(&m_mutex);
            m_requests << req;
            const int sp = req.indexOf(' ');
            const QString path = QString::fromUtf8(req.mid(sp + 1, req.indexOf(' ', sp + 1) - sp - 1));
            reply = m_routes.value(path, "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
            hold = m_holds.value(path, 0);
            sized = m_sized.value(path, sized);
            delay = m_delays.value(path, 0);
        }
        QElapsedTimer waited;
        waited.start();
        while (!m_stop && waited.elapsed() < delay && s->state() == QAbstractSocket::ConnectedState)
            s->waitForReadyRead(20);
        if (sized.first >= 0) sendSized(s, sized.first, sized.second);
        else s->write(reply);
        while (s->bytesToWrite() > 0 && s->waitForBytesWritten(2000)) {
        }
        QElapsedTimer held;
        held.start();
        while (!m_stop && held.elapsed() < hold && s->state() == QAbstractSocket::ConnectedState)
            s->waitForReadyRead(20);
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState) s->waitForDisconnected(1000);
    }

    void sendSized(QTcpSocket *s, qint64 bytes, bool declared) {
        s->write("HTTP/1.1 200 OK\r\n" + (declared ? "Content-Length: " + QByteArray::number(bytes) + "\r\n" : QByteArray())
                 + "Connection: close\r\n\r\n");
        const QByteArray piece(1 << 20, 'x');
        for (qint64 sent = 0; sent < bytes && !m_stop && s->state() == QAbstractSocket::ConnectedState;) {
            const qint64 n = std::min<qint64>(piece.size(), bytes - sent);
            if (s->write(piece.constData(), n) != n) break;
            sent += n;
            while (s->bytesToWrite() > 4 * piece.size() && s->waitForBytesWritten(2000)) {
            }
        }
    }

    QHash<QString, QByteArray> m_routes;
    QHash<QString, int> m_holds;
    QHash<QString, int> m_delays;
    QHash<QString, std::pair<qint64, bool>> m_sized;
};

// A TLS server on 127.0.0.1 with a self-signed certificate that no client trusts: every handshake with a verifying
// client fails. It lives in the calling thread; the client's waiting event loop runs its handshakes.
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

class TestTlsServer {
public:
    TestTlsServer() {
        static const char key[] = "-----BEGIN PRIVATE KEY-----\n"
                                  "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg3y/EV9s2xmtQhsBC\n"
                                  "kSZck1wJKYVfqFV9Le3hr28p4U+hRANCAAS0xRTGUZtcPG3JRTJ7u7yCFgoWcmfo\n"
                                  "CVKkcBrYCfkA9+ozQXE0IkuruGrPFddsm8DrPST5EfUSSRWQuvf8FrAG\n"
                                  "-----END PRIVATE KEY-----\n";
        static const char cert[] = "-----BEGIN CERTIFICATE-----\n"
                                   "MIIBfjCCASSgAwIBAgITHV44Cvt2y1cjHB+QgEJhKcEb5DAKBggqhkjOPQQDAjAU\n"
                                   "MRIwEAYDVQQDDAkxMjcuMC4wLjEwIBcNMjYxMjA3MDQzMTAwWhgPMjEyNjExMTMw\n"
                                   "NDMxMDBaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49\n"
                                   "AwEHA0IABLTFFMZRm1w8bclFMnu7vIIWChZyZ+gJUqRwGtgJ+QD36jNBcTQiS6u4\n"
                                   "as8V12ybwOs9JPkR9RJJFZC69/wWsAajUzBRMB0GA1UdDgQWBBRkYfWGRLCvsHKt\n"
                                   "C6n15yNq12SIgzAfBgNVHSMEGDAWgBRkYfWGRLCvsHKtC6n15yNq12SIgzAPBgNV\n"
                                   "HRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIQDv/xFCAUBWOv4LGb8nwxAq\n"
                                   "RaTrSZmCVm79FuUd/3dm0wIgMouQ9ZXyjRtK82IdfVmHFH8bvbiPUIRCXwQv8Ul8\n"
                                   "AHs=\n"
                                   "-----END CERTIFICATE-----\n";
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setPrivateKey(QSslKey(QByteArray(key), QSsl::Ec));
        c.setLocalCertificate(QSslCertificate(QByteArray(cert)));
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(c);
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
    bool ready() const { return QSslSocket::supportsSsl() && m_server.isListening(); }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QSslServer m_server;
};
