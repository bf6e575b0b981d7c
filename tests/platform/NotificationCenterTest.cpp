/*
 * Checks how ZUVNotificationCenter hands posted notifications to the handlers registered under a
 * name. The fixture records each delivery's name, object, user info and the thread it ran on, and
 * posts either on the test thread or from a worker thread that is joined before anything is
 * checked. Together the tests expect a post on the GUI thread to be delivered before post()
 * returns, while posts from other threads wait for that thread and keep their order. They also
 * expect removed or destroyed observers to be skipped, and a handler to be able to post again from
 * inside its own call.
 */
#include "platform/notifications/ZUVNotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// One recorded call; thread is compared with the application's thread to show where handlers run.
struct Delivery
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
    QThread *thread = nullptr;
};

// A private centre and one observer that records what reaches it.
class NotificationCenterTest : public ::testing::Test
{
protected:
    void observe(QObject *observer, const QString &name, QStringList *calls = nullptr)
    {
        // When calls is given the handler reads observer's name, so the destroyed-observer test
        // relies on the centre never calling a handler whose observer is gone.
        center.addObserver(observer, name, [this, calls, observer](const ZUVNotification &n) {
            deliveries.append({n.name, n.object, n.userInfo, QThread::currentThread()});
            if (calls)
                calls->append(observer->objectName());
        });
    }

    QStringList names() const
    {
        QStringList result;
        for (const Delivery &d : deliveries)
            result << d.name;
        return result;
    }

    // Joining before returning means every post from the worker has happened before the caller
    // checks anything. The GUI thread is blocked in join meanwhile, so it delivers nothing during
    // the posts.
    static void postFromWorker(const std::function<void()> &posts)
    {
        std::thread worker(posts);
        worker.join();
    }

    ZUVNotificationCenter center;
    QObject observer;
    QList<Delivery> deliveries;
};

} // namespace

TEST_F(NotificationCenterTest, DeliversOnTheGuiThreadInTheOrderPostedFromAnyThread)
{
    for (const char *name : {"A", "B", "C", "D"})
        observe(&observer, QString::fromLatin1(name));

    // 401 becomes the notification's object and the map its userInfo; both are compared after
    // delivery.
    center.post(QStringLiteral("A"), 401, {{QStringLiteral("result"), 1}});
    EXPECT_EQ(names(), QStringList({"A"})) << "a post on the GUI thread is delivered before post() returns";

    postFromWorker([this] {
        center.post(QStringLiteral("B"), QStringLiteral("from worker"));
        center.post(QStringLiteral("C"));
    });
    // The worker has finished posting B and C, yet neither has reached the observer, because the
    // GUI thread has not yet run.
    EXPECT_EQ(names(), QStringList({"A"})) << "posts from another thread wait for the GUI thread";

    // A synchronous post on the GUI thread is expected to deliver the waiting B and C first,
    // giving A, B, C, D.
    center.post(QStringLiteral("D"));
    EXPECT_EQ(names(), QStringList({"A", "B", "C", "D"})) << "D must not overtake B and C, posted before it";

    // Running the event loop after the flush must not deliver B or C again, so the count stays at
    // 4.
    QCoreApplication::processEvents();
    ASSERT_EQ(deliveries.size(), 4) << "each notification is delivered once";
    for (const Delivery &d : std::as_const(deliveries))
        EXPECT_EQ(d.thread, QCoreApplication::instance()->thread()) << d.name.toStdString();
    EXPECT_EQ(deliveries[0].object, QVariant(401));
    EXPECT_EQ(deliveries[0].userInfo, QVariantMap({{QStringLiteral("result"), 1}}));
    EXPECT_EQ(deliveries[1].object, QVariant(QStringLiteral("from worker")));
}

TEST_F(NotificationCenterTest, KeepsTheOrderOfManyPostsFromAWorker)
{
    observe(&observer, QStringLiteral("tick"));
    postFromWorker([this] {
        // Each post carries its index as object, so index i of the deliveries must hold the value
        // i if the order survived.
        for (int i = 0; i < 200; ++i)
            center.post(QStringLiteral("tick"), i);
    });
    QCoreApplication::processEvents();

    ASSERT_EQ(deliveries.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(deliveries[i].object.toInt(), i);
}

TEST_F(NotificationCenterTest, ObserverRemovedOrDestroyedBeforeDeliveryIsNotCalled)
{
    const QString name = QStringLiteral("RequestNotificationSignOut");
    QStringList calls;
    QObject removed, removedOtherName, kept;
    auto destroyed = std::make_unique<QObject>();
    auto destroyedByEarlierObserver = std::make_unique<QObject>();
    removed.setObjectName(QStringLiteral("removed"));
    removedOtherName.setObjectName(QStringLiteral("removedOtherName"));
    kept.setObjectName(QStringLiteral("kept"));
    destroyed->setObjectName(QStringLiteral("destroyed"));
    destroyedByEarlierObserver->setObjectName(QStringLiteral("destroyedByEarlierObserver"));

    // removedOtherName also observes "other"; only that registration is dropped later, so it still
    // hears the name.
    observe(&removed, name, &calls);
    observe(&removedOtherName, name, &calls);
    observe(&removedOtherName, QStringLiteral("other"), &calls);
    observe(destroyed.get(), name, &calls);
    // The first observer to be called destroys a later one while the notification is under way.
    center.addObserver(&kept, name, [&](const ZUVNotification &) {
        calls << QStringLiteral("kept");
        destroyedByEarlierObserver.reset();
    });
    observe(destroyedByEarlierObserver.get(), name, &calls);

    // Posting from a worker keeps the notification pending, so the removals and the reset below
    // happen between post and delivery.
    postFromWorker([&] { center.post(name, 401); });
    center.removeObserver(&removed);
    center.removeObserver(&removedOtherName, QStringLiteral("other"));
    destroyed.reset();
    QCoreApplication::processEvents();

    // Only removedOtherName and kept remain: removed is gone for every name, destroyed is deleted,
    // and kept deletes the last observer before its turn. The order follows registration.
    EXPECT_EQ(calls, QStringList({"removedOtherName", "kept"}));
}

TEST_F(NotificationCenterTest, AnObserverMayPostFromItsHandler)
{
    QStringList calls;
    center.addObserver(&observer, QStringLiteral("first"), [&](const ZUVNotification &) {
        calls << QStringLiteral("first");
        // This nested post on the GUI thread is expected to be delivered before the outer post()
        // returns.
        center.post(QStringLiteral("second"));
    });
    center.addObserver(&observer, QStringLiteral("second"), [&](const ZUVNotification &) { calls << "second"; });

    center.post(QStringLiteral("first"));
    EXPECT_EQ(calls, QStringList({"first", "second"}));
}

TEST(DefaultNotificationCenter, IsOneInstanceThatDeliversOnTheGuiThread)
{
    QObject observer;
    QThread *deliveredOn = nullptr;
    ZUVNotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("ping"), [&](const ZUVNotification &) { deliveredOn = QThread::currentThread(); });
    std::thread worker([] { ZUVNotificationCenter::defaultCenter().post(QStringLiteral("ping")); });
    worker.join();
    QCoreApplication::processEvents();

    // Both calls return the same address, so defaultCenter() is a single shared instance.
    EXPECT_EQ(&ZUVNotificationCenter::defaultCenter(), &ZUVNotificationCenter::defaultCenter());
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}
