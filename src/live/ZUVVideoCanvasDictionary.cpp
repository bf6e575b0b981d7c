/*
 * Stores video tiles by user id behind guarded pointers, so a tile deleted elsewhere reads as null
 * and drops out of tiles and keys. Only owned tiles still without a parent are ever deleted here,
 * on replacement or on destruction.
 */
#include "live/ZUVVideoCanvasDictionary.h"

#include "classroom/ZUVVideoCanvasView.h"

ZUVVideoCanvasDictionary::~ZUVVideoCanvasDictionary()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        // Later, not now: the tile may be in the middle of handling an event of its own.
        if (entry.ownership == Ownership::Owned && entry.tile && !entry.tile->parentWidget())
            entry.tile->deleteLater();
    }
}

ZUVVideoCanvasView *ZUVVideoCanvasDictionary::tile(quint64 uid) const
{
    const auto found = m_entries.constFind(uid);
    return found == m_entries.cend() ? nullptr : found->tile.data();
}

void ZUVVideoCanvasDictionary::insert(quint64 uid, ZUVVideoCanvasView *tile, Ownership ownership)
{
    Entry &entry = m_entries[uid];
    // Reinserting the same tile keeps it alive; a different tile replaces the old one, which is
    // scheduled for deletion only if it is owned and has no parent.
    if (entry.tile && entry.tile != tile && entry.ownership == Ownership::Owned && !entry.tile->parentWidget())
        entry.tile->deleteLater();
    entry = Entry {tile, ownership};
}

QList<ZUVVideoCanvasView *> ZUVVideoCanvasDictionary::tiles() const
{
    QList<ZUVVideoCanvasView *> result;
    for (const Entry &entry : m_entries) {
        if (entry.tile)
            result.append(entry.tile);
    }
    return result;
}

QList<quint64> ZUVVideoCanvasDictionary::keys() const
{
    QList<quint64> result;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // Uses the same filter and order as tiles(), so keys and tiles line up index for index.
        if (it->tile)
            result.append(it.key());
    }
    return result;
}
