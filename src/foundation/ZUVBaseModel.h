/*
 * A value record of the fields every answer envelope carries; Q_GADGET and the properties let a
 * filler set each field by name through staticMetaObject, and modelFrom sets message and state
 * last on every model it makes.
 */
#pragma once

#include <QMetaType>
#include <QString>

// The result of every API operation, and the base of every record filled from a server answer.
class ZUVBaseModel
{
    Q_GADGET
    Q_PROPERTY(QString message READ message WRITE setMessage)
    Q_PROPERTY(qint64 state READ state WRITE setState)
    Q_PROPERTY(QString time READ time WRITE setTime)
    Q_PROPERTY(QString data READ data WRITE setData)

public:
    QString message() const { return m_message; }
    void setMessage(const QString &message) { m_message = message; }
    qint64 state() const { return m_state; }
    void setState(qint64 state) { m_state = state; }
    QString time() const { return m_time; }
    void setTime(const QString &time) { m_time = time; }
    QString data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }

private:
    QString m_message;
    // Zero until an answer sets it; modelFrom treats only state 1 as a filled result.
    qint64 m_state = 0;
    QString m_time;
    QString m_data;
};

Q_DECLARE_METATYPE(ZUVBaseModel)
