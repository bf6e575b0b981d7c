#pragma once

#include "foundation/ZUVBaseModel.h"

#include <QColor>
#include <QMap>
#include <QString>

#include <memory>

// The decisions of the sign-in form, apart from its widgets so that they can be checked alone.
namespace ZUVLoginRules {

// Local check results; the server never answers with these.
inline constexpr qint64 kEmptyAccountState = 9000;
inline constexpr qint64 kEmptyPasswordState = 9001;
// The API layer's client-side time-out.
inline constexpr qint64 kTimeoutState = 10000;

// Return and the keypad's Enter confirm the form.
bool isConfirmKey(int qtKey);

// The two check boxes, ticked or not.
struct CheckBoxes
{
    bool autoLogin = false;
    bool remember = false;

    friend bool operator==(const CheckBoxes &, const CheckBoxes &) = default;
};
// Automatic sign-in needs the remembered password: ticking it ticks "Remember", and unticking
// "Remember" unticks it. The opposite moves change nothing else.
CheckBoxes afterTapAutoLogin(CheckBoxes boxes);
CheckBoxes afterTapRemember(CheckBoxes boxes);

// The failure of the local checks (empty account first, then empty password; blanks count as
// text), or null when the request may go out.
std::shared_ptr<ZUVBaseModel> localCheckFailure(const QString &account, const QString &password);

// A token sign-in only while automatic sign-in is stored and the account field still holds the
// stored account: the token belongs to that account, not to whatever was typed since.
bool useTokenSignIn(bool storedAutoLogin, const QString &typedAccount, const QString &storedAccount);

// What a sign-in completion leads to.
enum class Outcome {
    OpenHome, // success
    ShowStrip, // a refusal or the time-out: the strip of the answer's state
    // No answer the student could be shown: a transport failure, or an answer without a
    // readable state (state 0) or without its user. Every failed sign-in must be visible, so
    // these show the time-out's network strip.
    ShowNetworkStrip,
};
Outcome outcomeOf(bool success, const ZUVBaseModel *model);
// The result the network strip shows: the time-out's state and text.
std::shared_ptr<ZUVBaseModel> networkFailure();

// A refused token sign-in (an answer with a readable state other than 1; the time-out is no
// answer) forgets automatic sign-in, or every later press would try the same token again.
bool clearsAutoLogin(bool tokenSignIn, bool success, const ZUVBaseModel *model);

// One entry of the error strip's table: its background (invalid: none) and icon asset name
// (empty: none).
struct StripStyle
{
    QColor colors;
    QString image;
};
QMap<qint64, StripStyle> makeStateInfo();
// The entry for a state; a state outside the table has no background and no icon.
StripStyle stripStyle(const QMap<qint64, StripStyle> &stateInfo, qint64 state);

} // namespace ZUVLoginRules
