#pragma once

#include "support/PeakMemory.h"

#include <QTest>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <vector>

// Heap this process has used and freed, the way a class leaves it: many small blocks, freed, below
// one still in use, so the allocator cannot give them back by shrinking its heap's top and keeps
// them resident until told to return them.
class FreedHeap
{
public:
    explicit FreedHeap(qint64 mebibytes)
        : m_freedKiB(mebibytes * 1024)
        , m_residentBeforeKiB(PeakMemory::currentKiB())
    {
        constexpr std::size_t kBlock = 1024;
        std::vector<void *> blocks;
        blocks.reserve(std::size_t(m_freedKiB) * 1024 / kBlock);
        for (std::size_t i = 0; i < blocks.capacity(); ++i) {
            void *block = std::malloc(kBlock);
            std::memset(block, 1, kBlock); // resident, not merely reserved
            blocks.push_back(block);
        }
        m_pin = std::malloc(kBlock);
        std::memset(m_pin, 1, kBlock);
        for (void *block : blocks)
            std::free(block);
    }
    ~FreedHeap() { std::free(m_pin); }
    FreedHeap(const FreedHeap &) = delete;
    FreedHeap &operator=(const FreedHeap &) = delete;

    qint64 freedKiB() const { return m_freedKiB; }
    // How much more the process holds than before the heap was used.
    qint64 keptKiB() const { return PeakMemory::currentKiB() - m_residentBeforeKiB; }
    // Whether the allocator still holds (most of) it.
    bool isKept() const { return keptKiB() > m_freedKiB * 3 / 4; }
    // Waits until (most of) it has gone back to the system.
    bool isReturnedWithin(int timeoutMs) const
    {
        return QTest::qWaitFor([this] { return keptKiB() < m_freedKiB / 4; }, timeoutMs);
    }

private:
    qint64 m_freedKiB;
    qint64 m_residentBeforeKiB;
    void *m_pin = nullptr;
};
