/*
 * Declares the settings record and its nested version record as gadgets, so every field can be
 * read and written by property name through staticMetaObject and carried in a QVariant. Text
 * settings are plain stored strings. The four audio integers go through valueOr, which turns an
 * unset zero into its built-in value on first read. The nested record is reached only through the
 * property "app", and ZUVConfigManager's table has no row for it.
 */
#pragma once

#include <QMetaType>
#include <QString>

// Version information of the configuration; nothing in the client reads it.
class ZUVIteration
{
    Q_GADGET
    // Filled from the key "newVer".
    Q_PROPERTY(QString newVer READ ver WRITE setVer)
    Q_PROPERTY(QString update READ update WRITE setUpdate)
    Q_PROPERTY(QString updateMsg READ updateMsg WRITE setUpdateMsg)
    Q_PROPERTY(QString updateUrl READ updateUrl WRITE setUpdateUrl)

public:
    QString ver() const { return m_ver; }
    void setVer(const QString &ver) { m_ver = ver; }
    QString update() const { return m_update; }
    void setUpdate(const QString &update) { m_update = update; }
    QString updateMsg() const { return m_updateMsg; }
    void setUpdateMsg(const QString &updateMsg) { m_updateMsg = updateMsg; }
    QString updateUrl() const { return m_updateUrl; }
    void setUpdateUrl(const QString &updateUrl) { m_updateUrl = updateUrl; }

private:
    QString m_ver;
    QString m_update;
    QString m_updateMsg;
    QString m_updateUrl;
};

// The process-wide settings record. The four audio integers read a zero as their built-in
// value, which is then stored.
class ZUVEnvironment
{
    Q_GADGET
    Q_PROPERTY(QString apiHost READ apiHost WRITE setApiHost)
    Q_PROPERTY(QString logHost READ logHost WRITE setLogHost)
    Q_PROPERTY(QString uploadMaxSize READ uploadMaxSize WRITE setUploadMaxSize)
    Q_PROPERTY(QString agoraAppId READ agoraAppId WRITE setAgoraAppId)
    // Filled from the key "app".
    Q_PROPERTY(ZUVIteration app READ appInfo WRITE setAppInfo)
    Q_PROPERTY(QString agoraVideoProfile READ agoraVideoProfile WRITE setAgoraVideoProfile)
    Q_PROPERTY(QString uploadNum READ uploadNum WRITE setUploadNum)
    Q_PROPERTY(qint64 play_volume READ play_volume WRITE setPlay_volume)
    Q_PROPERTY(qint64 record_volume READ record_volume WRITE setRecord_volume)
    Q_PROPERTY(qint64 audio_scenario READ audio_scenario WRITE setAudio_scenario)
    Q_PROPERTY(qint64 audio_profile READ audio_profile WRITE setAudio_profile)

public:
    QString apiHost() const { return m_apiHost; }
    void setApiHost(const QString &apiHost) { m_apiHost = apiHost; }
    QString logHost() const { return m_logHost; }
    void setLogHost(const QString &logHost) { m_logHost = logHost; }
    QString uploadMaxSize() const { return m_uploadMaxSize; }
    void setUploadMaxSize(const QString &uploadMaxSize) { m_uploadMaxSize = uploadMaxSize; }
    QString agoraAppId() const { return m_agoraAppId; }
    void setAgoraAppId(const QString &agoraAppId) { m_agoraAppId = agoraAppId; }
    // Returns a copy: changing a field takes appInfo(), an edit, then setAppInfo().
    ZUVIteration appInfo() const { return m_appInfo; }
    void setAppInfo(const ZUVIteration &appInfo) { m_appInfo = appInfo; }
    QString agoraVideoProfile() const { return m_agoraVideoProfile; }
    void setAgoraVideoProfile(const QString &profile) { m_agoraVideoProfile = profile; }
    QString uploadNum() const { return m_uploadNum; }
    void setUploadNum(const QString &uploadNum) { m_uploadNum = uploadNum; }

    // Worked case: never set, the first read stores and returns 100; after setPlay_volume(0) the
    // next read gives 100 again. A negative volume is kept as it is, since only exactly zero is
    // replaced.
    qint64 play_volume() const { return valueOr(m_play_volume, 100); }
    void setPlay_volume(qint64 volume) { m_play_volume = volume; }
    qint64 record_volume() const { return valueOr(m_record_volume, 100); }
    void setRecord_volume(qint64 volume) { m_record_volume = volume; }
    // Scenario defaults to 4 and profile to 2, in the same zero-means-unset way, so none of these
    // four can hold a real zero.
    qint64 audio_scenario() const { return valueOr(m_audio_scenario, 4); }
    void setAudio_scenario(qint64 scenario) { m_audio_scenario = scenario; }
    qint64 audio_profile() const { return valueOr(m_audio_profile, 2); }
    void setAudio_profile(qint64 profile) { m_audio_profile = profile; }

private:
    // Takes the member by reference so that a const getter can write the default back; that is why
    // the four fields are mutable.
    static qint64 valueOr(qint64 &stored, qint64 builtIn)
    {
        if (stored == 0)
            stored = builtIn;
        return stored;
    }

    QString m_apiHost;
    QString m_logHost;
    QString m_uploadMaxSize;
    QString m_agoraAppId;
    ZUVIteration m_appInfo;
    QString m_agoraVideoProfile;
    QString m_uploadNum;
    // Zero stands for unset. The setters pass any value through untouched, and the getters do the
    // defaulting.
    mutable qint64 m_play_volume = 0;
    mutable qint64 m_record_volume = 0;
    mutable qint64 m_audio_scenario = 0;
    mutable qint64 m_audio_profile = 0;
};

// Lets the ZUVIteration-typed property "app" be held in a QVariant when it is read or written by
// name.
Q_DECLARE_METATYPE(ZUVIteration)
Q_DECLARE_METATYPE(ZUVEnvironment)
