#pragma once

#include "support/rawserver.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex::test
{

// The Range start and If-Range value a request carries (-1 and empty when
// absent).
void ReadRangeRequest(const std::string &request, long long *rangeStart, std::string *ifRange);

// A server that plays scripted answers in turn, written byte by byte, and
// tells what each request asked and whether one arrived while another
// answer was still being sent.
class ScriptServer
{
public:
    struct Reply {
        std::string head{};
        std::string body{};
        bool cut = false; // a TCP reset after the body
        // The last byte waits until another request arrives (for a short
        // while at most): a second download of the address shows up then.
        bool holdEnd = false;
        // After the body the connection stays open and silent.
        bool hold = false;
        // The body goes one byte at a time, this many ms apart.
        int trickleMs = 0;
    };
    struct Seen {
        long long rangeStart = -1;
        std::string ifRange;
    };

    ScriptServer() : server([this](RawConnection &c) { handle(c); }) {}

    std::vector<Seen> requests();
    bool overlapped();

    std::mutex m;
    std::condition_variable arrived;
    std::deque<Reply> replies;
    // The last reply is played again for every further request, instead of
    // a 500.
    bool repeatLast = false;
    // Run on the server's thread when request number hookAt arrives,
    // before its answer: what happens to the disk while the head is awaited.
    std::function<void()> hook;
    size_t hookAt = 0;
    std::vector<Seen> seen;
    int unfinished = 0;
    bool overlap = false;
    RawServer server;

private:
    void handle(RawConnection &c);
};

} // namespace quorvex::test
