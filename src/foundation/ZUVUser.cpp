/*
 * Keeps the signed-in user model in one process-wide shared pointer and sends credentials to two
 * stores: the account to the settings, and the token and password to the secret store. A null
 * value removes what is stored, while the sign-out helpers write empty texts instead; every reader
 * turns a missing value into the empty text.
 */
#include "foundation/ZUVUser.h"

#include "foundation/ZUVUserDefaults.h"
#include "platform/secrets/ZUVSecretStore.h"

namespace {
const QString kTokenKey = QStringLiteral("token");
const QString kAccountKey = QStringLiteral("account");
const QString kPasswordKey = QStringLiteral("password");
const QString kJoinClassTimeKey = QStringLiteral("ctime");

// Stays empty until a user is saved or getUserInfo creates a blank one.
std::shared_ptr<ZUVUserModel> &signedInUser()
{
    static std::shared_ptr<ZUVUserModel> user;
    return user;
}

// An unset value removes the secret, so that it then reads as the empty text.
void storeSecret(const QString &key, const QString &value)
{
    if (value.isNull())
        ZUVSecretStore::instance().remove(key);
    else
        ZUVSecretStore::instance().setValue(key, value);
}
// Callers get the empty text, never a null one, for anything not stored.
QString nonNull(const QString &value)
{
    // A null text is also empty, so null and empty both come back as a non-null empty text.
    return value.isEmpty() ? QStringLiteral("") : value;
}
} // namespace

std::shared_ptr<ZUVUserModel> ZUVUser::getUserInfo()
{
    auto &user = signedInUser();
    if (!user)
        user = std::make_shared<ZUVUserModel>();
    return user;
}

void ZUVUser::saveUserInfo(const std::shared_ptr<ZUVUserModel> &user)
{
    if (!user)
        return;
    signedInUser() = user;
    saveToken(user->token());
    saveAccount(user->account());
    savePassword(user->password());
}

void ZUVUser::saveToken(const QString &token)
{
    storeSecret(kTokenKey, token);
}

void ZUVUser::saveAccount(const QString &account)
{
    // An invalid variant makes the settings drop the key.
    ZUVUserDefaults::setValue(account.isNull() ? QVariant() : QVariant(account), kAccountKey);
}

void ZUVUser::savePassword(const QString &password)
{
    storeSecret(kPasswordKey, password);
}

QString ZUVUser::getToken()
{
    return nonNull(ZUVSecretStore::instance().value(kTokenKey));
}

QString ZUVUser::getAccount()
{
    return nonNull(ZUVUserDefaults::getValueWithKey(kAccountKey).toString());
}

QString ZUVUser::getPassword()
{
    return nonNull(ZUVSecretStore::instance().value(kPasswordKey));
}

void ZUVUser::loadStoredCredentials()
{
    // Only the two secret-store keys are loaded; the account comes from the settings without
    // waiting.
    ZUVSecretStore::instance().load({kTokenKey, kPasswordKey});
}

void ZUVUser::whenCredentialsLoaded(QObject *context, std::function<void()> ready)
{
    ZUVSecretStore::instance().whenLoaded({kTokenKey, kPasswordKey}, context, std::move(ready));
}

QString ZUVUser::getUserIdentity()
{
    // Always "0", the role number that ZUVUserModel::name() reads as the student.
    return QStringLiteral("0");
}

void ZUVUser::removeUserBaseInfo()
{
    saveToken(QStringLiteral(""));
    signedInUser().reset();
}

void ZUVUser::clearUserAllInfo()
{
    // These are empty texts, not null ones, so the account and password are stored as empty values
    // instead of being removed.
    saveAccount(QStringLiteral(""));
    savePassword(QStringLiteral(""));
    removeUserBaseInfo();
}

void ZUVUser::saveUserJoinClassTime(const QVariant &time)
{
    ZUVUserDefaults::setValue(time, kJoinClassTimeKey);
}

QVariant ZUVUser::getUserJoinClassTime()
{
    return ZUVUserDefaults::getValueWithKey(kJoinClassTimeKey);
}
