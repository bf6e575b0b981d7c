#pragma once

#include <QColor>
#include <QList>
#include <QString>

// Text with foreground colour runs: the one kind of styled text the class room shows. It is drawn
// as plain text, so nothing in it (a participant's name, say) is ever read as markup.
struct ZUVAttributedString
{
    struct ColorRun
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor foreground;

        bool operator==(const ColorRun &) const = default;
    };

    QString text;
    // Characters outside every run take the colour of whatever shows the text.
    QList<ColorRun> runs;

    ZUVAttributedString() = default;
    explicit ZUVAttributedString(const QString &text)
        : text(text)
    { }

    // Adds a run, cut at the end of the text. A run that does not start inside the text (such as
    // the -1 of a search that found nothing) or has no length is dropped.
    void addForegroundColor(const QColor &color, qsizetype start, qsizetype length);

    bool operator==(const ZUVAttributedString &) const = default;
};
