/*
 * Defines the exact strings sent and matched as opType1 and opType2 values, plus the user id key.
 * As inline variables, each constant is one object shared by every file that includes this header.
 */
#pragma once

#include <QString>

// The vocabulary of class-control messages. Every comparison is exact and case-sensitive.

// Operations ("opType1").
inline const QString OPTION_TYPE1_EXIT = QStringLiteral("exit");
inline const QString OPTION_TYPE1_PPT = QStringLiteral("ppt");
inline const QString OPTION_TYPE1_WHITEBOARD = QStringLiteral("whiteBoard");
inline const QString OPTION_TYPE1_SHARETEACHER = QStringLiteral("shareTeacher");
inline const QString OPTION_TYPE1_SHARESTUDENT = QStringLiteral("shareStudent");
// Differs from OPTION_TYPE1_SHARESTUDENT only by its suffix, so the two must be compared whole,
// never by prefix.
inline const QString OPTION_TYPE1_All_SHARESTUDENT = QStringLiteral("shareStudentAll");
inline const QString OPTION_TYPE1_STUDENGSHOW = QStringLiteral("studentShow");
inline const QString OPTION_TYPE1_CAMERA = QStringLiteral("camera");
// Request and response are separate operations, so a handler matching one never sees the other.
inline const QString OPTION_TYPE1_MICROPHONE_REQUEST = QStringLiteral("microphone_request");
inline const QString OPTION_TYPE1_MICROPHONE_RESPONSE = QStringLiteral("microphone_response");
inline const QString OPTION_TYPE1_BRUSH_REQUEST = QStringLiteral("brush_request");
inline const QString OPTION_TYPE1_BRUSH_RESPONSE = QStringLiteral("brush_response");
inline const QString OPTION_TYPE1_CODING = QStringLiteral("coding");

// Sub-operations ("opType2").
inline const QString OPTION_TYPE2_OPEN = QStringLiteral("open");
inline const QString OPTION_TYPE2_CLOSE = QStringLiteral("close");
inline const QString OPTION_TYPE2_DRAW = QStringLiteral("draw");
inline const QString OPTION_TYPE2_GOPAGE = QStringLiteral("goPage");
inline const QString OPTION_TYPE2_TIP = QStringLiteral("tip");
inline const QString OPTION_TYPE2_FORCE = QStringLiteral("force");

// Keys.
inline const QString TAG_PARAM_USERID = QStringLiteral("uID");
