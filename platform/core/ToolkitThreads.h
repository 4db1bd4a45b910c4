#pragma once
// The toolkit paints large areas with the threads of its shared pool and waits for them; a thread
// it cannot start then (the memory ran out) holds its work for ever, and the window with it.
namespace ombrell {

// Makes the pool's thread now, while there is memory for it: one, with a small stack, kept for the
// life of the program, so that painting never needs a new one. Called once the application
// object is made.
void PrepareToolkitThreads();

}  // namespace ombrell
