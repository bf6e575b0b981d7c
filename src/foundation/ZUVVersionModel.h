/*
 * Declares a copyable value with three properties: whether an update exists, where to download it
 * and its version text. Each is a plain stored field with a getter and setter.
 */
#pragma once

#include "foundation/ZUVBaseModel.h"

// The server's word on whether a newer client exists and where to get it.
class ZUVVersionModel : public ZUVBaseModel
{
    Q_GADGET
    Q_PROPERTY(bool updateStatus READ updateStatus WRITE setUpdateStatus)
    Q_PROPERTY(QString url READ url WRITE setUrl)
    Q_PROPERTY(QString version READ version WRITE setVersion)

public:
    bool updateStatus() const { return m_updateStatus; }
    void setUpdateStatus(bool updateStatus) { m_updateStatus = updateStatus; }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString version() const { return m_version; }
    void setVersion(const QString &version) { m_version = version; }

private:
    bool m_updateStatus = false;
    QString m_url;
    QString m_version;
};

// Lets a ZUVVersionModel be carried inside a QVariant.
Q_DECLARE_METATYPE(ZUVVersionModel)
