#pragma once

namespace clipvane::platform {

// Called once by the program on its main thread, after its toolkit has connected to the X
// server. When the server goes away, the connections the X11 layer opened turn lost instead of
// ending the process (their threads stop using them); a broken connection of another library
// (the toolkit's own) still ends the process, but only from this thread: on any other thread
// that finds one broken, the thread waits for that end instead of racing it.
void handleLostDisplaysWithoutExiting();

}  // namespace clipvane::platform
