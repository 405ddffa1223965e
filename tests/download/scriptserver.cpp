/*
 * Implements the scripted test server: handle is the RawServer callback, and it parses each
 * request's Range start and If-Range, records them, and plays the next queued reply. All shared
 * state is read and changed under m, which requests() and overlapped() also take. A reply can hold
 * back its last byte until a later request arrives, and unfinished counts such replies so that
 * overlap notes a request arriving meanwhile.
 */
#include "scriptserver.h"

#include "downloadtestutil.h"

#include <chrono>
#include <regex>
#include <thread>

namespace quorvex::test
{

void ReadRangeRequest(const std::string &request, long long *rangeStart, std::string *ifRange)
{
    std::smatch match;
    // Only an open-ended "bytes=N-" range is recognised; otherwise the fields keep their defaults.
    if (std::regex_search(request, match, std::regex("\r\nRange: bytes=(\\d+)-\r\n")))
        *rangeStart = std::stoll(match[1]);
    if (std::regex_search(request, match, std::regex("\r\nIf-Range: ([^\r\n]*)\r\n")))
        *ifRange = match[1];
}

std::vector<ScriptServer::Seen> ScriptServer::requests()
{
    std::lock_guard lock(m);
    return seen;
}

bool ScriptServer::overlapped()
{
    std::lock_guard lock(m);
    return overlap;
}

void ScriptServer::handle(RawConnection &c)
{
    Seen s;
    ReadRangeRequest(c.readRequest(), &s.rangeStart, &s.ifRange);
    // An empty script, or one used up without repeatLast, answers 500 with no body.
    Reply reply{Head("HTTP/1.1 500 Internal Server Error", "Content-Length: 0\r\n"), {}};
    std::function<void()> before;
    size_t index = 0;
    {
        std::lock_guard lock(m);
        index = seen.size();
        seen.push_back(s);
        overlap = overlap || unfinished > 0;
        if (!replies.empty()) {
            reply = replies.front();
            // Under repeatLast the final reply stays queued, so every later request gets it again.
            if (replies.size() > 1 || !repeatLast)
                replies.pop_front();
        }
        if (index == hookAt)
            before = hook;
        if (reply.holdEnd)
            ++unfinished;
    }
    arrived.notify_all();
    if (before)
        before();
    // With holdEnd and an empty body, held is 0: the reply only waits.
    const size_t held = reply.holdEnd && !reply.body.empty() ? 1 : 0;
    if (!c.send(reply.head))
        return;
    if (reply.trickleMs > 0) {
        for (const char byte : reply.body) {
            if (!c.send(std::string_view(&byte, 1)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMs));
        }
    } else if (!c.send(std::string_view(reply.body).substr(0, reply.body.size() - held))) {
        return;
    }
    if (reply.holdEnd) {
        std::unique_lock lock(m);
        // A timeout falls through, so the last byte still goes after 400 ms without a later
        // request.
        arrived.wait_for(lock, std::chrono::milliseconds(400),
                         [&] { return seen.size() > index + 1; });
        // No longer unfinished before the client can have the last byte.
        --unfinished;
    }
    if (held && !c.send(std::string_view(reply.body).substr(reply.body.size() - held)))
        return;
    if (reply.hold)
        c.holdOpen();
    if (reply.cut) {
        // Let the client take what was sent before the connection breaks.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.reset();
    }
}

} // namespace quorvex::test
