#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QVariantMap>

#include <optional>

// Fills Q_GADGET records from JSON by property name and turns them back into maps.
//
// Filling goes through each property's setter, so records may keep computed getters. A key
// without a property is ignored; a JSON null or a value of the wrong type leaves the property
// as it was. Nested records are filled from objects, and a list property (QList<T>) takes its
// element type from its declaration, so a list of records is filled record by record.
namespace ZUVJsonMapper {

// Fills the gadget at `gadget`, described by `metaObject`, from `object`.
void fill(const QMetaObject &metaObject, void *gadget, const QJsonObject &object);

// The record as a map keyed by property name, read through the getters; nested records
// and lists of records become nested maps and lists of maps.
QVariantMap toVariantMap(const QMetaObject &metaObject, const void *gadget);

// The record as indented JSON text: the map above made into a JSON object and written with
// QJsonDocument::toJson(QJsonDocument::Indented), written directly.
QString toJsonText(const QMetaObject &metaObject, const void *gadget);

// The JSON object of `text`, or nothing when the text is not a JSON object.
std::optional<QJsonObject> objectFromText(const QByteArray &text);

template<typename Record>
Record fromJson(const QJsonObject &object)
{
    Record record;
    fill(Record::staticMetaObject, &record, object);
    return record;
}

template<typename Record>
std::optional<Record> fromJsonText(const QByteArray &text)
{
    const auto object = objectFromText(text);
    if (!object)
        return std::nullopt;
    return fromJson<Record>(*object);
}

template<typename Record>
QVariantMap toVariantMap(const Record &record)
{
    return toVariantMap(Record::staticMetaObject, &record);
}

template<typename Record>
QString toJsonText(const Record &record)
{
    return toJsonText(Record::staticMetaObject, &record);
}

} // namespace ZUVJsonMapper
