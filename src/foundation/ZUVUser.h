#pragma once

#include "foundation/ZUVUserModel.h"

#include <QVariant>

#include <functional>
#include <memory>

class QObject;

// The user store: the signed-in person of this process and the sign-in credentials.
// The account lives in the settings; the token and the password live in the secret store.
class ZUVUser
{
public:
    ZUVUser() = delete;

    // The signed-in user; an empty one is created and kept when none is held.
    static std::shared_ptr<ZUVUserModel> getUserInfo();
    // Keeps the model as the signed-in user and stores its token, account and password.
    // A missing model changes nothing.
    static void saveUserInfo(const std::shared_ptr<ZUVUserModel> &user);

    static void saveToken(const QString &token);
    static void saveAccount(const QString &account);
    static void savePassword(const QString &password);
    // The stored values, or the empty text. The token and the password come from the secret
    // store, which may still be reading them from an earlier run: see whenCredentialsLoaded().
    static QString getToken();
    static QString getAccount();
    static QString getPassword();
    // Starts reading the token and the password stored by an earlier run, in the background.
    static void loadStoredCredentials();
    // Runs ready once the stored token and password are known (at once when they are); nothing
    // runs once context is gone.
    static void whenCredentialsLoaded(QObject *context, std::function<void()> ready);
    // The identity every request and page cookie carries: always a student.
    static QString getUserIdentity();

    // Signs out: the stored token becomes empty and the signed-in user is dropped.
    // Account and password stay.
    static void removeUserBaseInfo();
    static void clearUserAllInfo();

    static void saveUserJoinClassTime(const QVariant &time);
    static QVariant getUserJoinClassTime();
};
