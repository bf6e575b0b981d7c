/*
 * Defines the three ZUVUserModel getters that fill an unset field on its first read.
 */
#include "foundation/ZUVUserModel.h"

QString ZUVUserModel::name() const
{
    if (!m_name.isEmpty())
        return m_name;
    // Non-numeric or unset text reads as 0, the student.
    switch (m_role.toLongLong()) {
    case 0:
        m_name = QStringLiteral("学生");
        break;
    case 1:
        m_name = QStringLiteral("老师");
        break;
    default:
        m_name = QStringLiteral("其他人");
        break;
    }
    return m_name;
}

QString ZUVUserModel::homeurl() const
{
    if (m_homeurl.isEmpty())
        m_homeurl = QStringLiteral("");
    return m_homeurl;
}

QString ZUVUserModel::testDeviceUrl() const
{
    if (m_testDeviceUrl.isEmpty())
        m_testDeviceUrl = QStringLiteral("");
    return m_testDeviceUrl;
}
