#pragma once

// Fills the picture format registry, once per process, in its fixed order:
// the platform kinds, the PNG reader, the program's readers, the platform GIF
// kind, then the kind for names without an extension. Later registrations of
// an extension win, so the order decides which reader serves it.
void RegisterPictureFormats();
// Removes them again (used at shutdown and by tests that refill the list).
void UnregisterPictureFormats();
