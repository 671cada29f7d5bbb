#pragma once

// Local-time conversions (dates of events, orders, settlements) are frequent. With TZ unset, glibc checks
// the system's zone file again on every one of them; naming that file in TZ once makes them cheap. A zone
// change made while the program runs is then seen at its next start. Does nothing where TZ is already set
// or the system has no such file (Windows, containers without a zone).
void pinSystemTimeZone();
