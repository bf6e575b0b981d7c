#include "platform/memory/ZUVFreedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace {

// Keeps the compiler from dropping an allocation whose block is never read.
[[maybe_unused]] void keep(void *block)
{
    asm volatile("" : : "g"(block) : "memory");
}

} // namespace

// A renderer's frame as the class window draws it in software: a block just under the size that
// glibc maps on its own, taken after something smaller and given back at the heap's end, every
// frame. The heap's end must settle, not move up and down each frame (a system call or two and
// fresh pages each time, on the thread that draws the window).
TEST(FreedMemory, BlockFreedAtTheHeapEndEveryFrameLeavesTheEndWhereItIs)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "glibc's own heap only";
#else
    ZUVFreedMemory::keepLargeBlocksOffTheHeap();
    constexpr std::size_t kFrameBlock = 125000;
    constexpr int kFrames = 40;
    constexpr int kSettlingFrames = 4;
    int moves = 0;
    const void *lastEnd = nullptr;
    // The end is looked at with the block taken and with it given back: a heap that grows for the
    // block and shrinks after it is back where it was by the frame's end.
    const auto lookAtTheEnd = [&](int frame) {
        const void *end = sbrk(0);
        if (frame >= kSettlingFrames && end != lastEnd)
            ++moves;
        lastEnd = end;
    };
    for (int frame = 0; frame < kFrames; ++frame) {
        void *small = std::malloc(40000);
        void *block = std::malloc(kFrameBlock);
        std::memset(block, 1, kFrameBlock);
        keep(small);
        keep(block);
        lookAtTheEnd(frame);
        std::free(small);
        void *kept = std::malloc(3000); // lives on a little, below the block
        keep(kept);
        std::free(block);
        std::free(kept);
        lookAtTheEnd(frame);
    }
    EXPECT_EQ(moves, 0) << "the heap's end moved " << moves << " times in " << kFrames - kSettlingFrames << " frames";
#endif
}
