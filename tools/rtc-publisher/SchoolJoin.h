#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>

// Signs an account in at the school server and joins a lesson's room there, as the client does:
// what a participant needs for the class's media, signaling and chat room.
class SchoolJoin : public QObject
{
    Q_OBJECT

public:
    struct Login
    {
        QUrl server;
        QString account;
        QString password;
        QString userk;
        QString lessonId;
    };

    explicit SchoolJoin(QObject *parent = nullptr);

    // Emits exactly one of joined or failed.
    void start(const Login &login);

signals:
    // The sign-in answer's user and the join-room answer's room.
    void joined(const QJsonObject &user, const QJsonObject &room);
    void failed(const QString &reason);

private:
    void post(const QUrl &url, const QMap<QString, QString> &parameters,
        std::function<void(const QJsonObject &data)> onSuccess);

    QNetworkAccessManager m_network;
};
