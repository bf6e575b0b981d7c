/*
 * Wraps each backend endpoint as a static call that builds a parameter map and posts it through
 * ZUVHTTPHelper to baseUrl plus a fixed path. The reply's model is turned into a callback. Login,
 * version and join-room count success only when state is 1, while logout and device test report
 * true on any success reply. Login and join-room also update shared state: saved user info, the IM
 * client and the room manager's keys.
 */
#include "foundation/ZUVAPIService.h"

#include "foundation/ZUVHTTPHelper.h"
#include "foundation/ZUVUser.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVRoomManager.h"

#include <QCoreApplication>

namespace {

const QString kLoginPath = QStringLiteral("user/userLogin");
const QString kAutoLoginPath = QStringLiteral("user/autoLogin");
const QString kLogoutPath = QStringLiteral("logout");
const QString kVersionPath = QStringLiteral("QJ/versionUpdate");
const QString kJoinRoomPath = QStringLiteral("QJ/getToken");
const QString kChatJoinRoomPath = QStringLiteral("yunXin/QJ/getToken");
const QString kDeviceTestPath = QStringLiteral("student/completeDeviceTest");
const QString kCloseChatRoomPath = QStringLiteral("yunXin/QJ/shutdownChatRoom");

QString addressOf(const QString &path)
{
    return ZUVAPIService::baseUrl() + path;
}

// Absent values are left out rather than sent empty.
void insertPresent(QVariantMap &parameters, const QString &key, const QString &value)
{
    // Only a null string is dropped; an empty but non-null string is still inserted.
    if (!value.isNull())
        parameters.insert(key, value);
}

template<typename Model>
void post(const QString &path, const std::optional<QVariantMap> &parameters, bool isMustToken,
    std::function<void(std::shared_ptr<Model>)> success, ZUVHTTPHelper::Failure failure)
{
    ZUVHTTPHelper::sharedInstance().url<Model>(
        addressOf(path), parameters, ZUVRequestService::Post, isMustToken, std::move(success), std::move(failure));
}

bool succeeded(const std::shared_ptr<ZUVBaseModel> &model)
{
    // A missing model counts as failure, and so does any state other than 1.
    return model && model->state() == 1;
}

} // namespace

QString ZUVAPIService::baseUrl()
{
    // The environment variable overrides the built-in default. The trailing slash added below lets
    // addressOf append paths that start without one.
    QString base = qEnvironmentVariable("ZUV_API_BASE_URL");
    if (base.isEmpty())
        base = QStringLiteral(ZUV_API_BASE_URL_DEFAULT);
    if (!base.endsWith(u'/'))
        base += u'/';
    return base;
}

void ZUVAPIService::login(const QString &account, const QString &password, bool autoLogin, LoginBlock block)
{
    // Auto-login sends no parameters and, unlike a password login, requires the stored token.
    std::optional<QVariantMap> parameters;
    if (!autoLogin) {
        parameters = QVariantMap();
        insertPresent(*parameters, QStringLiteral("loginName"), account);
        // The password goes out as Base64 of its UTF-8 bytes.
        parameters->insert(QStringLiteral("passWord"), QString::fromLatin1(password.toUtf8().toBase64()));
    }
    // Captures everything by value, because with auto-login it may run only after the credentials
    // load.
    auto send = [account, password, autoLogin, parameters, block] {
        post<ZUVUserModel>(
            autoLogin ? kAutoLoginPath : kLoginPath, parameters, autoLogin,
            [account, password, block](std::shared_ptr<ZUVUserModel> user) {
                if (!succeeded(user)) {
                    block(false, user);
                    return;
                }
                // Account and password are put on the model before saveUserInfo, so the saved
                // record carries them.
                user->setPassword(password);
                user->setAccount(account);
                ZUVUser::saveUserInfo(user);
                // The caller hears of success before the IM client is registered for qjType 2
                // users.
                block(true, user);
                if (user->qjType() == 2)
                    ZUVIMManager::shareManager().registerIMClient();
            },
            [block](const ZUVNetworkError &) { block(false, nullptr); });
    };
    // The token of an earlier run may still be on its way from the keyring.
    if (autoLogin)
        ZUVUser::whenCredentialsLoaded(QCoreApplication::instance(), std::move(send));
    else
        send();
}

void ZUVAPIService::logoutBlock(ResultBlock block)
{
    post<ZUVBaseModel>(
        kLogoutPath, std::nullopt, true, [block](std::shared_ptr<ZUVBaseModel>) { block(true); },
        [block](const ZUVNetworkError &) { block(false); });
}

void ZUVAPIService::versionUpdateBlock(VersionBlock block)
{
    post<ZUVVersionModel>(
        kVersionPath, std::nullopt, true,
        [block](std::shared_ptr<ZUVVersionModel> version) { block(succeeded(version), version); },
        [block](const ZUVNetworkError &) { block(false, nullptr); });
}

void ZUVAPIService::joinRoom(const QString &lessonId, RoomBlock block)
{
    const auto user = ZUVUser::getUserInfo();
    QVariantMap parameters;
    insertPresent(parameters, QStringLiteral("lessonId"), lessonId);
    insertPresent(parameters, QStringLiteral("uid"), user->userk());
    insertPresent(parameters, QStringLiteral("role"), user->role());
    post<ZUVRoomModel>(
        user->qjType() == 2 ? kChatJoinRoomPath : kJoinRoomPath, parameters, true,
        [block](std::shared_ptr<ZUVRoomModel> room) {
            if (!succeeded(room)) {
                block(false, room);
                return;
            }
            // Keys are updated before the callback, so the caller already sees them.
            ZUVRoomManager::shareManager().updateDMSKeys(room);
            block(true, room);
        },
        [block](const ZUVNetworkError &) { block(false, nullptr); });
}

void ZUVAPIService::deviceTestblock(ResultBlock block)
{
    QVariantMap parameters;
    insertPresent(parameters, QStringLiteral("uid"), ZUVUser::getUserInfo()->userk());
    post<ZUVBaseModel>(
        kDeviceTestPath, parameters, true,
        [block](std::shared_ptr<ZUVBaseModel>) {
            // The callback is optional here, unlike in the other calls.
            if (block)
                block(true);
        },
        [block](const ZUVNetworkError &) {
            if (block)
                block(false);
        });
}

void ZUVAPIService::exitChatRoom(const QString &roomid, const QString &creater, const QString &token)
{
    QVariantMap parameters;
    insertPresent(parameters, QStringLiteral("roomid"), roomid);
    insertPresent(parameters, QStringLiteral("creater"), creater);
    // Takes the place of the stored token among the fixed parameters.
    parameters.insert(QStringLiteral("token"), token);
    // No callbacks are passed, so nothing reports whether the chat room was closed.
    post<ZUVBaseModel>(kCloseChatRoomPath, parameters, true, {}, {});
}
