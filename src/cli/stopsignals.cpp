/*
 * Turns SIGINT and SIGTERM into stopRequested. The handler writes a byte to a pipe, and a socket
 * notifier on the pipe's read end drains it on the event loop and emits the signal.
 */
#include "cli/stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvex
{

namespace
{
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_count = 0;
} // namespace

void StopSignals::onSignal(int number)
{
    // Only async-signal-safe calls here.
    g_count = g_count + 1;
    // A second signal exits at once with 128 plus its number, for example 130 for SIGINT.
    if (g_count > 1)
        _exit(128 + number);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking ends keep the handler's write and the drain loop from blocking. If the pipe
    // fails, no handler is installed.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(g_pipe[0], &byte, 1) > 0) {
        }
        emit stopRequested();
    });
    struct sigaction action = {};
    action.sa_handler = &StopSignals::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace quorvex
