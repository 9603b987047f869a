// A request to stop the work under way, made by a signal handler (SIGINT, SIGTERM) or by the
// thread Windows runs console control handlers on, and seen by long loops, which then end
// cleanly: a save under way removes its temporary file. Nothing here ends the process.
#pragma once

// Records the request; `reason` (non-zero, a signal's number) is kept from the first one.
// Safe to call from a signal handler and from any thread.
void stop_request(int reason);

// The reason of the request made, or 0 when none was.
int stop_requested();

// Forgets the request, for the next run of a program that runs several (tests).
void stop_request_clear();
