#include "live/ZUVRoomModel.h"

QString ZUVRoomModel::teacherDrawColor() const
{
    if (m_teacherDrawColor.isEmpty())
        m_teacherDrawColor = QStringLiteral("#E51C23");
    return m_teacherDrawColor;
}

QStringList ZUVRoomModel::studentsDrawColor() const
{
    if (!m_studentsDrawColor) {
        m_studentsDrawColor = QStringList {
            QStringLiteral("#FFC30B"), QStringLiteral("#366EE1"), QStringLiteral("#4AE55C"), QStringLiteral("#A943F7")};
    }
    return *m_studentsDrawColor;
}

QString ZUVRoomModel::colorString() const
{
    if (!m_colorString.isEmpty())
        return m_colorString;
    const qint64 ownUid = m_uid.toLongLong();
    const QStringList colors = studentsDrawColor();
    // Every match counts, so the last place of a repeated id wins. A place beyond the colour
    // table wraps around it, so a fifth student still gets a pen colour.
    for (qsizetype place = 0; place < m_students.size(); ++place) {
        if (m_students.at(place).uid() == ownUid && !colors.isEmpty())
            m_colorString = colors.at(place % colors.size());
    }
    return m_colorString;
}
