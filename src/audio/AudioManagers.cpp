// The audio managers are header-only until the OpenAL back end arrives; this
// unit gives the library an object file.
#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
