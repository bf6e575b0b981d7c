#pragma once

#include <QString>

#include <functional>

// One system keyring's three operations, each answered once, later, on the GUI thread.
// The keyring secret store puts its background work on this, so that its ordering can be
// tested against a keyring that answers when the test says.
class ZUVKeyringBackend
{
public:
    enum class Status { Done, NotFound, Failed };
    struct Result
    {
        Status status = Status::Done;
        QString text; // what a read found
        QString error; // why it failed
    };
    using Answer = std::function<void(const Result &result)>;

    virtual ~ZUVKeyringBackend() = default;

    // No answer arrives after the backend is destroyed.
    virtual void read(const QString &key, Answer answer) = 0;
    virtual void write(const QString &key, const QString &value, Answer answer) = 0;
    virtual void remove(const QString &key, Answer answer) = 0;
};
