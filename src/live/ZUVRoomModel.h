#pragma once

#include "foundation/ZUVUserModel.h"

#include <QList>
#include <QStringList>

#include <optional>

// The description of one class, filled from a join-room answer. Several readers supply a
// default when the answer left the field out; most of them store it.
class ZUVRoomModel : public ZUVBaseModel
{
    Q_GADGET
    Q_PROPERTY(QString channel_key READ channel_key WRITE setChannel_key)
    Q_PROPERTY(QString channel_name READ channel_name WRITE setChannel_name)
    Q_PROPERTY(QString signaling_key READ signaling_key WRITE setSignaling_key)
    Q_PROPERTY(QString yunXinToken READ yunXinToken WRITE setYunXinToken)
    Q_PROPERTY(QString roomid READ roomid WRITE setRoomid)
    Q_PROPERTY(QString uid READ uid WRITE setUid)
    Q_PROPERTY(ZUVUserModel teacher READ teacher WRITE setTeacher)
    Q_PROPERTY(QList<ZUVUserModel> students READ students WRITE setStudents)
    Q_PROPERTY(QString teacherDrawColor READ teacherDrawColor WRITE setTeacherDrawColor)
    Q_PROPERTY(QStringList studentsDrawColor READ studentsDrawColor WRITE setStudentsDrawColor)
    Q_PROPERTY(QString lessonName READ lessonName WRITE setLessonName)
    Q_PROPERTY(QString colorString READ colorString WRITE setColorString)
    Q_PROPERTY(QString intoLessonurl READ intoLessonurl WRITE setIntoLessonurl)
    Q_PROPERTY(QString whiteboardurl READ whiteboardurl WRITE setWhiteboardurl)
    Q_PROPERTY(QString ppturl READ ppturl WRITE setPpturl)

public:
    QString channel_key() const { return m_channel_key; }
    void setChannel_key(const QString &key) { m_channel_key = key; }
    QString channel_name() const { return m_channel_name; }
    void setChannel_name(const QString &name) { m_channel_name = name; }
    QString signaling_key() const { return m_signaling_key; }
    void setSignaling_key(const QString &key) { m_signaling_key = key; }
    QString yunXinToken() const { return m_yunXinToken; }
    void setYunXinToken(const QString &token) { m_yunXinToken = token; }
    QString roomid() const { return m_roomid; }
    void setRoomid(const QString &roomid) { m_roomid = roomid; }
    // The own numeric user id, as text.
    QString uid() const { return m_uid; }
    void setUid(const QString &uid) { m_uid = uid; }
    ZUVUserModel teacher() const { return m_teacher; }
    void setTeacher(const ZUVUserModel &teacher) { m_teacher = teacher; }
    // In roster order.
    QList<ZUVUserModel> students() const { return m_students; }
    void setStudents(const QList<ZUVUserModel> &students) { m_students = students; }

    // Absent or empty: "#E51C23", stored.
    QString teacherDrawColor() const;
    void setTeacherDrawColor(const QString &color) { m_teacherDrawColor = color; }
    // Absent: the four default colours, stored. A list that is present stays as it is, even empty.
    QStringList studentsDrawColor() const;
    void setStudentsDrawColor(const QStringList &colors) { m_studentsDrawColor = colors; }
    // Absent: the empty text, not stored.
    QString lessonName() const { return m_lessonName.isNull() ? QStringLiteral("") : m_lessonName; }
    void setLessonName(const QString &name) { m_lessonName = name; }
    // The own pen colour: as stored when non-empty, else looked up by the own place in the roster.
    QString colorString() const;
    void setColorString(const QString &color) { m_colorString = color; }
    QString intoLessonurl() const { return storedOrEmpty(m_intoLessonurl); }
    void setIntoLessonurl(const QString &url) { m_intoLessonurl = url; }
    QString whiteboardurl() const { return storedOrEmpty(m_whiteboardurl); }
    void setWhiteboardurl(const QString &url) { m_whiteboardurl = url; }
    QString ppturl() const { return storedOrEmpty(m_ppturl); }
    void setPpturl(const QString &url) { m_ppturl = url; }

private:
    static QString storedOrEmpty(QString &stored)
    {
        if (stored.isEmpty())
            stored = QStringLiteral("");
        return stored;
    }

    QString m_channel_key;
    QString m_channel_name;
    QString m_signaling_key;
    QString m_yunXinToken;
    QString m_roomid;
    QString m_uid;
    ZUVUserModel m_teacher;
    QList<ZUVUserModel> m_students;
    mutable QString m_teacherDrawColor;
    mutable std::optional<QStringList> m_studentsDrawColor;
    QString m_lessonName;
    mutable QString m_colorString;
    mutable QString m_intoLessonurl;
    mutable QString m_whiteboardurl;
    mutable QString m_ppturl;
};

Q_DECLARE_METATYPE(ZUVRoomModel)
