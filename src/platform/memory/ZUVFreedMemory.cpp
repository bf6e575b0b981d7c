#include "platform/memory/ZUVFreedMemory.h"

#include "platform/rtc/ZUVRtcEngine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Long enough for the window that follows to have drawn and for the closed screen's last clean-up
// to have run; short enough that the memory is back before the student does anything else.
constexpr std::chrono::milliseconds kSettle(1500);

// glibc's own starting value, kept for good.
constexpr int kLargeBlockBytes = 128 * 1024;

// What the heap keeps free at its end when it grows or is trimmed. With the threshold pinned, glibc
// trims as soon as 128 KiB is free there, down to its own 128 KiB spare: a block just under
// kLargeBlockBytes, the largest the heap holds, taken and given back at the end (as a software
// OpenGL renderer does with its blocks on every drawn frame) then grows the heap and trims it again
// each time. Twice that holds any one heap block with room to spare. A renderer's whole frame
// (320 KiB measured) can still go past it; a spare that large kept more memory after each class.
constexpr int kHeapEndSpareBytes = 2 * kLargeBlockBytes;

} // namespace

namespace ZUVFreedMemory {

void keepLargeBlocksOffTheHeap()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_TOP_PAD, kHeapEndSpareBytes);
#endif
}

bool returnToSystem()
{
#if defined(__GLIBC__)
    QElapsedTimer timer;
    timer.start();
    const bool released = malloc_trim(0) != 0;
    qDebug().noquote() << QStringLiteral("Returned freed memory to the system in %1 ms")
                              .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1);
    return released;
#else
    return false;
#endif
}

void returnAfterMediaWindowClosed()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QTimer::singleShot(kSettle, application, [] {
        if (!ZUVRtcEngine::currentEngine())
            returnToSystem();
    });
}

} // namespace ZUVFreedMemory
