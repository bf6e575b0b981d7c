#pragma once

#include <QProcess>

namespace soak {

// Ends a program of the run that takes commands on its standard input: "quit", then a kill when it
// has not ended within ten seconds.
inline void quitProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace soak
