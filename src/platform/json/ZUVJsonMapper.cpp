#include "platform/json/ZUVJsonMapper.h"

#include "platform/json/ZUVJsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaProperty>
#include <QSequentialIterable>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace ZUVJsonMapper {
namespace {

// One record type's properties as the mapper needs them, looked up once per type and thread
// rather than walked through the meta-object on every call.
struct PropertyEntry
{
    QMetaProperty property;
    QString name;
    QLatin1StringView latinName; // the same, over the generated meta-data: JSON keys without a conversion
    QMetaType type;
    bool readable = false;
    bool writable = false;
    // The declaring type's generated accessor and the property's index there: values of the
    // property's own type go straight through it, without being wrapped in a QVariant.
    decltype(QMetaObject::Data::static_metacall) access = nullptr;
    int localIndex = -1;

    // `value` points to a value of exactly `type`.
    void write(void *gadget, void *value) const
    {
        if (access) {
            void *arguments[] = {value, nullptr};
            access(static_cast<QObject *>(gadget), QMetaObject::WriteProperty, localIndex, arguments);
        } else {
            property.writeOnGadget(gadget, QVariant(type, value));
        }
    }

    // `value` points to a constructed value of exactly `type`.
    void read(const void *gadget, void *value) const
    {
        if (access) {
            void *arguments[] = {value, nullptr};
            access(
                static_cast<QObject *>(const_cast<void *>(gadget)), QMetaObject::ReadProperty, localIndex, arguments);
        } else {
            const QVariant read = property.readOnGadget(gadget);
            type.destruct(value);
            type.construct(value, read.constData());
        }
    }
};
struct PropertyTable
{
    // By name, as JSON objects keep their keys: each key written goes at the end, never in between.
    QList<PropertyEntry> entries;
    // The properties filled from JSON and those written out, by name: of two of one name only
    // the extending type's.
    QList<qsizetype> writable; // indexes into entries
    QList<qsizetype> readable;
};

// Appends `index` to `indexes` of entries sorted by name, or replaces the last one of the same name.
void addByName(QList<qsizetype> &indexes, const QList<PropertyEntry> &entries, qsizetype index)
{
    if (!indexes.isEmpty() && entries.at(indexes.last()).name == entries.at(index).name)
        indexes.last() = index;
    else
        indexes.append(index);
}

const PropertyTable &propertiesOf(const QMetaObject &metaObject)
{
    thread_local QHash<const QMetaObject *, std::shared_ptr<const PropertyTable>> tables;
    std::shared_ptr<const PropertyTable> &table = tables[&metaObject];
    if (!table) {
        auto made = std::make_shared<PropertyTable>();
        for (int index = 0; index < metaObject.propertyCount(); ++index) {
            const QMetaProperty property = metaObject.property(index);
            const QMetaObject *declaring = property.enclosingMetaObject();
            made->entries.append({property, QString::fromLatin1(property.name()), QLatin1StringView(property.name()),
                property.metaType(), property.isReadable(), property.isWritable(),
                declaring ? declaring->d.static_metacall : nullptr, property.relativePropertyIndex()});
        }
        // Stable: of two properties of one name, the extending type's still comes last and wins.
        std::stable_sort(made->entries.begin(), made->entries.end(),
            [](const PropertyEntry &a, const PropertyEntry &b) { return a.name < b.name; });
        for (qsizetype index = 0; index < made->entries.size(); ++index) {
            const PropertyEntry &entry = made->entries.at(index);
            if (entry.writable)
                addByName(made->writable, made->entries, index);
            if (entry.readable)
                addByName(made->readable, made->entries, index);
        }
        table = std::move(made);
    }
    return *table;
}

bool isGadget(QMetaType type)
{
    return type.flags().testFlag(QMetaType::IsGadget) && type.metaObject();
}

// The converters below read a QJsonValue or, without copying it out, a value in place in its
// object (QJsonValueConstRef).
template<typename Json>
std::optional<qint64> integerFrom(const Json &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.isString()) {
        // Servers send numbers as numeric text as often as not.
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 integer = text.toLongLong(&ok);
        if (ok)
            return integer;
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number) && std::fabs(number) < 9.2e18)
            return static_cast<qint64>(number);
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return std::nullopt;
}

template<typename Json>
std::optional<double> doubleFrom(const Json &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

template<typename Json>
std::optional<bool> boolFrom(const Json &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes" || text == u"1")
            return true;
        if (text == u"false" || text == u"no" || text == u"0")
            return false;
    }
    return std::nullopt;
}

template<typename Json>
std::optional<QString> textFrom(const Json &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 9.2e18)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', std::numeric_limits<double>::max_digits10);
    }
    return std::nullopt;
}

template<typename T>
QVariant wrap(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariant convert(const QJsonValue &value, QMetaType type);

QVariant listFrom(const QJsonArray &array, QMetaType listType)
{
    QVariant list(listType);
    QSequentialIterable iterable = list.view<QSequentialIterable>();
    const QMetaType elementType = iterable.metaContainer().valueMetaType();
    for (const QJsonValue &element : array) {
        const QVariant converted = convert(element, elementType);
        if (converted.isValid())
            iterable.addValue(converted);
    }
    return list;
}

// The value converted to `type`, or an invalid variant when it does not fit.
QVariant convert(const QJsonValue &value, QMetaType type)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (type == QMetaType::fromType<QVariant>())
        return QVariant::fromValue(value.toVariant());
    if (isGadget(type)) {
        if (!value.isObject())
            return {};
        QVariant record(type);
        fill(*type.metaObject(), record.data(), value.toObject());
        return record;
    }

    switch (type.id()) {
    case QMetaType::QString:
        return wrap(textFrom(value));
    case QMetaType::LongLong:
        return wrap(integerFrom(value));
    case QMetaType::Int: {
        const auto integer = integerFrom(value);
        if (!integer || *integer < std::numeric_limits<int>::min() || *integer > std::numeric_limits<int>::max())
            return {};
        return QVariant::fromValue(static_cast<int>(*integer));
    }
    case QMetaType::Double:
        return wrap(doubleFrom(value));
    case QMetaType::Bool:
        return wrap(boolFrom(value));
    case QMetaType::QJsonObject:
        return value.isObject() ? QVariant::fromValue(value.toObject()) : QVariant();
    case QMetaType::QVariantMap:
        return value.isObject() ? QVariant::fromValue(value.toObject().toVariantMap()) : QVariant();
    case QMetaType::QJsonArray:
        return value.isArray() ? QVariant::fromValue(value.toArray()) : QVariant();
    default:
        break;
    }

    if (QMetaType::canView(type, QMetaType::fromType<QSequentialIterable>()))
        return value.isArray() ? listFrom(value.toArray(), type) : QVariant();
    return {};
}

// Sets the property from `value` when it fits, as convert() would, without a QVariant for the
// common types.
void assign(const PropertyEntry &entry, void *gadget, QJsonValueConstRef value)
{
    if (value.isNull() || value.isUndefined())
        return;
    const auto assignIf = [&](auto converted) {
        if (converted)
            entry.write(gadget, &*converted);
    };
    switch (entry.type.id()) {
    case QMetaType::QString:
        return assignIf(textFrom(value));
    case QMetaType::LongLong:
        return assignIf(integerFrom(value));
    case QMetaType::Double:
        return assignIf(doubleFrom(value));
    case QMetaType::Bool:
        return assignIf(boolFrom(value));
    case QMetaType::QJsonObject:
        return assignIf(value.isObject() ? std::optional(value.toObject()) : std::nullopt);
    case QMetaType::QVariant: {
        QVariant variant = value.toVariant();
        return entry.write(gadget, &variant);
    }
    default:
        break;
    }
    QVariant converted = convert(QJsonValue(value), entry.type);
    if (converted.isValid())
        entry.write(gadget, converted.data());
}

void writeRecord(ZUVJsonTextWriter &writer, const QMetaObject &metaObject, const void *gadget);
void writeVariant(ZUVJsonTextWriter &writer, const QVariant &value);

// Writes the property's value, read without a QVariant for the common types.
void writeProperty(ZUVJsonTextWriter &writer, const PropertyEntry &entry, const void *gadget)
{
    const auto readAs = [&](auto value) {
        entry.read(gadget, &value);
        return value;
    };
    switch (entry.type.id()) {
    case QMetaType::QString:
        return writer.string(readAs(QString()));
    case QMetaType::LongLong:
        return writer.integer(readAs(qint64(0)));
    case QMetaType::Int:
        return writer.integer(readAs(0));
    case QMetaType::Double:
        return writer.number(readAs(0.0));
    case QMetaType::Bool:
        return writer.boolean(readAs(false));
    case QMetaType::QVariant:
        return writeVariant(writer, readAs(QVariant()));
    default:
        break;
    }
    if (isGadget(entry.type)) {
        QVariant record(entry.type);
        entry.read(gadget, record.data());
        return writeRecord(writer, *entry.type.metaObject(), record.constData());
    }
    writeVariant(writer, entry.property.readOnGadget(gadget));
}

// Writes what QJsonValue::fromVariant makes of the exported value, without the detour through maps.
void writeVariant(ZUVJsonTextWriter &writer, const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (isGadget(type))
        return writeRecord(writer, *type.metaObject(), value.constData());
    switch (type.id()) {
    case QMetaType::QString:
        return writer.string(value.toString());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return writer.integer(value.toLongLong());
    case QMetaType::Double:
        return writer.number(value.toDouble());
    case QMetaType::Bool:
        return writer.boolean(value.toBool());
    case QMetaType::QByteArray:
        return writer.value(QJsonValue::fromVariant(value));
    default:
        break;
    }
    if (value.canView<QSequentialIterable>()) {
        writer.beginArray();
        const auto iterable = value.value<QSequentialIterable>();
        for (const QVariant &element : iterable)
            writeVariant(writer, element);
        return writer.endArray();
    }
    writer.value(QJsonValue::fromVariant(value));
}

// The record's readable properties, each value made by valueOf, keyed by name.
template<typename Container, typename ValueOf>
Container readProperties(const QMetaObject &metaObject, const void *gadget, ValueOf valueOf)
{
    Container container;
    const PropertyTable &table = propertiesOf(metaObject);
    for (const qsizetype index : table.readable) {
        const PropertyEntry &entry = table.entries.at(index);
        container.insert(entry.name, valueOf(entry.property.readOnGadget(gadget)));
    }
    return container;
}

void writeRecord(ZUVJsonTextWriter &writer, const QMetaObject &metaObject, const void *gadget)
{
    const PropertyTable &table = propertiesOf(metaObject);
    writer.beginObject();
    for (const qsizetype index : table.readable) {
        const PropertyEntry &entry = table.entries.at(index);
        writer.key(entry.latinName);
        writeProperty(writer, entry, gadget);
    }
    writer.endObject();
}

QVariant exported(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (isGadget(type))
        return toVariantMap(*type.metaObject(), value.constData());
    if (type.id() != QMetaType::QString && type.id() != QMetaType::QByteArray && value.canView<QSequentialIterable>()) {
        QVariantList list;
        const auto iterable = value.value<QSequentialIterable>();
        for (const QVariant &element : iterable)
            list.append(exported(element));
        return list;
    }
    return value;
}

} // namespace

void fill(const QMetaObject &metaObject, void *gadget, const QJsonObject &object)
{
    // The object finds each property's key by a binary search over its sorted keys, compared in
    // place: reading the object's own keys would make a string of each. The value is read where
    // it stands, not copied out. Properties are filled in name order, the order of the object's keys.
    const PropertyTable &table = propertiesOf(metaObject);
    const auto end = object.constEnd();
    for (const qsizetype index : table.writable) {
        const PropertyEntry &entry = table.entries.at(index);
        const auto found = object.constFind(entry.latinName);
        if (found != end)
            assign(entry, gadget, *found);
    }
}

QVariantMap toVariantMap(const QMetaObject &metaObject, const void *gadget)
{
    return readProperties<QVariantMap>(metaObject, gadget, exported);
}

QString toJsonText(const QMetaObject &metaObject, const void *gadget)
{
    ZUVJsonTextWriter writer;
    writeRecord(writer, metaObject, gadget);
    return writer.take();
}

std::optional<QJsonObject> objectFromText(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace ZUVJsonMapper
