/*
 * Declares a value type that holds one person's sign-in, identity, class-line and step-status
 * fields, each with a getter and setter exposed as a Q_PROPERTY. Three getters, name, homeurl and
 * testDeviceUrl, are defined in ZUVUserModel.cpp and fill their field on first read, which is why
 * those fields are mutable.
 */
#pragma once

#include "foundation/ZUVBaseModel.h"

// One person: the signed-in student, or a participant of a class room (teacher or student).
// Unset text fields are null strings.
class ZUVUserModel : public ZUVBaseModel
{
    // A Q_GADGET, not a QObject, so the properties can be read and written by name through the
    // static meta-object while the model stays copyable.
    Q_GADGET
    Q_PROPERTY(QString token READ token WRITE setToken)
    Q_PROPERTY(qint64 uid READ uid WRITE setUid)
    Q_PROPERTY(QString userk READ userk WRITE setUserk)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString role READ role WRITE setRole)
    Q_PROPERTY(QString account READ account WRITE setAccount)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(QString homeurl READ homeurl WRITE setHomeurl)
    Q_PROPERTY(QString testDeviceUrl READ testDeviceUrl WRITE setTestDeviceUrl)
    Q_PROPERTY(qint64 step1Status READ step1Status WRITE setStep1Status)
    Q_PROPERTY(qint64 step2Status READ step2Status WRITE setStep2Status)
    Q_PROPERTY(qint64 step3Status READ step3Status WRITE setStep3Status)
    Q_PROPERTY(qint64 qjType READ qjType WRITE setQjType)
    Q_PROPERTY(QString appId READ appId WRITE setAppId)

public:
    QString token() const { return m_token; }
    void setToken(const QString &token) { m_token = token; }
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    QString userk() const { return m_userk; }
    void setUserk(const QString &userk) { m_userk = userk; }
    // An empty name reads, and is then stored, as the role's generic name.
    QString name() const;
    void setName(const QString &name) { m_name = name; }
    QString role() const { return m_role; }
    void setRole(const QString &role) { m_role = role; }
    QString account() const { return m_account; }
    void setAccount(const QString &account) { m_account = account; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    // Unset addresses read, and are then stored, as the empty text.
    QString homeurl() const;
    void setHomeurl(const QString &homeurl) { m_homeurl = homeurl; }
    QString testDeviceUrl() const;
    void setTestDeviceUrl(const QString &testDeviceUrl) { m_testDeviceUrl = testDeviceUrl; }
    qint64 step1Status() const { return m_step1Status; }
    void setStep1Status(qint64 status) { m_step1Status = status; }
    qint64 step2Status() const { return m_step2Status; }
    void setStep2Status(qint64 status) { m_step2Status = status; }
    qint64 step3Status() const { return m_step3Status; }
    void setStep3Status(qint64 status) { m_step3Status = status; }
    // The class line: 1 signaling channel, 2 chat room.
    qint64 qjType() const { return m_qjType; }
    void setQjType(qint64 qjType) { m_qjType = qjType; }
    QString appId() const { return m_appId; }
    void setAppId(const QString &appId) { m_appId = appId; }

private:
    QString m_token;
    qint64 m_uid = 0;
    QString m_userk;
    // Mutable so the const name() can store the role's generic name the first time it finds this
    // field empty.
    mutable QString m_name;
    // Kept as text; name() reads it as a number, and text that is not a number counts as 0.
    QString m_role;
    QString m_account;
    QString m_password;
    // Mutable for the same reason: the const getters turn a null address into the empty text and
    // store it.
    mutable QString m_homeurl;
    mutable QString m_testDeviceUrl;
    // Plain numbers that are 0 until set; this class gives them no further meaning.
    qint64 m_step1Status = 0;
    qint64 m_step2Status = 0;
    qint64 m_step3Status = 0;
    qint64 m_qjType = 0;
    QString m_appId;
};

// Lets the model be held by value inside a QVariant.
Q_DECLARE_METATYPE(ZUVUserModel)
