#pragma once

#include <QString>

#include <chrono>

// The lock file that marks the one running client of a user session. A running client is known by
// the kernel lock (flock) it keeps on the file for as long as it lives, not by what the file says;
// the file says who holds it, as QLockFile writes it (pid, program, host, machine id, boot id).
//
// A launch makes the file where nothing stands. Whatever stands there that no live client holds is
// taken over: a lock file left empty, garbled, unreadable or naming an ended process is removed, and
// anything that is not a regular file (a folder with its contents, a link, a FIFO) is moved aside
// whole, renamed within the same folder. Nothing is deleted recursively, followed through a link,
// or opened unless it is a regular file: the takeover touches nothing outside the folder, and
// nothing there can block a launch.
class ZUVInstanceLock
{
public:
    enum class Attempt {
        Taken, // this process holds the lock
        HeldElsewhere, // a live client holds it, or a launch is just making it
        Blocked, // no client holds what stands there, but it cannot be taken over: see obstacle()
        Unavailable, // no lock file can be made in the folder (read-only, missing): see obstacle()
    };

    // A launch makes its lock file a moment before it takes the kernel lock on it: an unheld lock
    // file is only taken over once it has not changed for the grace (unless it names an ended
    // process, which only a launch that held it writes).
    ZUVInstanceLock(QString path, std::chrono::milliseconds grace);
    // Lets go of a lock it holds, removing the file first.
    ~ZUVInstanceLock();
    ZUVInstanceLock(const ZUVInstanceLock &) = delete;
    ZUVInstanceLock &operator=(const ZUVInstanceLock &) = delete;

    // One attempt, never blocking: takes the lock, taking over first what no live client holds.
    Attempt tryLock();

    QString path() const { return m_path; }
    // What stood in the way of the last attempt that was Blocked or Unavailable, and where.
    QString obstacle() const { return m_obstacle; }

private:
    // The errno of a failure, or 0 when made and locked.
    int make();

    QString m_path;
    std::chrono::milliseconds m_grace;
    int m_fd = -1; // the held lock file's descriptor: its kernel lock lasts as long as it is open
    QString m_obstacle;
};
