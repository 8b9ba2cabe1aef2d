#pragma once

#include <functional>

namespace clipvane::shell {

// Qt ends the process with exit(1) from inside its event loop when its connection to the X
// server breaks (the server crashed, the session ended). exit() would run the destructors of
// static objects while the recording's threads still use them, and the recording in progress
// would be left unsaved. While armed, an exit() the program did not ask for says the program's
// last words first (the recording stopped and saved, an export cancelled, the edits written) and
// then ends the process at once with status 1, leaving the static objects alone.
//
// exit() destroys the calling thread's thread-local objects before anything else: the last
// words hang on one of the main thread's, so they run while every static object still lives.
// An exit() from any other thread ends the process at once (a recording is then recovered at
// the next launch, as after a kill).
class UnplannedExit {
  public:
    // Arms, on the main thread, with the last words, which run there with no event loop left
    // to run.
    static void arm(std::function<void()> lastWords);
    // The program is ending by its own choice: exit() does what it always does.
    static void disarm();
};

}  // namespace clipvane::shell
