#ifndef INSTRUMENTSYNC_H
#define INSTRUMENTSYNC_H

// Exchanges of the read-back at every connection that touch no widget, so
// they run on whichever thread does the read-back.

// Sets the instrument's date and time from the computer's clock.
void syncInstrumentClock();
// Asks for the instrument's stored states; the replies are not used.
void queryStoredStates();

#endif // INSTRUMENTSYNC_H
