#pragma once

// "exit" from the parent, or a termination signal, can be handled while the window
// is still being built (its construction lets queued events through), before the
// main event loop runs: QCoreApplication::quit() alone would then be lost and the
// program would never end. The request is kept, so main() skips the loop.
void requestExit();
bool exitRequested();
