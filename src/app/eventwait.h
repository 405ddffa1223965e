#pragma once

namespace quorvex
{

// Lets the event loop run until something happens or ms have passed, without
// spinning: the yield of the download loops. Whatever a handler run here may
// delete must be checked (QPointer) by the caller afterwards.
void WaitForEvents(int ms);

// Serves what is pending at once and returns.
void YieldToEvents();

} // namespace quorvex
