/*
 * Lists devices from a lazily started GStreamer device monitor, classifying each by its device
 * class and giving it a stable id; with test devices on, the entries of kTestDevices come first
 * and are built by gst_parse_launch. Every call to devices, contains or createElement enumerates
 * afresh, skipping providers that could not start watching. Added and removed messages reach a
 * synchronous bus handler and are posted as deviceChanged, emitted only while m_notify is set.
 */
#include "ZUVRtcDeviceList.h"

#include "platform/rtc/ZUVRtcGstSupport.h"

#include <QCryptographicHash>
#include <QSet>

#include <vector>

using namespace zuvrtc;

namespace {

struct TestDevice
{
    ZUVRtcDeviceType type;
    const char *id;
    const char *name;
    const char *element;
};

// Each element string is a launch description parsed when the device is created; ids come from the
// header's constants so lookups compare the same text.
constexpr TestDevice kTestDevices[] {
    {ZUVRtcDeviceType::Capture, ZUVRtcDeviceList::kTestCameraId, "Test pattern camera",
        "videotestsrc is-live=true pattern=ball motion=sweep background-color=0xff203040"},
    {ZUVRtcDeviceType::Recording, ZUVRtcDeviceList::kTestToneId, "Test tone microphone",
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.3"},
    {ZUVRtcDeviceType::Recording, ZUVRtcDeviceList::kTestSilenceId, "Silent test microphone",
        "audiotestsrc is-live=true wave=silence"},
    {ZUVRtcDeviceType::Playout, ZUVRtcDeviceList::kNullSpeakerId, "Null speaker", "fakesink sync=true"},
};

// The same class strings filter the monitor and classify its devices.
const char *monitorClass(ZUVRtcDeviceType type)
{
    switch (type) {
    case ZUVRtcDeviceType::Recording:
        return "Audio/Source";
    case ZUVRtcDeviceType::Playout:
        return "Audio/Sink";
    case ZUVRtcDeviceType::Capture:
        return "Video/Source";
    }
    return "";
}

std::optional<ZUVRtcDeviceType> typeOf(GstDevice *device)
{
    // The first matching class wins, in this order; a device of none of the three gets no type and
    // is never listed.
    for (ZUVRtcDeviceType type : {ZUVRtcDeviceType::Recording, ZUVRtcDeviceType::Playout, ZUVRtcDeviceType::Capture}) {
        if (gst_device_has_classes(device, monitorClass(type)))
            return type;
    }
    return std::nullopt;
}

// An id that survives restarts and replugging: the system's own name for the device where it
// has one (PulseAudio/PipeWire node name, udev id, V4L2 bus path), else a hash of its name.
QString stableId(GstDevice *device)
{
    QString key;
    if (GstStructure *props = gst_device_get_properties(device)) {
        for (const char *field :
            {"node.name", "device.name", "udev.id", "device.bus_path", "api.v4l2.path", "device.path", "object.path"}) {
            if (const gchar *value = gst_structure_get_string(props, field)) {
                key = QString::fromUtf8(field) + QLatin1Char('=') + QString::fromUtf8(value);
                break;
            }
        }
        gst_structure_free(props);
    }
    gchar *name = gst_device_get_display_name(device);
    if (key.isEmpty())
        key = QStringLiteral("name=") + QString::fromUtf8(name);
    g_free(name);
    // The class is hashed with the key, so a source and a sink sharing a key get different ids;
    // the id is the first 24 hex digits of SHA-1, computed alike on added and removed events.
    const QString type = QString::fromUtf8(monitorClass(typeOf(device).value_or(ZUVRtcDeviceType::Recording)));
    return QString::fromLatin1(
        QCryptographicHash::hash((type + QLatin1Char('|') + key).toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
}

// The devices of the monitor's providers, as gst_device_monitor_get_devices gives them, except
// that a provider that could not start watching the machine is left out instead of probed: its
// probe fails the same way (PulseAudio without a running sound server, say), and GStreamer's
// PulseAudio probe leaves a connection behind each time (memory, pipes, shared memory), which
// every device look-up of every class would pay for the length of the run.
GList *devicesOfWatchingProviders(GstDeviceMonitor *monitor)
{
    std::vector<GstDeviceProvider *> providers;
    QSet<QByteArray> hidden; // providers whose devices another provider lists, as the monitor hides them
    gchar **names = gst_device_monitor_get_providers(monitor);
    for (gchar **name = names; name && *name; ++name) {
        // Providers are one per process: this is the monitor's own.
        GstDeviceProvider *provider = gst_device_provider_factory_get_by_name(*name);
        if (!provider)
            continue;
        gchar **hides = gst_device_provider_get_hidden_providers(provider);
        for (gchar **h = hides; h && *h; ++h)
            hidden.insert(QByteArray(*h));
        g_strfreev(hides);
        // Hidden lists are collected before this choice, so they count even for dropped providers;
        // providers that cannot monitor at all are kept and probed.
        if (gst_device_provider_can_monitor(provider) && !gst_device_provider_is_started(provider))
            gst_object_unref(provider);
        else
            providers.push_back(provider);
    }
    g_strfreev(names);
    const bool showAll = gst_device_monitor_get_show_all_devices(monitor);
    GList *devices = nullptr;
    for (GstDeviceProvider *provider : providers) {
        // Each kept provider's reference is released after listing; the caller owns the returned
        // list and its devices.
        if (showAll || !hidden.contains(QByteArray(GST_OBJECT_NAME(gst_device_provider_get_factory(provider)))))
            devices = g_list_concat(devices, gst_device_provider_get_devices(provider));
        gst_object_unref(provider);
    }
    return devices;
}

} // namespace

struct ZUVRtcDeviceList::Callbacks
{
    static void onBusMessage(GstMessage *message, gpointer self)
    {
        auto *list = static_cast<ZUVRtcDeviceList *>(self);
        const bool added = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED;
        if (!added && GST_MESSAGE_TYPE(message) != GST_MESSAGE_DEVICE_REMOVED)
            return;
        GstDevice *device = nullptr;
        // The parsed device comes with a reference of its own, released once its type and id are
        // read.
        if (added)
            gst_message_parse_device_added(message, &device);
        else
            gst_message_parse_device_removed(message, &device);
        if (!device)
            return;
        const auto type = typeOf(device);
        const QString id = stableId(device);
        gst_object_unref(device);
        if (type) {
            const ZUVRtcDeviceState state = added ? ZUVRtcDeviceState::Added : ZUVRtcDeviceState::Removed;
            postTo(list, [list, id, type, state] {
                // m_notify is read when the queued call runs, so events already posted when
                // monitoring is turned off are dropped.
                if (list->m_notify)
                    emit list->deviceChanged(id, *type, state);
            });
        }
    }
};

ZUVRtcDeviceList::ZUVRtcDeviceList(QObject *parent)
    : QObject(parent)
{
    ensureGstInitialised();
}

ZUVRtcDeviceList::~ZUVRtcDeviceList()
{
    // Nothing to undo when no listing or monitoring ever started the monitor.
    if (!m_monitor)
        return;
    gst_device_monitor_stop(m_monitor);
    GstBus *bus = gst_device_monitor_get_bus(m_monitor);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_monitor);
}

bool ZUVRtcDeviceList::testDevicesEnabled()
{
    // Read on every call; only the exact value 1 enables them.
    return qEnvironmentVariable("ZUV_RTC_TEST_DEVICES") == QLatin1String("1");
}

void ZUVRtcDeviceList::ensureMonitor()
{
    if (m_monitor)
        return;
    m_monitor = gst_device_monitor_new();
    for (ZUVRtcDeviceType type : {ZUVRtcDeviceType::Recording, ZUVRtcDeviceType::Playout, ZUVRtcDeviceType::Capture})
        gst_device_monitor_add_filter(m_monitor, monitorClass(type), nullptr);
    GstBus *bus = gst_device_monitor_get_bus(m_monitor);
    // The handler is installed before the monitor starts, so no early added message is missed.
    gst_bus_set_sync_handler(bus, &observeAndDrop<&Callbacks::onBusMessage>, this, nullptr);
    gst_object_unref(bus);
    gst_device_monitor_start(m_monitor);
}

QList<ZUVRtcDeviceInfo> ZUVRtcDeviceList::devices(ZUVRtcDeviceType type)
{
    QList<ZUVRtcDeviceInfo> result;
    if (testDevicesEnabled()) {
        for (const TestDevice &d : kTestDevices) {
            if (d.type == type)
                result.append({int(result.size()), type, QString::fromLatin1(d.id), QString::fromLatin1(d.name)});
        }
    }
    ensureMonitor();
    GList *devices = devicesOfWatchingProviders(m_monitor);
    for (GList *l = devices; l; l = l->next) {
        GstDevice *device = GST_DEVICE(l->data);
        if (typeOf(device) == type) {
            gchar *name = gst_device_get_display_name(device);
            result.append({int(result.size()), type, stableId(device), QString::fromUtf8(name)});
            g_free(name);
        }
    }
    g_list_free_full(devices, gst_object_unref);
    return result;
}

bool ZUVRtcDeviceList::contains(ZUVRtcDeviceType type, const QString &deviceId)
{
    const QList<ZUVRtcDeviceInfo> list = devices(type);
    // Each check enumerates every device again.
    return std::any_of(list.cbegin(), list.cend(), [&](const ZUVRtcDeviceInfo &d) { return d.deviceId == deviceId; });
}

GstElement *ZUVRtcDeviceList::createElement(ZUVRtcDeviceType type, const QString &deviceId)
{
    if (testDevicesEnabled()) {
        for (const TestDevice &d : kTestDevices) {
            if (d.type == type && deviceId == QLatin1String(d.id))
                return gst_parse_launch(d.element, nullptr);
        }
    }
    ensureMonitor();
    GstElement *element = nullptr;
    GList *devices = devicesOfWatchingProviders(m_monitor);
    for (GList *l = devices; l && !element; l = l->next) {
        GstDevice *device = GST_DEVICE(l->data);
        // The first device matching both type and id wins and ends the loop; none gives null.
        if (typeOf(device) == type && stableId(device) == deviceId)
            element = gst_device_create_element(device, nullptr);
    }
    g_list_free_full(devices, gst_object_unref);
    return element;
}

void ZUVRtcDeviceList::setMonitoring(bool enabled)
{
    // Turning it off keeps the monitor running and only silences deviceChanged.
    m_notify = enabled;
    if (enabled)
        ensureMonitor();
}
