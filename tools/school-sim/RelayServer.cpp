#include "RelayServer.h"

#include <QHostAddress>
#include <QWebSocketServer>

RelayServer::RelayServer(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("school-sim relay"), QWebSocketServer::NonSecureMode, this))
{
}

RelayServer::~RelayServer() = default;

void RelayServer::setTokenValidator(TokenValidator validator)
{
    m_validator = std::move(validator);
}

bool RelayServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 RelayServer::port() const
{
    return m_server->serverPort();
}
