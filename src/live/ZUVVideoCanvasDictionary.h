#pragma once

#include <QList>
#include <QMap>
#include <QPointer>

class ZUVVideoCanvasView;

// The live connection's tiles by numeric user id. A signed and an unsigned id of the same value
// are the same key.
//
// Ownership: a tile handed in by its maker (the class room) stays its maker's. A tile made by the
// live connection is owned here while it has no parent: whoever places it in a view takes it over,
// and when the dictionary goes, the ones still without a parent go with it.
class ZUVVideoCanvasDictionary
{
public:
    enum class Ownership { Borrowed, Owned };

    ZUVVideoCanvasDictionary() = default;
    ~ZUVVideoCanvasDictionary();
    ZUVVideoCanvasDictionary(const ZUVVideoCanvasDictionary &) = delete;
    ZUVVideoCanvasDictionary &operator=(const ZUVVideoCanvasDictionary &) = delete;

    // The tile stored under `uid`; null when there is none or it was deleted elsewhere.
    ZUVVideoCanvasView *tile(quint64 uid) const;
    void insert(quint64 uid, ZUVVideoCanvasView *tile, Ownership ownership = Ownership::Borrowed);
    // The stored tiles that still exist, in key order.
    QList<ZUVVideoCanvasView *> tiles() const;
    QList<quint64> keys() const;
    bool isEmpty() const { return tiles().isEmpty(); }

private:
    struct Entry
    {
        QPointer<ZUVVideoCanvasView> tile;
        Ownership ownership = Ownership::Borrowed;
    };
    QMap<quint64, Entry> m_entries;
};
