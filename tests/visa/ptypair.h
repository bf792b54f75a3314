#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <string>
#include <termios.h>

// A pseudo-terminal pair standing in for a serial instrument: the session
// opens the slave by path, the test plays the instrument on the master.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slavePath.empty(); }
    int master() const { return m_master; }
    const std::string &slavePath() const { return m_slavePath; }

    // The line settings as the session left them, seen from the master.
    bool lineSettings(termios *settings) const;
    // Reads from the master up to and including '\n', waiting at most timeoutMs.
    std::string readLine(int timeoutMs) const;
    bool write(const std::string &data) const;
    void closeMaster();

private:
    int m_master = -1;
    std::string m_slavePath;
};

#endif
