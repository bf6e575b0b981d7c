#pragma once

#include "platform/secrets/ZUVKeyringBackend.h"

#include <QObject>

// The system keyring (Secret Service, KWallet) through QtKeychain, under one service name.
// Never falls back to a settings file in the clear.
class ZUVQtKeychainBackend final : public ZUVKeyringBackend
{
public:
    explicit ZUVQtKeychainBackend(QString service);
    ~ZUVQtKeychainBackend() override;

    void read(const QString &key, Answer answer) override;
    void write(const QString &key, const QString &value, Answer answer) override;
    void remove(const QString &key, Answer answer) override;

private:
    QString m_service;
    // The receiver of the jobs' answers: answers arriving after the backend is gone reach no one.
    QObject m_answers;
};
