/*
 * Checks the user store and the settings behind it: ZUVUserModel name defaults and JSON mapping,
 * ZUVVersionModel's update flag, and how ZUVUser moves between an empty user, a signed-in user
 * with stored credentials, and a signed-out state. Before each test, the UserStore fixture drops
 * the held user, clears the settings keys the tests use, and clears the password and token. The
 * tests expect the password and token to be kept outside the settings file. Settings tests also
 * read the file behind a default QSettings directly, to see what reaches the disk and what never
 * does.
 */
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVVersionModel.h"
#include "platform/json/ZUVJsonMapper.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Each test starts with nothing signed in and nothing stored.
class UserStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The held user is dropped first. The keys are then cleared by writing an invalid
        // QVariant, which the list test shows removes a key.
        ZUVUser::removeUserBaseInfo();
        // Only these keys are cleared. AutoLogin and the microphone key written by later tests
        // stay in the settings from one test to the next.
        for (const char *key : {"token", "account", "password", "ctime", "list"})
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        // Password and token are cleared through their own savers, since the settings-file test
        // expects neither of them in the settings.
        ZUVUser::savePassword(QString());
        ZUVUser::saveToken(QString());
    }

    // Builds a signed-in model. The password mixes ASCII with non-ASCII text, so the settings-file
    // check can search for each part on its own.
    static std::shared_ptr<ZUVUserModel> signedInStudent()
    {
        auto user = std::make_shared<ZUVUserModel>();
        user->setToken(QStringLiteral("tok-7f3a9c"));
        user->setAccount(QStringLiteral("student1"));
        user->setPassword(QStringLiteral("s3cret-密码"));
        user->setUid(1001);
        return user;
    }
};

} // namespace

// One row of the name table: the role and name given to the model, and the name it must then
// report.
struct NameCase
{
    QString role;
    QString storedName;
    QString expected;
};

class UserModelName : public ::testing::TestWithParam<NameCase>
{ };

// A null or empty name makes setName take a default chosen by the role at that moment. The second
// check shows the chosen default is kept rather than worked out again on each read.
TEST_P(UserModelName, DefaultsByRoleAndStoresWhatItReturns)
{
    const NameCase &row = GetParam();
    ZUVUserModel user;
    user.setRole(row.role);
    user.setName(row.storedName);
    EXPECT_EQ(user.name(), row.expected);
    // the default is stored: a later role change does not alter the name any more
    user.setRole(QStringLiteral("1"));
    EXPECT_EQ(user.name(), row.expected);
}

// Rows: a null role, "0" and an unknown role all give the same default, "1" and "2" each give
// their own, and a non-empty name is returned unchanged whatever the role.
INSTANTIATE_TEST_SUITE_P(Table, UserModelName,
    ::testing::Values(NameCase {QString(), QString(), QStringLiteral("学生")},
        NameCase {QStringLiteral("0"), QStringLiteral(""), QStringLiteral("学生")},
        NameCase {QStringLiteral("1"), QString(), QStringLiteral("老师")},
        NameCase {QStringLiteral("2"), QString(), QStringLiteral("其他人")},
        NameCase {QStringLiteral("teacher"), QString(), QStringLiteral("学生")},
        NameCase {QStringLiteral("1"), QStringLiteral("王老师"), QStringLiteral("王老师")}));

TEST(UserModel, AddressesReadAsEmptyTextAndFieldsFillFromAnswer)
{
    // The answer mixes a numeric status with a string one (step2Status "1"). homeurl is JSON null,
    // and testDeviceUrl is missing altogether.
    const auto user = ZUVJsonMapper::fromJsonText<ZUVUserModel>(R"({"token": "t", "uid": 12, "userk": "k-12",
        "role": "0", "step1Status": 1, "step2Status": "1", "qjType": 2, "appId": "app", "homeurl": null})");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid(), 12);
    EXPECT_EQ(user->userk(), QStringLiteral("k-12"));
    // The string "1" must map to the integer 1.
    EXPECT_EQ(user->step2Status(), 1);
    EXPECT_EQ(user->qjType(), 2);
    // Both the JSON null and the missing address must read back as an empty but non-null QString.
    EXPECT_FALSE(user->homeurl().isNull());
    EXPECT_TRUE(user->homeurl().isEmpty());
    EXPECT_FALSE(user->testDeviceUrl().isNull());
}

TEST(VersionModel, MissingUpdateStatusOffersNoUpdate)
{
    // Without an updateStatus field, the flag defaults to false.
    const auto version = ZUVJsonMapper::fromJsonText<ZUVVersionModel>(R"({"url": "http://x/", "version": "0.1"})");
    ASSERT_TRUE(version.has_value());
    EXPECT_FALSE(version->updateStatus());
    // a lower version with the flag set still offers the update: the server decides
    const auto lower = ZUVJsonMapper::fromJsonText<ZUVVersionModel>(R"({"updateStatus": true, "version": "0.1"})");
    EXPECT_TRUE(lower->updateStatus());
}

TEST_F(UserStore, MovesThroughItsThreeStates)
{
    // start: an empty user is created on first read and kept
    const auto empty = ZUVUser::getUserInfo();
    // getUserInfo never hands back null here: with nothing held it creates an empty model, with
    // uid and qjType 0 and a null userk.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->uid(), 0);
    EXPECT_EQ(empty->qjType(), 0);
    EXPECT_TRUE(empty->userk().isNull());
    EXPECT_EQ(empty->name(), QStringLiteral("学生"));
    // Getting the same pointer on a second read shows the empty model is kept, not rebuilt on each
    // call.
    EXPECT_EQ(ZUVUser::getUserInfo(), empty);

    // signed in: the model is held and its credentials stored
    const auto student = signedInStudent();
    ZUVUser::saveUserInfo(student);
    EXPECT_EQ(ZUVUser::getUserInfo(), student);
    // saveUserInfo takes the token, account and password out of the model into the store, where
    // the getters read them.
    EXPECT_EQ(ZUVUser::getToken(), QStringLiteral("tok-7f3a9c"));
    EXPECT_EQ(ZUVUser::getAccount(), QStringLiteral("student1"));
    EXPECT_EQ(ZUVUser::getPassword(), QStringLiteral("s3cret-密码"));

    // signed out: token empty, user dropped, account and password stay
    ZUVUser::removeUserBaseInfo();
    EXPECT_EQ(ZUVUser::getToken(), QStringLiteral(""));
    // After sign-out the token reads as an empty string, not a null one.
    EXPECT_FALSE(ZUVUser::getToken().isNull());
    EXPECT_EQ(ZUVUser::getAccount(), QStringLiteral("student1"));
    EXPECT_EQ(ZUVUser::getPassword(), QStringLiteral("s3cret-密码"));
    const auto fresh = ZUVUser::getUserInfo();
    // A new empty model replaces the dropped one, so the old pointer is not handed back.
    EXPECT_NE(fresh, student);
    EXPECT_EQ(fresh->uid(), 0);
}

TEST_F(UserStore, SavingWithoutModelChangesNothing)
{
    ZUVUser::saveUserInfo(signedInStudent());
    // A null model is ignored: the user and token from the earlier save survive it.
    ZUVUser::saveUserInfo(nullptr);
    EXPECT_EQ(ZUVUser::getToken(), QStringLiteral("tok-7f3a9c"));
    EXPECT_EQ(ZUVUser::getUserInfo()->uid(), 1001);
}

TEST_F(UserStore, UnsetTokenRemovesTheStoredOne)
{
    ZUVUser::saveUserInfo(signedInStudent());
    auto tokenless = signedInStudent();
    tokenless->setToken(QString());
    tokenless->setAccount(QString());
    // Null token and account values are not skipped. They overwrite the stored ones, and the
    // account key is removed from the settings entirely.
    ZUVUser::saveUserInfo(tokenless);
    EXPECT_EQ(ZUVUser::getToken(), QStringLiteral(""));
    EXPECT_EQ(ZUVUser::getAccount(), QStringLiteral(""));
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("account")).isValid());
}

TEST_F(UserStore, SettingsFileNeverHoldsTheSecrets)
{
    ZUVUser::saveUserInfo(signedInStudent());
    // A second key is written after the user, and the file must still hold none of the secrets.
    ZUVUserDefaults::setValue(true, QStringLiteral("AutoLogin"));

    // Reads the raw bytes of the file a default QSettings uses, so the checks see exactly what is
    // on disk.
    const QString path = QSettings().fileName();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.contains("student1")) << "the account stays in the settings";
    EXPECT_FALSE(contents.contains("tok-7f3a9c"));
    EXPECT_FALSE(contents.contains("s3cret"));
    // The non-ASCII part of the password is searched for as UTF-8 bytes, apart from its ASCII
    // part.
    EXPECT_FALSE(contents.contains(QStringLiteral("密码").toUtf8()));
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("token")).isValid());
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("password")).isValid());
}

TEST_F(UserStore, ListsRoundTripAndAbsentValuesRemoveKeys)
{
    // A mixed list of a string, an integer and a boolean must come back equal, element by element.
    const QVariantList list {QStringLiteral("a"), 2, true};
    ZUVUserDefaults::setValue(list, QStringLiteral("list"));
    EXPECT_EQ(ZUVUserDefaults::getMutArrayWithKey(QStringLiteral("list")), std::optional<QVariantList>(list));

    // An empty list is stored as a present, empty array, which differs from an absent key.
    ZUVUserDefaults::setValue(QVariantList(), QStringLiteral("list"));
    const auto empty = ZUVUserDefaults::getMutArrayWithKey(QStringLiteral("list"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    // An invalid QVariant removes the key, so both readers report nothing.
    ZUVUserDefaults::setValue(QVariant(), QStringLiteral("list"));
    EXPECT_FALSE(ZUVUserDefaults::getMutArrayWithKey(QStringLiteral("list")).has_value());
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("list")).isValid());
}

TEST_F(UserStore, WritesReachTheDiskAtOnce)
{
    ZUVUserDefaults::setValue(QStringLiteral("Mic-1"), QStringLiteral("Test_Selected_Microphone_id"));
    // a second, independent reader of the file sees the value without any further sync
    QSettings reader(QSettings().fileName(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("Test_Selected_Microphone_id")).toString(), QStringLiteral("Mic-1"));
    // The empty user's identity reads as "0".
    EXPECT_EQ(ZUVUser::getUserIdentity(), QStringLiteral("0"));
}
