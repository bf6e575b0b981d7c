#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// The parameters of a class-control message.
class ZUVWinSubSignalingModel
{
    Q_GADGET
    Q_PROPERTY(QString opType2 READ opType2 WRITE setOpType2)
    Q_PROPERTY(QVariant opParam2 READ opParam2 WRITE setOpParam2)
    Q_PROPERTY(qint64 uID READ uID WRITE setUID)

public:
    QString opType2() const { return m_opType2; }
    void setOpType2(const QString &opType2) { m_opType2 = opType2; }
    // Text, or for the microphone and pen requests the list of users as it came ({"uID": n} maps).
    QVariant opParam2() const { return m_opParam2; }
    void setOpParam2(const QVariant &opParam2) { m_opParam2 = opParam2; }
    qint64 uID() const { return m_uID; }
    void setUID(qint64 uID) { m_uID = uID; }

private:
    QString m_opType2;
    QVariant m_opParam2;
    qint64 m_uID = 0;
};

// One class-control message. Whatever a received message said, it reads as written by this
// client: its own version and the platform "Mac".
class ZUVSignalingModel
{
    Q_GADGET
    Q_PROPERTY(QString opVersion READ opVersion WRITE setOpVersion)
    Q_PROPERTY(QString platform READ platform WRITE setPlatform)
    Q_PROPERTY(QString opType1 READ opType1 WRITE setOpType1)
    Q_PROPERTY(ZUVWinSubSignalingModel opParam1 READ opParam1 WRITE setOpParam1)

public:
    QString opVersion() const;
    void setOpVersion(const QString &opVersion) { m_opVersion = opVersion; }
    QString platform() const { return QStringLiteral("Mac"); }
    void setPlatform(const QString &platform) { m_platform = platform; }
    QString opType1() const { return m_opType1; }
    void setOpType1(const QString &opType1) { m_opType1 = opType1; }
    ZUVWinSubSignalingModel opParam1() const { return m_opParam1; }
    void setOpParam1(const ZUVWinSubSignalingModel &opParam1) { m_opParam1 = opParam1; }

private:
    // Kept as received, never read back.
    QString m_opVersion;
    QString m_platform;
    QString m_opType1;
    ZUVWinSubSignalingModel m_opParam1;
};

Q_DECLARE_METATYPE(ZUVWinSubSignalingModel)
Q_DECLARE_METATYPE(ZUVSignalingModel)
