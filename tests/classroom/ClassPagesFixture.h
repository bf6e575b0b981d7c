#pragma once

#include "FileInputClick.h"
#include "support/PageEvaluation.h"

#include "live/ZUVRoomModel.h"
#include "platform/json/ZUVJsonMapper.h"
#include "platform/web/ZUVWebView.h"
#include "support/SchoolSimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// One school server for the suite, with its own class pages, and the room its join-room answer
// describes for student1 in lesson 1001.
class ClassPagesFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start());
        s_room = joinRoom();
        ASSERT_TRUE(s_room);
    }

    static void TearDownTestSuite()
    {
        s_room.reset();
        s_sim.reset();
    }

    // A fresh copy, so a test may change it.
    static std::shared_ptr<ZUVRoomModel> room() { return std::make_shared<ZUVRoomModel>(*s_room); }
    static SchoolSimProcess &sim() { return *s_sim; }

    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
    {
        return PageEvaluation::waitUntil(done, timeoutMs);
    }

    // The value of `script` in the page's main frame, read back as JSON-compatible data.
    static QVariant evaluate(ZUVWebView *view, const QString &script) { return PageEvaluation::evaluate(view, script); }

    // Waits until the page's state object `name` exists and its cookie frame has loaded.
    static bool waitForClassPage(ZUVWebView *view, const QString &stateObject)
    {
        const QString ready =
            QStringLiteral("typeof %1 !== 'undefined' && (function () { var f = document.getElementById('checker');"
                           " return !!(f && f.contentWindow && f.contentWindow.document.readyState === 'complete'"
                           " && f.contentWindow.readCookies); })()")
                .arg(stateObject);
        return waitUntil([&] { return evaluate(view, ready).toBool(); });
    }

    // The cookies as the page's first script found them, in the main frame and in its iframe.
    static QVariantMap firstCookies(ZUVWebView *view)
    {
        return evaluate(view, QStringLiteral("readCookies(firstCookies)")).toMap();
    }
    static QVariantMap frameFirstCookies(ZUVWebView *view)
    {
        return evaluate(view,
            QStringLiteral("(function () { var w = document.getElementById('checker').contentWindow;"
                           " return w.readCookies(w.firstCookies); })()"))
            .toMap();
    }

    // A cookie map as JSON text, for readable comparisons.
    static std::string show(const QVariantMap &cookies)
    {
        return QJsonDocument(QJsonObject::fromVariantMap(cookies)).toJson(QJsonDocument::Compact).toStdString();
    }

private:
    static std::shared_ptr<ZUVRoomModel> joinRoom()
    {
        auto login = s_sim->post(QStringLiteral("user/userLogin"), [] {
            auto parameters = SchoolSimProcess::fixedParameters();
            parameters.insert(QStringLiteral("loginName"), QString::fromLatin1(SchoolSimProcess::kStudentAccount));
            parameters.insert(QStringLiteral("passWord"),
                QString::fromLatin1(QByteArray(SchoolSimProcess::kStudentPassword).toBase64()));
            return parameters;
        }());
        const QString token = login.envelope().value(QStringLiteral("data")).toObject().value("token").toString();
        if (token.isEmpty())
            return nullptr;
        auto parameters = SchoolSimProcess::fixedParameters(token);
        parameters.insert(QStringLiteral("lessonId"), QString::fromLatin1(SchoolSimProcess::kLessonId));
        parameters.insert(QStringLiteral("uid"), QString::fromLatin1(SchoolSimProcess::kStudentUserk));
        auto join = s_sim->post(QStringLiteral("QJ/getToken"), parameters);
        const QJsonObject data = join.envelope().value(QStringLiteral("data")).toObject();
        if (data.isEmpty())
            return nullptr;
        return std::make_shared<ZUVRoomModel>(ZUVJsonMapper::fromJson<ZUVRoomModel>(data));
    }

    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    static inline std::shared_ptr<ZUVRoomModel> s_room;
};
