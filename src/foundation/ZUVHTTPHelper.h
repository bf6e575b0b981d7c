#pragma once

#include "foundation/ZUVRequestService.h"
#include "platform/json/ZUVJsonMapper.h"

#include <QJsonObject>

#include <memory>
#include <optional>

// What the envelope layer read from one answer, before it becomes a result model.
struct ZUVEnvelope
{
    qint64 state = 0;
    QString message;
    // The "data" object of a state-1 answer; none when the answer carried no object there.
    std::optional<QJsonObject> data;
};

// The envelope layer: adds the fixed parameters, logs request, answer and transport error,
// reads the answer envelope and turns a client-side time-out into an ordinary result.
class ZUVHTTPHelper
{
public:
    static constexpr qint64 kTimeoutState = 10000;
    static const QString &timeoutMessage();

    using EnvelopeHandler = std::function<void(const ZUVEnvelope &envelope)>;
    using Failure = ZUVRequestService::Failure;

    static ZUVHTTPHelper &sharedInstance();

    ZUVHTTPHelper(const ZUVHTTPHelper &) = delete;
    ZUVHTTPHelper &operator=(const ZUVHTTPHelper &) = delete;

    // "clientVersion", "role" and "platform", and "token" only when asked for.
    QVariantMap fixedParameters(bool isMustToken) const;

    // Sends one request and hands the caller a new `Model` for every answer and for a time-out:
    // filled from "data" for state 1, empty otherwise, with the envelope's state and message.
    // A state-1 answer without a "data" object gives no model.
    template<typename Model>
    void url(const QString &address, const std::optional<QVariantMap> &parameters, int method, bool isMustToken,
        std::function<void(std::shared_ptr<Model>)> success, Failure failure)
    {
        request(
            address, parameters, method, isMustToken,
            [success = std::move(success)](const ZUVEnvelope &envelope) {
                if (success)
                    success(modelFrom<Model>(envelope));
            },
            std::move(failure));
    }

    // Merges the parameters over the fixed ones without the token and sends them as they are:
    // no log line, no envelope.
    void urlForLog(const QString &address, const QVariantMap &parameters, int method,
        ZUVRequestService::Success success, Failure failure);

    template<typename Model>
    static std::shared_ptr<Model> modelFrom(const ZUVEnvelope &envelope)
    {
        auto model = std::make_shared<Model>();
        if (envelope.state == 1) {
            if (!envelope.data)
                return nullptr;
            ZUVJsonMapper::fill(Model::staticMetaObject, model.get(), *envelope.data);
        }
        model->setMessage(envelope.message);
        model->setState(envelope.state);
        return model;
    }

    // Reads an answer body into an envelope; a body that is not a JSON object reads state 0.
    static ZUVEnvelope envelopeFrom(const QByteArray &body);

private:
    ZUVHTTPHelper() = default;

    void request(const QString &address, const std::optional<QVariantMap> &parameters, int method, bool isMustToken,
        EnvelopeHandler onAnswer, Failure failure);
};
