/*
 * Checks that ZUVDispatch::async queues every call to the GUI thread, never running it inline, and
 * that calls run in the order they were made even when made from another thread. It also checks
 * that the context-object overload drops a call whose context is destroyed before it runs.
 * processPosted runs the queued calls by processing events once.
 */
#include "platform/dispatch/ZUVDispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {
void processPosted()
{
    // The tests expect this single pass to run every call posted so far.
    QCoreApplication::processEvents();
}
} // namespace

TEST(Dispatch, RunsLaterOnTheGuiThreadInTheOrderOfTheCalls)
{
    QList<int> order;
    QList<QThread *> threads;
    ZUVDispatch::async([&] {
        order << 1;
        threads << QThread::currentThread();
    });
    std::thread worker([&] {
        ZUVDispatch::async([&] {
            order << 2;
            threads << QThread::currentThread();
        });
        ZUVDispatch::async([&] {
            order << 3;
            threads << QThread::currentThread();
        });
    });
    // Joining the worker before posting call 4 makes calls 2 and 3 come before it, which fixes the
    // expected order.
    worker.join();
    ZUVDispatch::async([&] {
        order << 4;
        threads << QThread::currentThread();
    });

    // Even call 1, posted from this same thread, must still be waiting.
    EXPECT_TRUE(order.isEmpty()) << "a call on the GUI thread must not run inline";
    processPosted();
    EXPECT_EQ(order, QList<int>({1, 2, 3, 4}));
    for (QThread *thread : threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(Dispatch, DropsTheCallWhenItsContextIsGoneFirst)
{
    auto kept = std::make_unique<QObject>();
    auto dropped = std::make_unique<QObject>();
    QStringList ran;
    ZUVDispatch::async(kept.get(), [&] { ran << QStringLiteral("kept"); });
    std::thread worker([&] { ZUVDispatch::async(dropped.get(), [&] { ran << QStringLiteral("dropped"); }); });
    worker.join();

    // The context is destroyed while its call is still queued.
    dropped.reset();
    processPosted();
    EXPECT_EQ(ran, QStringList({QStringLiteral("kept")}));
}
