// The sign-in screen against a school server that answers badly: whatever comes back, the
// student sees that the sign-in failed, the client stays responsive and peer text stays text.
#include "app/AppDelegate.h"
#include "foundation/ZUVHTTPHelper.h"
#include "foundation/ZUVRequestService.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVErrorView.h"
#include "kit/ZUVSecureTextField.h"
#include "kit/ZUVTextField.h"
#include "screens/login/ZUVLoggingView.h"
#include "screens/login/ZUVLoginViewController.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/HostileHttpServer.h"
#include "support/PeakMemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor kNetworkGrey(102, 102, 102);

// Fixture that gives each test a fresh hostile server, a temporary log folder and a shown login
// window with no stored user or saved sign-in settings.
class LoginHostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen());
        // Sets the API base address to the hostile server's URL before the login window is built;
        // TearDown unsets it so later tests do not inherit it.
        qputenv("ZUV_API_BASE_URL", m_server.baseUrl().toString().toUtf8());
        // Restores the default transfer timeout, because the drip-fed test lowers it to 1000 ms.
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        // Clears the stored user and the AutoLogin, Remember and account defaults so nothing saved
        // by an earlier test carries into this one.
        ZUVUser::clearUserAllInfo();
        for (const char *key : {"AutoLogin", "Remember", "account"})
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        m_controller = std::make_shared<ZUVLoginWindowController>();
        m_controller->showWindow();
        // Lets the window finish showing before the test types into it.
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ZUVBaseWindow *>(widget) && widget->isVisible())
                widget->close();
        }
        // Clears the delegate's main window controller before the fixture drops its own pointer to
        // the controller.
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_controller.reset();
        // Three rounds of event processing and deferred deletion flush objects queued with
        // deleteLater, including deletions queued while earlier ones ran.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ZUVUser::clearUserAllInfo();
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        qunsetenv("ZUV_API_BASE_URL");
    }

    ZUVLoginViewController *screen() const
    {
        // Unchecked cast: it relies on the window controller's content view controller being a
        // ZUVLoginViewController.
        return static_cast<ZUVLoginViewController *>(m_controller->contentViewController());
    }

    // Types an account and password, presses the button and waits for the completion.
    bool signIn(int timeoutMs = 5000)
    {
        screen()->accountTextField()->setText(QStringLiteral("student1"));
        screen()->passwordTextField()->setText(QStringLiteral("123456"));
        QTest::mouseClick(screen()->loginButton(), Qt::LeftButton);
        // Polls until the screen leaves the signing-in state; it returns false on timeout, so the
        // caller's ASSERT fails instead of the test hanging.
        return QTest::qWaitFor([this] { return !screen()->isSigningIn(); }, timeoutMs);
    }

    // The strip is up with the time-out's text, grey background and icon; the spinner is gone.
    void expectNetworkStrip()
    {
        ZUVErrorView *strip = screen()->errorView();
        EXPECT_FALSE(screen()->loadingView()->isVisible()) << "spinner still up";
        EXPECT_TRUE(strip->isVisible()) << "nothing shown";
        EXPECT_EQ(strip->errorTitle(), ZUVHTTPHelper::timeoutMessage());
        EXPECT_EQ(strip->zuv_backgroundColor(), kNetworkGrey);
        EXPECT_FALSE(strip->errorImage().isNull());
    }

    static void saveScreenshot(QWidget *widget, const QString &name)
    {
        // ZUV_TEST_OUTPUT_DIR is a string literal macro, joined at compile time with the slash and
        // then with the file name.
        QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
        widget->grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/") + name);
    }

    HostileHttpServer m_server;
    QTemporaryDir m_logDir;
    std::shared_ptr<ZUVLoginWindowController> m_controller;
};

} // namespace

TEST_F(LoginHostileServer, EveryUnreadableAnswerAndTransportFailureShowsTheNetworkStrip)
{
    // Each case pairs a label with the raw bytes the server sends for the next request.
    const struct
    {
        const char *name;
        QByteArray response; // empty: the connection drops without an answer
    } cases[] = {
        {"HTTP 500 with a page", HostileHttpServer::response(500, "<html>oops</html>", "text/html")},
        {"HTTP 502 without a body", HostileHttpServer::response(502, "")},
        {"not JSON", HostileHttpServer::response(200, "<html>hello</html>", "text/html")},
        {"a JSON list", HostileHttpServer::response(200, R"([{"state": 1}])")},
        {"state is not a number", HostileHttpServer::response(200, R"({"state": "ok", "message": "m"})")},
        {"state missing", HostileHttpServer::response(200, R"({"message": "m", "data": {}})")},
        {"state 1 without data", HostileHttpServer::response(200, R"({"state": 1, "message": "ok"})")},
        {"state 1 with data of the wrong type", HostileHttpServer::response(200, R"({"state": 1, "data": [1]})")},
        {"connection dropped", {}},
    };
    for (const auto &c : cases) {
        // Adds the case's label to any failure reported inside this loop pass.
        SCOPED_TRACE(c.name);
        if (c.response.isEmpty())
            m_server.answerNothingAndClose();
        else
            m_server.answerRaw(c.response);
        // Hides the strip left by the previous case, so a stale strip cannot pass
        // expectNetworkStrip.
        screen()->errorView()->hide();
        ASSERT_TRUE(signIn());
        expectNetworkStrip();
    }

    // nobody listening at all
    QTcpServer closed;
    // Binds a free local port and closes it at once, leaving a known port with nothing listening,
    // so the next sign-in meets a refused connection.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("ZUV_API_BASE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());
    screen()->errorView()->hide();
    ASSERT_TRUE(signIn());
    expectNetworkStrip();
    // Keeps a picture of the failure strip in the test output folder.
    saveScreenshot(m_controller->window(), QStringLiteral("login-network-failure.png"));
}

TEST_F(LoginHostileServer, OversizedAnswerIsRefusedQuicklyWithMemoryBounded)
{
    m_server.answerOversized(50 * 1024 * 1024, false);
    // Resets the process's memory peak so that peakKiB afterwards covers only this sign-in.
    ASSERT_TRUE(PeakMemory::reset()) << "this kernel cannot reset the memory peak";
    const qint64 before = PeakMemory::currentKiB();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(signIn(10000));
    // Growth is the peak during the sign-in minus the memory in use just before it.
    const qint64 peakGrowthKiB = PeakMemory::peakKiB() - before;
    EXPECT_LT(clock.elapsed(), 3000);
    // Reading the whole 50 MB answer alone would take more than twice this.
    EXPECT_LT(peakGrowthKiB, 24 * 1024);
    expectNetworkStrip();
    // The log must stay under 64 KiB, so the oversized body was not written into it.
    EXPECT_LT(QFileInfo(ZUVWrite::filePath()).size(), 64 * 1024);
}

TEST_F(LoginHostileServer, DripFedAnswerEndsAtTheDeadlineWithTheTimeOutStrip)
{
    // A 1000 ms transfer deadline, well under the 5000 ms the test waits.
    ZUVRequestService::sharedInstance().setTransferTimeout(1000);
    m_server.answerDripFed(100);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(signIn(5000)) << "the spinner stays while the answer trickles in";
    // Finishing within 3000 ms shows the transfer deadline ended the request, not the test's own
    // wait.
    EXPECT_LT(clock.elapsed(), 3000);
    expectNetworkStrip();

    // and the one-request guard lets the next press through
    m_server.answerEnvelope(R"({"state": -1, "message": "账号或密码错误"})");
    // This second sign-in must reach the server, and its refusal message is shown as sent.
    ASSERT_TRUE(signIn());
    EXPECT_EQ(screen()->errorView()->errorTitle(), QStringLiteral("账号或密码错误"));
}

TEST_F(LoginHostileServer, RedirectToAnotherPortReachesNothingThere)
{
    // A second server that would accept the sign-in if the request ever reached it.
    HostileHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.answerEnvelope(R"({"state": 1, "data": {"token": "t", "name": "n"}})");
    // A 307 reply pointing at the login path on the other server's port.
    m_server.answerRedirect(elsewhere.baseUrl().resolved(QUrl(QStringLiteral("user/userLogin"))), 307);
    ASSERT_TRUE(signIn());
    // Exactly one request reached the first server, and none the second, so the redirect was not
    // followed.
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the password went to another server";
    expectNetworkStrip();
}

TEST_F(LoginHostileServer, MarkupFromTheServerShowsAsItsCharacters)
{
    // a refusal's message in the strip
    m_server.answerEnvelope(R"({"state": -1, "message": "<b style=\"color:#ff0000\">bad</b>"})");
    ASSERT_TRUE(signIn());
    // The title holds the message's literal characters, tags included, exactly as the server sent
    // them.
    EXPECT_EQ(screen()->errorView()->errorTitle(), QStringLiteral("<b style=\"color:#ff0000\">bad</b>"));
}
