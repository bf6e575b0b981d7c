#pragma once

// Heap the client has freed goes back to the system when a window that held a class's media has
// closed. glibc's allocator keeps freed heap for reuse: without this, the memory a class used stays
// with the process after the class, and the footprint a student sees grows with every class held.
namespace ZUVFreedMemory {

// At start, before anything large is allocated: large blocks (a video picture's buffer) stay mapped
// on their own, as glibc maps them at first, and go back to the system when freed. glibc otherwise
// raises that threshold to the largest block freed so far, after which pictures come from the heap
// between small blocks that live on, and the heap they leave behind cannot be handed back.
// The heap's end also keeps room for one block of any size it holds, so that a block taken and
// freed over and over at the end does not grow and shrink the heap each time.
void keepLargeBlocksOffTheHeap();

// Hands the freed heap back at once (malloc_trim with glibc; nothing with another C library).
// Takes a few milliseconds on a large heap: call it where no window is being drawn.
// Returns whether anything went back.
bool returnToSystem();

// For the windows that hold media (the class room, the device test), when they close: hands the
// freed heap back a moment later from the event loop, once the window that follows has been drawn,
// and only if no media engine runs by then (a class or device test started in between keeps its
// heap until it ends, and its own end hands it back).
void returnAfterMediaWindowClosed();

} // namespace ZUVFreedMemory
