#pragma once

#include <QJsonValue>
#include <QString>
#include <QVarLengthArray>

// Writes one JSON value as indented text, straight into a string: the same text, byte for byte,
// as QJsonDocument::toJson(QJsonDocument::Indented) made UTF-16, without building the document
// first. Objects and arrays are opened, filled in order and closed; an object's members are each
// a key followed by one value.
class ZUVJsonTextWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QLatin1StringView name);
    void key(QStringView name);

    void string(QStringView text);
    void integer(qint64 number);
    void number(double number);
    void boolean(bool value);
    void value(const QJsonValue &value);

    // The text written; the writer is empty again.
    QString take();

private:
    struct Level
    {
        bool isArray = false;
        bool hasMembers = false;
    };

    void beginContainer(char16_t open, bool isArray);
    void endContainer(char16_t close);
    // Separator and indentation before the next array element; nothing after a key.
    void beginValue();
    void beginMember();
    void indent(qsizetype depth);
    void quoted(QStringView text);
    void quoted(QLatin1StringView text);

    QString m_text;
    QVarLengthArray<Level, 8> m_levels;
};
