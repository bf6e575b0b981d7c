// The sign-in screen against the real API layer and a running school server: the form is driven
// through its widgets with real Qt key and mouse events. A successful sign-in opens the real home
// screen, whose web view loads the school's home page.
#include "support/SharedSchoolSimTest.h"

#include "app/AppDelegate.h"
#include "foundation/ZUVRequestService.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVErrorView.h"
#include "kit/ZUVLoseAlert.h"
#include "kit/ZUVSecureTextField.h"
#include "kit/ZUVTextField.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/secrets/ZUVKeychainSecretStore.h"
#include "platform/secrets/ZUVMemorySecretStore.h"
#include "screens/home/ZUVHomePageWindowController.h"
#include "screens/login/ZUVLoggingView.h"
#include "screens/login/ZUVLoginViewController.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/AlertAnswerer.h"
#include "support/ManualKeyring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The time stamp that opens each entry of the daily log.
const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));

// The text the strip shows both for a time-out and for any answer that cannot be read.
// LoginRulesTest expects the same string from networkFailure.
const QString kTimeoutMessage = QStringLiteral("登录超时, 请检查您的网络或者本机防火墙设置");

// Writes a picture of the widget into the test output folder, creating the folder first. The
// save's result is not checked, so a failed write does not fail a test.
void saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    widget->grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/") + name);
}

// Answers the next forced-offline notice with the button of this title, once it shows.
class NoticeAnswerer : public AlertAnswerer<ZUVLoseAlert>
{
public:
    // The lambda captures the file name by value, since it is called after the constructor's
    // argument is gone. An empty name means no picture is taken.
    explicit NoticeAnswerer(QString buttonTitle, QString screenshot = {})
        : AlertAnswerer<ZUVLoseAlert>(std::move(buttonTitle), [screenshot](ZUVLoseAlert *alert) {
            if (!screenshot.isEmpty())
                saveScreenshot(alert, screenshot);
        })
    { }
};

// Stands in for the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the desktop, in order, so a test can compare the whole list at once.
    QList<QUrl> urls;
public Q_SLOTS:
    // The slot's name must match the method name passed to QDesktopServices::setUrlHandler, which
    // invokes it by that name.
    void open(const QUrl &url) { urls << url; }
};

// Fixture for every test below. Each test starts with no stored user or box values, a log in its
// own temporary folder, and the API pointed at the running school server. Each test ends with
// every window closed and its objects deleted.
class LoginScreen : public SharedSchoolSimTest
{
protected:
    void SetUp() override
    {
        SharedSchoolSimTest::SetUp();
        // The client reads its base URL from this variable, so it is set before any screen opens
        // or request is sent, and removed in TearDown.
        qputenv("ZUV_API_BASE_URL", sim().baseUrl().toString().toUtf8());
        // Puts back the normal transfer time-out. FailedSignInsShowTheirStrip shortens it, and the
        // request service is a shared instance that outlives each test.
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        // Each test logs into a fresh temporary folder, so logLines sees only that test's entries.
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        ZUVUser::clearUserAllInfo();
        // Each key is stored as an empty QVariant, which the tests later read as not valid to
        // prove that nothing was saved.
        for (const char *key : {"AutoLogin", "Remember", "account"})
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        // The home screen would open its first-run device test over these sign-ins.
        ZUVUserDefaults::setValue(1, QStringLiteral("Test_Run_First"));
    }

    void TearDown() override
    {
        // Only visible ZUVBaseWindow top-levels are closed, so each screen's own close handling
        // runs before its controller is released.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ZUVBaseWindow *>(widget) && widget->isVisible())
                widget->close();
        }
        // Drops the application's hold on the current screen, home or sign-in, so it can be
        // destroyed together with the fixture's controller.
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_controller.reset();
        // Three rounds are run because deleting one object can post further deferred deletions.
        // sendPostedEvents with DeferredDelete runs the deleteLater requests that processEvents
        // alone may leave pending.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        qunsetenv("ZUV_API_BASE_URL");
        SharedSchoolSimTest::TearDown();
    }

    // Leaves the stores as a previous run of the client would: the simulator's student account and
    // password, the given token (possibly empty), and both box values.
    static void storeSignedIn(const QString &token, bool autoLogin, bool remember)
    {
        ZUVUser::saveAccount(QString::fromLatin1(SchoolSimProcess::kStudentAccount));
        ZUVUser::savePassword(QString::fromLatin1(SchoolSimProcess::kStudentPassword));
        ZUVUser::saveToken(token);
        ZUVUserDefaults::setValue(autoLogin, QStringLiteral("AutoLogin"));
        ZUVUserDefaults::setValue(remember, QStringLiteral("Remember"));
    }

    // A real session of student1 on the server, as a previous run of the client left it.
    QString freshToken()
    {
        // Signs in straight against the server, bypassing the client, using the simulator's fixed
        // parameters and the password parameter in the form user/userLogin expects.
        auto parameters = SchoolSimProcess::fixedParameters();
        parameters.insert(QStringLiteral("loginName"), QString::fromLatin1(SchoolSimProcess::kStudentAccount));
        parameters.insert(QStringLiteral("passWord"), QStringLiteral("MTIzNDU2"));
        const QString token = sim()
                                  .post(QStringLiteral("user/userLogin"), parameters)
                                  .envelope()
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("token"))
                                  .toString();
        EXPECT_FALSE(token.isEmpty());
        // reset clears what the simulator recorded, so the request lists the tests check do not
        // include this sign-in.
        EXPECT_TRUE(sim().reset());
        return token;
    }

    // Shows a new sign-in screen as the application does at launch; returns once it has appeared.
    ZUVLoginViewController *openSignIn()
    {
        // Each call creates a new controller, and assigning it releases the previous one.
        // StartStateFollowsStoredAccountAndRemember relies on this to open two screens in a row.
        m_controller = std::make_shared<ZUVLoginWindowController>();
        m_controller->showWindow();
        // One round of events lets the window's appearing run, which is where stored values fill
        // the form and an automatic sign-in starts.
        QCoreApplication::processEvents();
        return form();
    }

    ZUVLoginViewController *form() const
    {
        // This window controller's content view controller is the sign-in form, so the cast is
        // direct.
        return static_cast<ZUVLoginViewController *>(m_controller->contentViewController());
    }
    ZUVBaseWindow *signInWindow() const { return m_controller->window(); }

    static bool homeIsShown()
    {
        const auto current = AppDelegate::sharedInstance()->mainWindowController();
        // True only when the application's current screen is the home screen and its window is
        // visible; a home window that has been closed does not count.
        return std::dynamic_pointer_cast<ZUVHomePageWindowController>(current) && current->window()->isVisible();
    }

    // As the screen that posted a sign-out does: its window closes (if the sign-out has not closed
    // it already, and with it ended its being the current screen).
    static void closeThePostersWindow()
    {
        // Does nothing when no screen is current.
        if (const auto current = AppDelegate::sharedInstance()->mainWindowController())
            current->window()->close();
    }

    QStringList logLines() const
    {
        // The file ZUVWrite was pointed at in SetUp. A file that does not exist yet gives an empty
        // list, which is the state before the first entry is written.
        QFile file(ZUVWrite::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << QString(line).remove(kStamp);
        return lines;
    }

    // The sign-in requests the server received (the home screen's own requests left out).
    static QList<SchoolSimProcess::Request> signInRequests()
    {
        QList<SchoolSimProcess::Request> found;
        for (const auto &request : sim().requests()) {
            // Only paths under user/ count: user/userLogin and user/autoLogin, but not the home
            // page's requests.
            if (request.path.startsWith(QLatin1String("user/")))
                found << request;
        }
        return found;
    }
    QStringList requestPaths()
    {
        QStringList paths;
        for (const auto &request : signInRequests())
            paths << request.path;
        return paths;
    }

    bool waitForSignInEnd(int timeoutMs = 5000)
    {
        // qWaitFor keeps the event loop turning, which the reply needs in order to arrive. It
        // returns false if the form is still signing in when the timeout runs out.
        return QTest::qWaitFor([this] { return !form()->isSigningIn(); }, timeoutMs);
    }

    // keyClicks sends one key event per character, so the form's key handling runs as it would for
    // a person typing, which setText would skip.
    void type(QWidget *field, const QString &text) { QTest::keyClicks(field, text); }

    // The strip as the student sees it in the window: its colour behind the text, and the white
    // message standing out from it.
    static void expectReadableStrip(ZUVErrorView *strip, const QColor &behindText)
    {
        // The whole window is grabbed and the strip's rectangle is mapped into it, so the test
        // checks what the window actually draws over the strip.
        const QImage picture = strip->window()->grab().toImage();
        const QRect area(strip->mapTo(strip->window(), QPoint(0, 0)), strip->size());
        // The strip's button lays a near-invisible white (alpha 0.003) over it.
        const QColor seen = picture.pixelColor(area.left() + 2, area.center().y());
        // The three channel differences are summed and may be at most 6. For example, black seen
        // as (1,1,1) sums to 3 and passes, which allows for the overlay.
        EXPECT_LE(std::abs(seen.red() - behindText.red()) + std::abs(seen.green() - behindText.green())
                + std::abs(seen.blue() - behindText.blue()),
            6)
            << seen.name().toStdString() << " instead of " << behindText.name().toStdString();
        // qGray weights the channels (r*11+g*16+b*5)/32, so pink (255,157,156) gives 190 and
        // returns here. Grey (102,102,102) and the black used for strips without their own colour
        // go on to the white count.
        if (qGray(behindText.rgb()) >= 150)
            return; // a light strip: its own colours
        int whitePixels = 0;
        // Counts pixels with lightness above 230 across the whole strip; more than 30 means a
        // white message was drawn on the dark background.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                whitePixels += picture.pixelColor(x, y).lightness() > 230 ? 1 : 0;
        }
        EXPECT_GT(whitePixels, 30) << "the message stands out from the strip";
    }

    // Holds the log folder for one test; the folder is removed when the fixture is destroyed.
    QTemporaryDir m_logDir;
    // Kept here so the sign-in window lives for the whole test, even after it is ordered out for
    // the home screen.
    std::shared_ptr<ZUVLoginWindowController> m_controller;
};

TEST_F(LoginScreen, FirstLaunchShowsAnEmptyFormAndSendsNothing)
{
    ZUVLoginViewController *screen = openSignIn();
    // Waits long enough for anything the screen might send on appearing, so the empty request list
    // below means nothing was sent, not merely nothing yet.
    QTest::qWait(200);
    EXPECT_FALSE(screen->autoLoginButton()->zuv_selected());
    EXPECT_FALSE(screen->rememberButton()->zuv_selected());
    EXPECT_TRUE(screen->accountTextField()->text().isEmpty());
    EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());
    EXPECT_EQ(signInWindow()->focusWidget(), screen->accountTextField());
    EXPECT_TRUE(requestPaths().isEmpty());
    EXPECT_FALSE(screen->errorView()->isVisible());
    EXPECT_FALSE(screen->loadingView()->isVisible());
    EXPECT_EQ(signInWindow()->size(), QSize(410, 506));
    // Exactly one log entry: opening the screen is logged, and nothing else happens.
    EXPECT_EQ(logLines(), QStringList {QStringLiteral("进入login界面")});
    saveScreenshot(signInWindow(), QStringLiteral("login-empty.png"));
}

TEST_F(LoginScreen, StartStateFollowsStoredAccountAndRemember)
{
    const struct
    {
        const char *name;
        bool remember;
        QString password;
    } cases[] = {{"remembered", true, QStringLiteral("123456")}, {"not remembered", false, QString()}};
    // Both cases run in one test. The first window is closed before the second openSignIn replaces
    // its controller.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No token and automatic sign-in off, so appearing only fills the form.
        storeSignedIn(QString(), false, c.remember);
        ZUVLoginViewController *screen = openSignIn();
        EXPECT_EQ(screen->accountTextField()->text(), QStringLiteral("student1"));
        // The password is filled in only when Remember was stored ticked.
        EXPECT_EQ(screen->passwordTextField()->text(), c.password);
        // With an account already filled in, focus starts in the password field rather than the
        // account field.
        EXPECT_EQ(signInWindow()->focusWidget(), screen->passwordTextField());
        EXPECT_EQ(screen->rememberButton()->zuv_selected(), c.remember);
        signInWindow()->close();
    }
}

TEST_F(LoginScreen, StoredAutoLoginStartsATokenSignInOnAppearing)
{
    const QString token = freshToken();
    storeSignedIn(token, true, true);
    openSignIn();
    // No user action is taken: appearing alone must lead to the home screen.
    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    EXPECT_FALSE(signInWindow()->isVisible()) << "ordered out";
    const auto requests = signInRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("user/autoLogin"));
    EXPECT_EQ(requests[0].parameters.value(QStringLiteral("token")), token);
    const QStringList lines = logLines();
    // The first three entries are the screen opening, the API call and the first line of the
    // request dump, which continues on unstamped lines.
    EXPECT_EQ(lines.mid(0, 3),
        (QStringList {
            QStringLiteral("进入login界面"), QStringLiteral("API Login"), QStringLiteral("ZUVHTTPHelper -- {")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("login界面  didTap Login")));
    QFile log(ZUVWrite::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Reads the raw file instead of logLines, so every line, stamped or not, is searched for the
    // token.
    EXPECT_FALSE(log.readAll().contains(token.toUtf8())) << "the token is masked";
    // The automatic box stays as it was: the boxes are stored again, unchanged.
    EXPECT_TRUE(ZUVUserDefaults::getValueWithKey(QStringLiteral("AutoLogin")).toBool());
}

// A keyring that answers late (a lock prompt, a slow desktop session): the form shows at once,
// the remembered password fills its field when it arrives, the token sign-in goes out only then,
// and the home screen does not wait for the new token to be written.
TEST_F(LoginScreen, NothingWaitsOnASlowKeyringButTheTokenSignIn)
{
    const QString token = freshToken();
    // Shared keyring state holding the token and password from an earlier run. Its answers come
    // only when the test calls answerAll or answerEverything.
    auto keyring = std::make_shared<ManualKeyring::State>();
    keyring->stored.insert(QStringLiteral("token"), token);
    keyring->stored.insert(QStringLiteral("password"), QString::fromLatin1(SchoolSimProcess::kStudentPassword));
    ZUVUser::saveAccount(QString::fromLatin1(SchoolSimProcess::kStudentAccount));
    ZUVUserDefaults::setValue(true, QStringLiteral("AutoLogin"));
    ZUVUserDefaults::setValue(true, QStringLiteral("Remember"));
    // Swaps the process-wide secret store for one backed by this keyring. The local struct's
    // destructor puts a memory store back even when an ASSERT ends the test early.
    ZUVSecretStore::setInstance(std::make_unique<ZUVKeychainSecretStore>(std::make_unique<ManualKeyring>(keyring)));
    struct RestoreStore
    {
        ~RestoreStore() { ZUVSecretStore::setInstance(std::make_unique<ZUVMemorySecretStore>()); }
    } restore;

    // Starts reading the stored secrets, which the keyring does not answer yet.
    ZUVUser::loadStoredCredentials();
    ZUVLoginViewController *screen = openSignIn();
    QTest::qWait(300);
    EXPECT_TRUE(signInWindow()->isVisible());
    EXPECT_EQ(screen->accountTextField()->text(), QStringLiteral("student1"));
    // While the keyring is silent, the password field stays empty and nothing is sent, although
    // the window is already up.
    EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());
    EXPECT_FALSE(screen->isSigningIn());
    EXPECT_TRUE(requestPaths().isEmpty()) << "no token sign-in without the token";

    // Answering the pending reads fills the password field at once. Only after that does the token
    // sign-in go out.
    ManualKeyring::answerAll(*keyring);
    EXPECT_EQ(screen->passwordTextField()->text(), QStringLiteral("123456"));
    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    const auto requests = signInRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("user/autoLogin"));
    EXPECT_EQ(requests[0].parameters.value(QStringLiteral("token")), token);

    // The home screen already holds the new session token in memory, before the keyring has stored
    // it.
    const QString sessionToken = ZUVUser::getToken();
    EXPECT_FALSE(sessionToken.isEmpty());
    // answerEverything also lets the pending writes through, after which the keyring holds the new
    // token and the password.
    ManualKeyring::answerEverything(*keyring);
    EXPECT_EQ(keyring->stored.value(QStringLiteral("token")), sessionToken);
    EXPECT_EQ(keyring->stored.value(QStringLiteral("password")), QStringLiteral("123456"));
}

TEST_F(LoginScreen, KeyChecks)
{
    enum Field { Account, Password };
    const struct
    {
        const char *name;
        Field field;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString password;
        bool signsIn;
        bool passwordCleared;
        Field focusAfter;
    } cases[] = {
        {"return in account, password filled", Account, Qt::Key_Return, {}, "123456", true, false, Account},
        {"keypad enter in account, password filled", Account, Qt::Key_Enter, Qt::KeypadModifier, "123456", true, false,
            Account},
        {"return in account, password empty", Account, Qt::Key_Return, {}, "", false, false, Password},
        {"other key in account clears password", Account, Qt::Key_X, {}, "123456", false, true, Account},
        {"return in password, filled", Password, Qt::Key_Return, {}, "123456", true, false, Password},
        {"keypad enter in password, filled", Password, Qt::Key_Enter, Qt::KeypadModifier, "123456", true, false,
            Password},
        {"return in password, empty", Password, Qt::Key_Return, {}, "", false, false, Password},
        {"other key in password keeps it", Password, Qt::Key_X, {}, "123456", false, false, Password},
    };
    ZUVLoginViewController *screen = openSignIn();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Any sign-in that starts gets HTTP 500 with a body that is not JSON, so it fails quickly
        // and never reaches home. The knob is set again each round because reset clears it.
        ASSERT_TRUE(sim().setKnobs(QJsonObject {{"path", "user/userLogin"}, {"httpStatus", 500}, {"body", "notJson"}}));
        screen->accountTextField()->setText(QStringLiteral("student1"));
        screen->passwordTextField()->setText(c.password);
        QWidget *field = c.field == Account ? static_cast<QWidget *>(screen->accountTextField())
                                            : static_cast<QWidget *>(screen->passwordTextField());
        field->setFocus();
        // Keypad Enter carries KeypadModifier, as a real keypad press does.
        QTest::keyClick(field, Qt::Key(c.key), c.modifiers);
        // Checked right after the key press, before the failing request comes back.
        EXPECT_EQ(screen->isSigningIn(), c.signsIn);
        ASSERT_TRUE(waitForSignInEnd());
        // Typing in the account field clears the password, and typing x in the password field
        // appends an x. Every other row leaves the password as it was set.
        const QString expectedPassword = c.passwordCleared ? QString()
            : (c.field == Password && c.key == Qt::Key_X)  ? c.password + QStringLiteral("x")
                                                           : c.password;
        EXPECT_EQ(screen->passwordTextField()->text(), expectedPassword);
        QWidget *focused = c.focusAfter == Account ? static_cast<QWidget *>(screen->accountTextField())
                                                   : static_cast<QWidget *>(screen->passwordTextField());
        // Focus stays in the field where the key was pressed, except for Return in the account
        // field with an empty password, which moves focus to the password field.
        EXPECT_EQ(signInWindow()->focusWidget(), focused);
        EXPECT_EQ(requestPaths().size(), c.signsIn ? 1 : 0);
        EXPECT_FALSE(homeIsShown());
        // reset clears this row's recorded request and knob before the next row.
        ASSERT_TRUE(sim().reset());
    }
}

TEST_F(LoginScreen, CheckBoxClicksFollowTheRulesAndStoreNothing)
{
    ZUVLoginViewController *screen = openSignIn();
    const struct
    {
        const char *name;
        bool clickAutoLogin; // else "Remember"
        bool autoAfter;
        bool rememberAfter;
    } steps[] = {
        {"tick auto ticks remember", true, true, true},
        {"untick remember unticks auto", false, false, false},
        {"tick remember alone", false, false, true},
        {"tick auto", true, true, true},
        {"untick auto keeps remember", true, false, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        ZUVButton *box = step.clickAutoLogin ? screen->autoLoginButton() : screen->rememberButton();
        // Clicked at a fixed point near the box's top-left corner rather than at the widget's
        // centre.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(screen->autoLoginButton()->zuv_selected(), step.autoAfter);
        EXPECT_EQ(screen->rememberButton()->zuv_selected(), step.rememberAfter);
    }
    // Clicking the boxes changes only the form: the stored values stay invalid, as SetUp left
    // them.
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("AutoLogin")).isValid());
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("Remember")).isValid());
    // Three of the five clicks were on the automatic box and two on Remember, and each click is
    // logged once.
    EXPECT_EQ(logLines().count(QStringLiteral("login界面  didTap AutoLogin")), 3);
    EXPECT_EQ(logLines().count(QStringLiteral("login界面  didTap Remember")), 2);
}

TEST_F(LoginScreen, LocalChecksShowTheAccountStripFirstAndSendNothing)
{
    ZUVLoginViewController *screen = openSignIn();
    // Both fields are empty, and the account check fails first.
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    ZUVErrorView *strip = screen->errorView();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->errorTitle(), QStringLiteral("账号格式不对"));
    EXPECT_EQ(strip->zuv_backgroundColor(), QColor(255, 157, 156));
    EXPECT_TRUE(strip->errorImage().isNull());
    // The strip runs the window's full width of 410 along its top, 30 high.
    EXPECT_EQ(strip->frame(), QRectF(0, 0, 410, 30));
    EXPECT_FALSE(screen->loadingView()->isVisible());
    saveScreenshot(signInWindow(), QStringLiteral("login-9000.png"));

    // Only the account is typed, so the next press fails on the empty password instead.
    type(screen->accountTextField(), QStringLiteral("student1"));
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    EXPECT_EQ(strip->errorTitle(), QStringLiteral("密码格式不对"));
    EXPECT_TRUE(requestPaths().isEmpty());
    // No request and no API log entry: local failures never reach the request layer.
    EXPECT_FALSE(logLines().contains(QStringLiteral("API Login")));
}

TEST_F(LoginScreen, FailedSignInsShowTheirStrip)
{
    const struct
    {
        const char *name;
        QJsonObject knob;
        QString account;
        bool stripShown;
        QString message;
        QColor background;
        bool icon;
        QString screenshot;
    } cases[] = {
        {"server refusal", {}, "student1", true, "账号或密码错误", QColor(), false, "login-refused.png"},
        {"blank account passes the local check", {}, "   ", true, "账号或密码错误", QColor(), false, ""},
        {"time-out", {{"path", "user/userLogin"}, {"delayMs", 3000}}, "student1", true, kTimeoutMessage,
            QColor(102, 102, 102), true, "login-timeout.png"},
        {"state -1 from the server", {{"path", "user/userLogin"}, {"state", -1}, {"message", "账号已停用"}}, "student1",
            true, "账号已停用", QColor(255, 157, 156), false, "login-state-minus-1.png"},
        {"an unlisted state from the server", {{"path", "user/userLogin"}, {"state", 7}, {"message", "登录已失效"}},
            "student1", true, "登录已失效", QColor(), false, ""},
        // no answer to show: the time-out's network strip all the same
        {"transport failure", {{"path", "user/userLogin"}, {"httpStatus", 502}, {"body", "notJson"}}, "student1", true,
            kTimeoutMessage, QColor(102, 102, 102), true, ""},
        {"answer that is not JSON", {{"path", "user/userLogin"}, {"body", "notJson"}}, "student1", true,
            kTimeoutMessage, QColor(102, 102, 102), true, ""},
    };
    ZUVLoginViewController *screen = openSignIn();
    // Shortened so that the time-out row's 3000 ms server delay ends as a client time-out quickly.
    // SetUp restores the normal value for the next test.
    ZUVRequestService::sharedInstance().setTransferTimeout(400);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim().setKnobs(c.knob));
        // Hidden so each row starts without the previous row's strip.
        screen->errorView()->hide();
        // The automatic box is clicked every round, so whatever it shows, a failed password
        // sign-in must still store nothing.
        QTest::mouseClick(screen->autoLoginButton(), Qt::LeftButton, {}, QPoint(8, 8));
        screen->accountTextField()->setText(c.account);
        screen->passwordTextField()->setText(QStringLiteral("wrong"));
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        EXPECT_TRUE(screen->loadingView()->isVisible());
        // The cover spans the form below its top 236 points, the logo staying in sight.
        const QSize form = screen->view()->size();
        // frame is in the cover's own coordinates, with origin 0,0, while geometry places it 236
        // down in the form. For a form 506 high, the cover would be 270 high.
        EXPECT_EQ(screen->loadingView()->frame(), QRectF(0, 0, form.width(), form.height() - 236));
        EXPECT_EQ(screen->loadingView()->geometry(), QRect(0, 236, form.width(), form.height() - 236));
        EXPECT_FALSE(screen->errorView()->isVisible()) << "hidden while the request runs";
        ASSERT_TRUE(waitForSignInEnd());
        EXPECT_FALSE(screen->loadingView()->isVisible());
        EXPECT_EQ(screen->errorView()->isVisible(), c.stripShown);
        if (c.stripShown) {
            EXPECT_EQ(screen->errorView()->errorTitle(), c.message);
            EXPECT_EQ(screen->errorView()->zuv_backgroundColor(), c.background);
            EXPECT_EQ(!screen->errorView()->errorImage().isNull(), c.icon);
            // Rows with no colour of their own (an invalid QColor) are checked against black,
            // which sends them through the white-text count.
            expectReadableStrip(screen->errorView(), c.background.isValid() ? c.background : QColor(Qt::black));
        }
        if (!c.screenshot.isEmpty())
            saveScreenshot(signInWindow(), c.screenshot);
        EXPECT_FALSE(homeIsShown());
        // The automatic box was clicked, yet a failed password sign-in stores no box value.
        EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("AutoLogin")).isValid()) << "nothing saved";
        ASSERT_TRUE(sim().reset());
    }
}

TEST_F(LoginScreen, SuccessSavesTheBoxesAsTheyWereAtThePressAndIgnoresASecondPress)
{
    ZUVLoginViewController *screen = openSignIn();
    // A 400 ms server delay keeps the request running while the boxes change and the button and
    // Return are pressed again.
    ASSERT_TRUE(sim().setKnobs(QJsonObject {{"path", "user/userLogin"}, {"delayMs", 400}}));
    type(screen->accountTextField(), QStringLiteral("student1"));
    type(screen->passwordTextField(), QStringLiteral("123456"));
    // Ticking automatic also ticks Remember, as the box rules require.
    QTest::mouseClick(screen->autoLoginButton(), Qt::LeftButton, {}, QPoint(8, 8)); // both ticked
    QTest::keyClick(screen->passwordTextField(), Qt::Key_Return);
    ASSERT_TRUE(screen->isSigningIn());
    // Unticking Remember unticks both boxes. The stored values checked below must still be the
    // ticked ones from the moment of the press.
    QTest::mouseClick(screen->rememberButton(), Qt::LeftButton, {}, QPoint(8, 8)); // both unticked
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton); // ignored
    QTest::keyClick(screen->passwordTextField(), Qt::Key_Return); // ignored

    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    // A short wait, so any second request from the ignored presses would have been recorded.
    QTest::qWait(100);
    EXPECT_EQ(requestPaths(), QStringList {QStringLiteral("user/userLogin")});
    EXPECT_TRUE(ZUVUserDefaults::getValueWithKey(QStringLiteral("AutoLogin")).toBool());
    EXPECT_TRUE(ZUVUserDefaults::getValueWithKey(QStringLiteral("Remember")).toBool());
    EXPECT_FALSE(signInWindow()->isVisible());
    EXPECT_FALSE(screen->loadingView()->isVisible());
    EXPECT_FALSE(screen->errorView()->isVisible());
    const auto home = AppDelegate::sharedInstance()->mainWindowController();
    // The home screen's beforeWindow is the sign-in window it came from.
    EXPECT_EQ(home->contentViewController()->beforeWindow(), signInWindow());
    EXPECT_EQ(ZUVUser::getToken().isEmpty(), false);
}

TEST_F(LoginScreen, SignOutWithCode1ForgetsTheSessionQuietly)
{
    storeSignedIn(freshToken(), true, true);
    ZUVLoginViewController *screen = openSignIn();
    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    // reset here, so the request list checked later holds only what follows the sign-out.
    ASSERT_TRUE(sim().reset());

    // The checks right after post use no wait, so the sign-in screen must have handled code 1
    // before post returns.
    ZUVNotificationCenter::defaultCenter().post(QStringLiteral("RequestNotificationSignOut"), 1);
    EXPECT_EQ(screen->signoutType(), 1);
    EXPECT_FALSE(screen->autoLoginButton()->zuv_selected());
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("AutoLogin")).toBool());
    EXPECT_TRUE(ZUVUser::getToken().isEmpty());
    // Code 1 forgets the token and the automatic box but keeps the account and password.
    EXPECT_EQ(ZUVUser::getAccount(), QStringLiteral("student1"));
    EXPECT_EQ(ZUVUser::getPassword(), QStringLiteral("123456"));
    EXPECT_TRUE(logLines().contains(QStringLiteral("login界面  返回到login 界面, 返回code: 1")));

    // The poster brings the sign-in window back: no notice, no automatic sign-in.
    NoticeAnswerer answerer(QStringLiteral("确定"));
    // The current screen is the home window here, so closing it acts as the poster would.
    closeThePostersWindow();
    signInWindow()->makeKeyAndOrderFront();
    QTest::qWait(300);
    // No notice is shown for code 1, and no request goes out, so there is no automatic sign-in
    // even though Remember is ticked.
    EXPECT_EQ(answerer.shown(), 0);
    EXPECT_TRUE(requestPaths().isEmpty());
    EXPECT_EQ(screen->passwordTextField()->text(), QStringLiteral("123456"));
}

TEST_F(LoginScreen, SignOutWith401ShowsTheNoticeOnEachAppearingAndSignsInAgainByPassword)
{
    storeSignedIn(freshToken(), true, true);
    ZUVLoginViewController *screen = openSignIn();
    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    ZUVNotificationCenter::defaultCenter().post(QStringLiteral("RequestNotificationSignOut"), 401);
    // The home window is closed before reset, so no request it makes at closing can reach the
    // lists checked below.
    closeThePostersWindow();
    ASSERT_TRUE(sim().reset());

    {
        // "确定": the notice goes, nothing else happens.
        NoticeAnswerer answerer(QStringLiteral("确定"), QStringLiteral("login-forced-offline.png"));
        signInWindow()->makeKeyAndOrderFront();
        // Waits up to three seconds for the notice to appear after the window shows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.shown() == 1; }, 3000));
        EXPECT_EQ(answerer.title(), QStringLiteral("下线提示"));
        EXPECT_EQ(answerer.message(), QStringLiteral("该账号在其他设备上登录，您已被迫下线！"));
        // A short wait, so a sign-in wrongly started by the answer would have been recorded.
        QTest::qWait(200);
        EXPECT_TRUE(requestPaths().isEmpty());
    }
    {
        // Shown again on the next appearing; "重新登录" signs in by password with the filled-in form.
        NoticeAnswerer answerer(QStringLiteral("重新登录"));
        // Hidden and shown again, so the screen appears a second time. The notice returns because
        // the sign-out code is kept.
        signInWindow()->hide();
        signInWindow()->makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
        EXPECT_EQ(answerer.shown(), 1);
        const auto requests = signInRequests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].path, QStringLiteral("user/userLogin"));
        EXPECT_EQ(screen->signoutType(), 401) << "never reset";
    }
}

TEST_F(LoginScreen, ForcedOfflineWithoutRememberAsksForThePassword)
{
    // No token, automatic off and Remember off, so the form opens with the account but no
    // password.
    storeSignedIn(QString(), false, false);
    ZUVLoginViewController *screen = openSignIn();
    ZUVNotificationCenter::defaultCenter().post(QStringLiteral("RequestNotificationSignOut"), 401);
    NoticeAnswerer answerer(QStringLiteral("重新登录"));
    signInWindow()->hide();
    signInWindow()->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.shown() == 1; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorView()->isVisible(); }, 3000));
    // The notice's re-sign-in runs the local checks, which fail on the empty password, so nothing
    // is sent.
    EXPECT_EQ(screen->errorView()->errorTitle(), QStringLiteral("密码格式不对"));
    EXPECT_TRUE(requestPaths().isEmpty());
}

TEST_F(LoginScreen, RefusedTokenSignInFallsBackToPasswordSignIn)
{
    // The server does not know this token, so the automatic sign-in on appearing is refused.
    storeSignedIn(QStringLiteral("token-of-an-ended-session"), true, true);
    ZUVLoginViewController *screen = openSignIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorView()->isVisible(); }, 5000));
    EXPECT_EQ(requestPaths(), QStringList {QStringLiteral("user/autoLogin")});
    EXPECT_EQ(screen->errorView()->errorTitle(), QStringLiteral("登录已失效，请重新登录"));
    // The refusal unticks automatic sign-in both on screen and in the store.
    EXPECT_FALSE(screen->autoLoginButton()->zuv_selected());
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("AutoLogin")).toBool());

    // The form still holds the stored account and password, so one press signs in by password.
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    EXPECT_EQ(requestPaths(), (QStringList {QStringLiteral("user/autoLogin"), QStringLiteral("user/userLogin")}));
}

TEST_F(LoginScreen, TokenSignInOnlyForTheStoredAccount)
{
    storeSignedIn(freshToken(), true, true);
    // Stored off only while the screen opens, so appearing starts no token sign-in; it is turned
    // back on before the press.
    ZUVUserDefaults::setValue(false, QStringLiteral("AutoLogin")); // no automatic start
    ZUVLoginViewController *screen = openSignIn();
    ZUVUserDefaults::setValue(true, QStringLiteral("AutoLogin"));
    // An account other than the stored one: even with automatic sign-in on and a token stored, the
    // press signs in by password.
    screen->accountTextField()->setText(QString::fromLatin1(SchoolSimProcess::kChatStudentAccount));
    screen->passwordTextField()->setText(QString::fromUtf8(SchoolSimProcess::kChatStudentPassword));
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return homeIsShown(); }, 5000));
    const auto requests = signInRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("user/userLogin"));
    // loginName carries the typed account, student2, not the stored one.
    EXPECT_EQ(requests[0].parameters.value(QStringLiteral("loginName")), QStringLiteral("student2"));
}

TEST_F(LoginScreen, ForgotPasswordOpensTheSchoolsPage)
{
    UrlCatcher catcher;
    // Routes http URLs to the catcher instead of the desktop browser. The handler is removed right
    // after the click, so later tests open no URLs through it.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    ZUVLoginViewController *screen = openSignIn();
    QTest::mouseClick(screen->forgetPwdButton(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The school the client talks to, set at run time, not the built-in address.
    ASSERT_NE(sim().baseUrl(), QUrl(QStringLiteral(ZUV_API_BASE_URL_DEFAULT)));
    // Exactly one URL is opened: the forgot-password page resolved against the base URL set at run
    // time.
    EXPECT_EQ(catcher.urls, QList<QUrl> {sim().baseUrl().resolved(QUrl(QStringLiteral("pages/forgot.html")))});
    EXPECT_TRUE(logLines().contains(QStringLiteral("login界面  didTap GoForgetPwd")));
    // The page exists on the school server.
    EXPECT_EQ(sim().get(QStringLiteral("pages/forgot.html")).httpStatus, 200);
}

} // namespace

#include "LoginScreenWebTest.moc"
