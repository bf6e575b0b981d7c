/*
 * Implements the sign-in form's rules as functions over plain values. They cover key handling, the
 * coupling of the two check boxes, the local input checks, and the choice between token and
 * password. They also map a sign-in completion to an outcome and build the error strip's style
 * table, keyed by result state.
 */
#include "screens/login/ZUVLoginRules.h"

#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVHTTPHelper.h"

namespace ZUVLoginRules {

bool isConfirmKey(int qtKey)
{
    return qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
}

CheckBoxes afterTapAutoLogin(CheckBoxes boxes)
{
    // From {autoLogin false, remember false} a tap gives {true, true}; from {true, true} it gives
    // {false, true}.
    boxes.autoLogin = !boxes.autoLogin;
    if (boxes.autoLogin)
        boxes.remember = true;
    return boxes;
}

CheckBoxes afterTapRemember(CheckBoxes boxes)
{
    // From {true, true} a tap gives {false, false}; from {false, false} it gives {false, true}.
    boxes.remember = !boxes.remember;
    if (!boxes.remember)
        boxes.autoLogin = false;
    return boxes;
}

namespace {
std::shared_ptr<ZUVBaseModel> failure(qint64 state, const QString &message)
{
    auto model = std::make_shared<ZUVBaseModel>();
    model->setState(state);
    model->setMessage(message);
    return model;
}
} // namespace

std::shared_ptr<ZUVBaseModel> localCheckFailure(const QString &account, const QString &password)
{
    if (account.isEmpty())
        return failure(kEmptyAccountState, QStringLiteral("账号格式不对"));
    if (password.isEmpty())
        return failure(kEmptyPasswordState, QStringLiteral("密码格式不对"));
    return nullptr;
}

bool useTokenSignIn(bool storedAutoLogin, const QString &typedAccount, const QString &storedAccount)
{
    return storedAutoLogin && typedAccount == storedAccount;
}

Outcome outcomeOf(bool success, const ZUVBaseModel *model)
{
    if (success)
        return Outcome::OpenHome;
    // Success wins whatever the model holds. A null model or a state of 0 falls to the network
    // strip.
    return model && model->state() != 0 ? Outcome::ShowStrip : Outcome::ShowNetworkStrip;
}

std::shared_ptr<ZUVBaseModel> networkFailure()
{
    return failure(kTimeoutState, ZUVHTTPHelper::timeoutMessage());
}

bool clearsAutoLogin(bool tokenSignIn, bool success, const ZUVBaseModel *model)
{
    // ShowStrip is only reached with a non-null model, so the state is read only after that check
    // has passed. State 1 and the time-out never clear the flag.
    return tokenSignIn && outcomeOf(success, model) == Outcome::ShowStrip && model->state() != 1
        && model->state() != kTimeoutState;
}

QMap<qint64, StripStyle> makeStateInfo()
{
    const QColor pink = ZUVColor::colorWithR(255, 157, 156, 1);
    return {
        {-1, {pink, QString()}},
        {kEmptyAccountState, {pink, QString()}},
        {kEmptyPasswordState, {pink, QString()}},
        {kTimeoutState, {ZUVColor::colorWithR(102, 102, 102, 1), QStringLiteral("common_error_yellow_exc")}},
    };
}

StripStyle stripStyle(const QMap<qint64, StripStyle> &stateInfo, qint64 state)
{
    // QMap::value gives a default StripStyle for a missing state: an invalid colour and an empty
    // image name.
    return stateInfo.value(state);
}

} // namespace ZUVLoginRules
