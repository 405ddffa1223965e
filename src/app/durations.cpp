/*
 * One shared Durations, created with its defaults on first call.
 */
#include "app/durations.h"

namespace quorvex
{

Durations &durations()
{
    static Durations d;
    return d;
}

} // namespace quorvex
